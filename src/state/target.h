// The target: the file or disk behind the view, and the reading and
// writing of its sectors, which have nothing to do with the screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

inline constexpr int SectorSize = 512;

struct Target {
    // The file name, or the disk ("A:") upper-cased.
    std::string TargetName;
    // A whole disk, read by absolute sectors; false: a file.
    bool TargetIsDisk = false;
    DosFile TargetFile;
    int DriveNumber = 0; // 0 = A:; -1 marks a rejected letter
    // The target could only be opened for reading (or the run is
    // --read-only): every write is refused.
    bool TargetReadOnly = false;
    // The number of the target's last sector (not the count).
    int64_t LastSector = 0;
    // The file's size is a multiple of 512: its last sector is whole.
    bool LastSectorFull = false;
    // The file's size in bytes as last taken: the valid length of its last
    // sector comes from it.
    uint64_t FileSize = 0;
    // The target (a file, or a drive letter's image) is an image container
    // whose disk is shown, for reading only: its format ("E01 image, 2
    // segments"). Empty for a file's or a disk's own bytes.
    std::string ContainerText;
    // Why a name that the rule takes for a container shows its own bytes,
    // read-only ("E01 image shown as its own bytes: the disk library could
    // not be loaded (...)"); empty otherwise.
    std::string ContainerNote;
};

// count sectors of a disk from sector on, read or written: 0 when done,
// else the error word. The sector number goes to the disk services whole.
uint16_t AbsoluteRead(uint8_t* data, int drive, int count, int64_t sector);
uint16_t AbsoluteWrite(const uint8_t* data, int drive, int count, int64_t sector);

// The number of valid bytes of the file's sector (512, or less in the last
// one, 0 for an empty file and past the last sector).
int FileSectorLength(const Target& target, int64_t sector);
// The valid bytes of a sector of the target: a disk's sectors are whole.
int ValidLength(const Target& target, int64_t sector);

// Takes a file size: FileSize, LastSector (the sector that holds the last
// byte; an empty file is one empty sector) and LastSectorFull follow it.
void TakeTargetSize(Target& target, uint64_t size);
// Asks the file's size as it is now (one query); when it differs from the
// size last taken, takes it and gives true. A disk keeps its size.
bool FollowFileSize(Target& target);

// Reads count sectors from first into buffer; bytes past the end of a file
// are zero. False when any of it fails, and when the file has become
// shorter than it was.
bool ReadTargetSectors(const Target& target, int64_t first, int count, uint8_t* buffer);
// Reads the 512 bytes of a sector as the target holds them now (a file's
// bytes past its end are left as they are in buffer). False when it
// cannot be read.
bool ReadTargetSector(const Target& target, int64_t sector, uint8_t* buffer);
// Writes the valid bytes of a sector and makes them reach the device. A
// file never grows: a sector that it no longer holds whole (another program
// has shortened it) is not written. False when nothing or not all of it
// was written.
bool WriteTargetSector(const Target& target, int64_t sector, const uint8_t* data);
// Writes the first length bytes (1-512) of a sector and makes them reach
// the device; the bytes after them stay as they are. A file never grows: a
// sector it no longer holds that far is not written. False when nothing or
// not all of it was written.
bool WriteTargetBytes(const Target& target, int64_t sector, const uint8_t* data, size_t length);

// The open file that holds the target: the file, or the disk's image or
// device. Nothing else may write into it.
DosFile TargetStorage(const Target& target);
