// The services behind the write journals, which the DOS layer did not need
// before: the user's state directory, a private directory held open and
// the files in it (locked while open, replaced whole by a rename), made to
// reach the disk at each step; the identity of a target's storage; the wall
// clock and local time; a checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

// The user's state directory: $XDG_STATE_HOME when it holds an absolute
// path, else $HOME/.local/state when HOME does. DosPathNotFound when neither
// does (relative paths are ignored: they would name a different directory
// in every working directory).
int DosUserStateDirectory(std::string& path);

// A directory held open: the files in it are reached through the handle,
// so that a change of the path after the checks cannot redirect them.
struct DosDirectory {
    int Handle = -1;
};
// Opens the directory at path for the user's own state. With create, each
// missing level of the path is made with mode 0700 (levels that exist are
// left as they are). The directory itself must be a real directory (not a
// symbolic link), owned by the user and writable by nobody else:
// DosAccessDenied otherwise. Without create, a missing directory is
// DosPathNotFound.
int DosOpenPrivateDirectory(const std::string& path, bool create, DosDirectory& dir);
void DosCloseDirectory(DosDirectory& dir);
// Makes the directory's entries (files made, renamed) reach the disk.
int DosFlushDirectory(const DosDirectory& dir);

// A regular file of such a directory, locked for as long as it is open, so
// that two runs that use the same file take turns.
struct DosLockedFile {
    int Handle = -1;
};
enum class DosLock {
    Shared,    // opened for reading only
    Exclusive, // opened for reading and writing
};
// Opens the file name of dir and locks it, waiting while another program
// holds a lock that conflicts. The lock is taken on the file that the name
// names once it is held, even when another program replaced the file in
// the meantime. With create, a missing file is made (mode 0600) and created
// tells so; without, a missing file is DosFileNotFound. A name that is a
// symbolic link, or anything but a regular file, is DosAccessDenied.
int DosOpenLockedFile(const DosDirectory& dir, const std::string& name, DosLock lock, bool create,
                      DosLockedFile& file, bool& created);
void DosCloseLockedFile(DosLockedFile& file);
// The whole file.
int DosReadLockedFile(const DosLockedFile& file, std::vector<uint8_t>& bytes);
// All count bytes at offset, or a failure code (a full disk is one).
int DosWriteLockedFile(const DosLockedFile& file, uint64_t offset, const uint8_t* bytes,
                       size_t count);
int DosTruncateLockedFile(const DosLockedFile& file, uint64_t size);
// Makes what was written reach the device.
int DosFlushLockedFile(const DosLockedFile& file);

// Which file a handle or a name reaches: device and inode of a regular
// file, or the device number of a block device (then Inode is 0).
struct DosFileIdentity {
    bool BlockDevice = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const DosFileIdentity&) const = default;
};
int DosIdentifyFile(const DosFile& file, DosFileIdentity& identity);
int DosIdentifyLockedFile(const DosLockedFile& file, DosFileIdentity& identity, uint64_t& size);
// A symbolic link is followed to what it names.
int DosIdentifyNamedFile(const std::string& name, DosFileIdentity& identity);

// Writes bytes as the new content of the file name of dir: a complete copy
// is written beside it, made to reach the disk and renamed over it, and the
// rename is made to reach the disk too. A failure at any step leaves the
// file as it was. The copy has mode 0600.
int DosReplaceLockedFile(const DosDirectory& dir, const std::string& name, const uint8_t* bytes,
                         size_t count);

// The wall clock, in microseconds since 1970-01-01 00:00 UTC.
int64_t DosWallClockMicroseconds();
struct DosDateTime {
    int Year, Month, Day, Hour, Minute, Second;
};
// A time of the wall clock in the local time zone.
DosDateTime DosLocalDateTime(int64_t microseconds);

// The CRC-32 of the bytes (the polynomial of zip and PNG).
uint32_t DosCrc32(const uint8_t* bytes, size_t count);
