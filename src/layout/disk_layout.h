// What a disk holds, as the file-system library finds it: its partition
// table, the file system in each partition (or in the whole disk), the
// place and the role of a sector in it, a file's sectors, and the walk of
// a file system's files that fills an owner index. The library's own
// structures stay inside the files that reach it (disk_layout.cpp,
// owner_walk.cpp, file_extents.cpp, through tsk_library.h); everything
// here is a plain record of ours.
//
// The library reads the disk only through a ByteSource, and only reads.
// A LibraryDisk is used by one thread at a time; layout.cpp runs the
// library's longer work (the walk, the layout, a file's sectors) in a
// process of its own, each with a LibraryDisk of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/byte_source.h"
#include "layout/disk_records.h"
#include "layout/owner_index.h"

class LibraryDisk;
// Closes a disk through the function of the code that opened it (the disk
// library's module, when it is loaded): the program holds its disks
// without linking the library.
struct LibraryDiskClose {
    void (*Close)(LibraryDisk* disk) = nullptr;
    void operator()(LibraryDisk* disk) const {
        if (Close) Close(disk);
    }
};
using LibraryDiskHandle = std::unique_ptr<LibraryDisk, LibraryDiskClose>;

// Opens the disk over the source for the library. Nothing when the source
// is empty. With a walk's progress, every read is one of its steps, and
// every read fails once it is given up.
LibraryDiskHandle OpenLibraryDisk(const ByteSource& source, WalkProgress* walk = nullptr);
// The partitions, gaps and tables in sector order, and (with fileSystems)
// the file system of each partition or of the whole disk.
DiskLayout ReadDiskLayout(LibraryDisk& disk, bool fileSystems = true);
// The sector's place in the file system of the region, which is where the
// sector lies: block, cluster, role and whether it is in use. The roles
// that come from the owners (the journal, the MFT, directories) are the
// caller's, from the owner index.
SectorPlace PlaceOfSector(LibraryDisk& disk, const DiskLayout& layout, uint64_t sector);
// The sectors of a file of the region's file system named by its path
// ("/dir/file", "dir/file", "file:stream") or by "#N" (inode or MFT
// entry number, so that a deleted file with no name is found too).
FileLookup FindFileExtents(LibraryDisk& disk, const LayoutRegion& region, const std::string& name,
                           FileExtents& extents);
// Walks every name (deleted ones too) of the region's file system, then
// every file that no name reached (deleted files whose names are gone, the
// file system's own unnamed files), and adds each file's runs of blocks to
// the index (an empty one).
WalkResult WalkOwners(LibraryDisk& disk, const LayoutRegion& region, const WalkLimits& limits,
                      WalkProgress& progress, OwnerIndex& index);
