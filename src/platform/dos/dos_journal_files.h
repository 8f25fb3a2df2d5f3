// The services behind the write journals, which the DOS layer did not need
// before: the user's state directory, a private directory held open and
// the files in it (locked while open, replaced whole by a rename), made to
// reach the disk at each step; the journal's secret key and the keyed hash
// made with it; the identity of a target's storage and medium; the wall
// clock and local time; a checksum. A service that fails leaves the
// system's words for the reason, as DOS leaves its extended error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

// The directory below ("vantor/journal") of the user's state directory:
// $XDG_STATE_HOME when it holds an absolute path, else $HOME/.local/state
// when HOME does. Relative paths are ignored: they would name a different
// directory in every working directory. The place must be the effective
// user's own: the directory itself, or the level nearest to it that
// exists, a directory the effective user owns. Where it is not (root run
// with another user's HOME kept, as `sudo -E` does), the effective user's
// own home from the password database takes the place of HOME and of
// XDG_STATE_HOME; where that is not the user's own either, path is the
// environment's, which opening refuses then. DosPathNotFound when neither
// variable names a directory.
int DosUserStateDirectory(const std::string& below, std::string& path);
// Tests give the home that the password database would (empty: the
// database's own).
void DosSetUserHomeForTest(const std::string& home);

// The reason the last service of this file that failed gave, in the
// system's words ("permission denied", "no space left on device", "not a
// directory"), or in the program's own for a refusal of its own ("owned by
// another user").
const std::string& DosJournalFailure();

// A directory held open: the files in it are reached through the handle,
// so that a change of the path after the checks cannot redirect them.
struct DosDirectory {
    int Handle = -1;
};
// Opens the directory at path for the user's own state. With create, each
// missing level of the path is made with mode 0700 (set as such, whatever
// the umask), and only inside a directory that the effective user owns;
// levels that exist are left as they are. The directory itself must be a
// real directory (not a symbolic link), owned by the user and writable by
// nobody else: DosAccessDenied otherwise. Without create, a missing
// directory is DosPathNotFound.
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
// the meantime. With create, a missing file is made (mode 0600, set as
// such) and created tells so; without, a missing file is DosFileNotFound.
// A name that is a symbolic link, or anything but a regular file, is
// DosAccessDenied; so is, for Exclusive, a file with another link (a hard
// link elsewhere would be written through) or of another owner: such a
// file is never opened for writing.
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
// file, or the device number of a block device (then Inode is 0); and
// Medium, what tells the bytes there from others that the same numbers
// may reach later: a file's birth time where its file system keeps one (a
// deleted file's inode number is given to the next file made); a block
// device's medium as the kernel describes it (a loop device's backing
// file, offset and size limit; a disk's WWN or serial and size; a
// partition's start on its disk's medium). A block device whose medium
// cannot be told is not identified (DosGeneralFailure).
struct DosFileIdentity {
    bool BlockDevice = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    std::string Medium;
    bool operator==(const DosFileIdentity&) const = default;
};
int DosIdentifyFile(const DosFile& file, DosFileIdentity& identity);
int DosIdentifyLockedFile(const DosLockedFile& file, DosFileIdentity& identity, uint64_t& size);
// A symbolic link is followed to what it names.
int DosIdentifyNamedFile(const std::string& name, DosFileIdentity& identity);

// Writes bytes as the new content of the file name of dir: a complete copy
// is written beside it (a new file: whatever stood at the copy's name is
// removed, never written through), made to reach the disk and renamed over
// it, and the rename is made to reach the disk too. A failure at any step
// leaves the file as it was. The copy has mode 0600.
int DosReplaceLockedFile(const DosDirectory& dir, const std::string& name, const uint8_t* bytes,
                         size_t count);

// The journal directory's secret: random bytes in its file ".key" (mode
// 0600, one link, the user's), made with create when the directory has
// none (call it with the directory's lock held, so that two runs never
// make two). A key file that is not the user's alone, or not whole, is
// refused (DosAccessDenied), never replaced: records made with it could
// not be told any more. Without create, a missing key is DosFileNotFound.
inline constexpr size_t DosJournalKeyBytes = 32;
using DosJournalKey = std::array<uint8_t, DosJournalKeyBytes>;
int DosReadJournalKey(const DosDirectory& dir, bool create, DosJournalKey& key);
// A hash of the bytes keyed with key (BLAKE2b): without the key, no one
// can make the hash of any bytes.
inline constexpr size_t DosKeyedHashBytes = 32;
void DosKeyedHash(const DosJournalKey& key, const uint8_t* bytes, size_t count, uint8_t* hash);

// The wall clock, in microseconds since 1970-01-01 00:00 UTC.
int64_t DosWallClockMicroseconds();
struct DosDateTime {
    int Year, Month, Day, Hour, Minute, Second;
};
// A time of the wall clock in the local time zone.
DosDateTime DosLocalDateTime(int64_t microseconds);

// The CRC-32 of the bytes (the polynomial of zip and PNG).
uint32_t DosCrc32(const uint8_t* bytes, size_t count);
