// The layout of the target: its partitions and file systems, where a
// sector lies in them and which files own it, and a file's sectors. The
// layout is read once (again after a write that may have changed it); the
// owners come from an index of each file system, built the first time they
// are asked for (by a thread of its own, in a process of its own, so that
// the library's faults on a damaged disk end only that process), with
// progress and a way to give up, and read by binary search after that.
// The layout and a file's sectors are read in a process of their own too.
//
// How the commands use it:
//   where is this sector:  DescribeSector; when its Owners are not Ready,
//                          StartOwnerIndex, then WaitForOwnerIndex in short
//                          steps, showing OwnerIndexProgress and calling
//                          GiveUpOwnerIndex on Esc; then DescribeSector again
//   the layout window:     ReadLayout, then Layout.Regions
//   go to a file:          FindFile, then the file's Runs, NextSectorOfFile
//                          and PreviousSectorOfFile, FileOffsetOfSector
//   after a write:         NoteSectorWritten
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/byte_source.h"
#include "layout/disk_layout.h"
#include "state/target.h"

enum class IndexState {
    None,     // not started, given up, or made stale by a write
    Building, // on its thread
    Ready,
    GaveUp,
    Failed, // no file system that the library knows, or the library failed on it
};

struct OwnerIndexJob; // layout.cpp
struct DiskLibrary;   // disk_library.h

struct LayoutState {
    bool Open = false;       // a source to read
    bool LayoutRead = false; // Layout holds what the library found
    // The disk library, loaded at the first need; LibraryProblem says why
    // when it cannot be ("the disk library could not be loaded (...)"), and
    // the reading of the layout then fails.
    const DiskLibrary* Library = nullptr;
    std::string LibraryProblem;
    ByteSource Source;
    LibraryDiskHandle Disk; // this thread's reading of the disk
    DiskLayout Layout;
    // One for each region of the layout, made on first need.
    std::vector<std::shared_ptr<OwnerIndexJob>> Indexes;
    // The writes noted that may have changed which sectors a file holds (a
    // write to anything but ordinary files' content): a file's sectors
    // found before the last of them are to be found again.
    uint64_t StructureWrites = 0;

    LayoutState();
    ~LayoutState();
    LayoutState(const LayoutState&) = delete;
    LayoutState& operator=(const LayoutState&) = delete;
};

// What the program knows of a sector.
struct SectorDescription {
    SectorPlace Place;
    IndexState OwnersState = IndexState::None; // Ready: Owners are the index's
    std::vector<SectorOwner> Owners;
    bool OwnersComplete = true; // false: the index stopped at a damaged structure or a limit
};

// Reads the target's layout: once, and again after a write that may have
// changed it. False when the target's bytes cannot be read at all.
bool ReadLayout(LayoutState& state, const Target& target);
// The same over a source of our own (tests, the fuzzer).
bool ReadLayoutFrom(LayoutState& state, ByteSource source);
// Forgets the target (another one is opened): its indexes are given up.
void ForgetLayout(LayoutState& state);

// Where the sector lies, its block's role and use, and its owners when the
// region's index is ready. ReadLayout first.
SectorDescription DescribeSector(LayoutState& state, uint64_t sector);

// The region's owner index: started on its own thread when not yet there.
IndexState StartOwnerIndex(LayoutState& state, int region);
// How far it has come (0 to 1).
IndexState OwnerIndexProgress(const LayoutState& state, int region, double& fraction);
// Waits up to timeoutMs for the index to be finished.
IndexState WaitForOwnerIndex(LayoutState& state, int region, int timeoutMs);
// Stops building it; it starts afresh on the next StartOwnerIndex.
void GiveUpOwnerIndex(LayoutState& state, int region);
// The finished index, or nothing.
const OwnerIndex* ReadyOwnerIndex(const LayoutState& state, int region);

// A file of the region's file system by its path or "#N".
FileLookup FindFile(LayoutState& state, int region, const std::string& name, FileExtents& extents);
// The sector after (before) the given one among the file's sectors, in
// the file's order. False at its last (first) sector, and for a sector
// that is not the file's.
bool NextSectorOfFile(const FileExtents& file, uint64_t sector, uint64_t& next);
bool PreviousSectorOfFile(const FileExtents& file, uint64_t sector, uint64_t& previous);
// The file's byte that the sector's first byte holds; false when the
// sector is not the file's.
bool FileOffsetOfSector(const FileExtents& file, uint64_t sector, uint64_t& offset);

// A sector was written through the program: the library's reading of the
// disk is renewed, and unless the sector held only the content of ordinary
// files, the index of its file system is marked stale and StructureWrites
// counts the write.
void NoteSectorWritten(LayoutState& state, uint64_t sector);
