// Shared between the DOS room's own files, and with the back ends that
// reset it for a fresh run (and tests that look inside it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

// Closes every file the DOS layer has open (the end of a run).
void DosCloseAll();
// Storage shared between open handles, or between a name (its symbolic
// links followed) and an open handle: see DosFilesShareStorage.
bool HandlesShareStorage(int a, int b);
bool NameSharesStorage(const std::string& name, int handle);
// Why the open file may not be written without writing under the system:
// it, or a device built on it, is mounted or a swap area, or a device built
// on it is held by another ("in use: mounted at /m through /dev/loop3");
// empty when nothing uses it. See dos_storage.cpp for what is built on what.
std::string HandleInUse(int handle);
// What tells the medium in the block device number from another that the
// same number may carry later, as the kernel describes it: a loop device's
// backing file (device and inode, or the medium of a backing device),
// offset and size limit; a partition's start on its disk's medium; a
// device-mapper or RAID device's UUID; a disk's WWN, serial and size.
// handle is an open file of the device (a loop device is asked through
// it), or -1. Empty when the kernel's tree does not know the device.
std::string BlockMediumIdentity(uint64_t number, int handle);
// Where the kernel's tree of block devices is read ("/sys"); tests give a
// tree of their own, whose loop devices are known by their files' names.
void SetDeviceTreeForTest(const std::string& root);
// Where the tables of mounts and swap areas are read
// (/proc/self/mountinfo, /proc/swaps; empty: those); tests give their own.
void SetSystemTablesForTest(const std::string& mounts, const std::string& swaps);
// The running program's path from a link such as /proc/self/exe: the file
// it names, or, when that file was deleted or replaced since the program
// started, the path the file had (the file now there is the program's).
std::string ProgramPathFromLink(const std::string& link);

// The DOS result code of a failed system call, as the program's messages
// tell the causes apart: not found 2, path not found 3 (a part of the path
// that is no directory, too long, or a circle of symbolic links), too many
// open files 4, access denied 5 (no permission, a read-only file system, a
// directory opened as a file, a file busy or held), and the general
// failure for the rest.
int DosCodeFromErrno(int error);
// The directory part of a path: everything before its last "/" ("/" for a
// name right under the root), "." for a name without one.
std::string DosParentDirectory(const std::string& path);
// Writes all count bytes to the raw handle: at offset (offset >= 0), or
// where the handle stands (offset < 0); a write cut short by a signal goes
// on where it stopped. False with errno set when a write fails (ENOSPC
// when one takes nothing: a full disk; EFBIG past the largest offset);
// written tells how many reached it.
bool DosWriteAll(int handle, const void* bytes, size_t count, size_t& written, int64_t offset = -1);

// The reads of DosReadAt on a raw handle, without the file registry and the
// injected faults: safe on any thread while the handle stays open. A short
// read at the end of the file is no error: got tells how many.
int DosReadHandleAt(int handle, uint64_t offset, void* buffer, size_t count, size_t& got);

// Where a drive's sectors lie in its file: sector n is the 512 bytes at
// Base + 512 x n, for the first Sectors sectors (0: up to the file's end,
// which reading finds).
struct DosDiskPlace {
    DosFile File;
    uint64_t Base = 0;
    uint64_t Sectors = 0;
};
// Opens the drive as its absolute reads do; false when it has no disk.
bool DosFindDiskPlace(int drive, DosDiskPlace& place);
// The byte offset of count sectors from sector, when all of them lie
// inside the place and their offsets fit.
bool DosDiskBlockOffset(const DosDiskPlace& place, uint64_t sector, uint64_t count,
                        uint64_t& offset);

// Image containers (dos_storage.cpp): true when the open file (a container: any of its files) and
// the raw handle share storage.
bool FileSharesStorageWith(const DosFile& file, int handle);
