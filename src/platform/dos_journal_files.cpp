// The state directory, private directories and locked files of the write
// journals, file identities, the wall clock and the checksum.
#include "platform/dos_journal_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/platform_internal.h"

namespace {

// Wraps POSIX file calls so that callers see DOS result codes rather than errno, which
// CodeFromErrno translates. A caller finds the state directory, opens a private directory, then
// opens locked files relative to that directory's handle; reading, writing, cutting and flushing
// work on the handle so obtained. Calls that a signal may interrupt are repeated in the lock,
// sync, read and write loops. Replacement goes through a second file and a rename, which is why
// taking a lock includes checking that the name still leads to the locked inode.
int CodeFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return DosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
        return DosAccessDenied;
    default:
        return DosGeneralFailure;
    }
}

// False for an unset variable (null) and for an empty one as well, so callers can pass the result
// of getenv straight in.
bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// The result is taken before close, which could overwrite errno.
int FlushDirectoryAt(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return CodeFromErrno(errno);
    int result = fsync(fd) == 0 ? DosOk : CodeFromErrno(errno);
    close(fd);
    return result;
}

// Textual only: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so the result can
// always be opened as a directory.
std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes each missing level of path with mode 0700, each made to reach the
// disk in its parent; levels that exist stay as they are.
int MakeMissingLevels(const std::string& path) {
    // end is the length of the prefix under test, which is a level when it stops at a "/" or at
    // the end of the path. For "/a//b/" the prefixes "/a" (end 2) and "/a//b" (end 5) are made;
    // end 3 and end 6 are skipped because the character before them is a "/". Starting at 1 keeps
    // the root from giving an empty name.
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        if (path[end - 1] == '/') continue; // a doubled or final "/"
        std::string level = path.substr(0, end);
        if (mkdir(level.c_str(), 0700) == 0) {
            // The new entry lives in the parent, so the parent is flushed before the next level is
            // made inside this one.
            int flushed = FlushDirectoryAt(ParentOf(level));
            if (flushed != DosOk) return flushed;
            continue;
        }
        // Saved because the stat below may change errno, and the code returned must be that of
        // mkdir.
        int error = errno;
        // A level that exists may still refuse a new entry (a read-only
        // file system says so before it says that the entry exists).
        struct stat st {};
        // EEXIST does not tell what kind of entry is there. A plain file in the way is met later,
        // by the mkdir below it or by the O_DIRECTORY open in DosOpenPrivateDirectory.
        if (error == EEXIST || (stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) continue;
        return CodeFromErrno(error);
    }
    return DosOk;
}

// An inode number is unique only within its file system, so the device has to match too.
bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes until all count bytes are taken, since pwrite may accept only part. Each false return
// leaves errno set, by the system or by hand, because callers pass it to CodeFromErrno. A count of
// 0 succeeds without a write.
bool WriteAllAt(int fd, uint64_t offset, const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        uint64_t at = offset + done;
        // off_t is signed: a larger offset would turn negative in the cast.
        if (at > static_cast<uint64_t>(LLONG_MAX)) {
            errno = EFBIG;
            return false;
        }
        ssize_t n = pwrite(fd, bytes + done, count - done, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing is a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int SyncFile(int fd) {
    while (fsync(fd) != 0) {
        if (errno != EINTR) return CodeFromErrno(errno);
    }
    return DosOk;
}

// Blocks until the lock is granted; a signal that interrupts the wait only starts it again.
int LockHandle(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) return CodeFromErrno(errno);
    }
    return DosOk;
}

DosFileIdentity IdentityOf(const struct stat& st) {
    // For a block device st_dev and st_ino describe the node in /dev, while st_rdev names the
    // device itself. Two nodes for one device therefore compare equal.
    if (S_ISBLK(st.st_mode)) return DosFileIdentity{true, static_cast<uint64_t>(st.st_rdev), 0};
    return DosFileIdentity{false, static_cast<uint64_t>(st.st_dev),
                           static_cast<uint64_t>(st.st_ino)};
}

// Only regular files and block devices are targets.
int IdentityOfTarget(const struct stat& st, DosFileIdentity& identity) {
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return DosGeneralFailure;
    identity = IdentityOf(st);
    return DosOk;
}

} // namespace

// Only works out the name; nothing is made or checked on the disk. path is empty on failure.
int DosUserStateDirectory(std::string& path) {
    path.clear();
    if (const char* state = std::getenv("XDG_STATE_HOME"); IsAbsolute(state)) {
        path = state;
    } else if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
        path = std::string(home) + "/.local/state";
    } else {
        return DosPathNotFound;
    }
    return DosOk;
}

int DosOpenPrivateDirectory(const std::string& path, bool create, DosDirectory& dir) {
    dir = DosDirectory{};
    if (path.empty()) return DosPathNotFound;
    if (create) {
        int made = MakeMissingLevels(path);
        if (made != DosOk) return made;
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        // CodeFromErrno would call ENOENT a missing file, but here it is the directory that is
        // missing.
        return error == ENOENT ? DosPathNotFound : CodeFromErrno(error);
    }
    // Another user who may change the directory could put a file of their
    // own choosing in place of one of the user's.
    struct stat st {};
    // The checks use the open handle, not the path, so they hold for the very directory that is
    // returned. Mode 0755 passes; 0775 fails because the group may write.
    bool own = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
               (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!own) {
        close(fd);
        return DosAccessDenied;
    }
    dir.Handle = fd;
    return DosOk;
}

// Handle goes back to -1, so closing twice, or closing a directory that never opened, does
// nothing.
void DosCloseDirectory(DosDirectory& dir) {
    if (dir.Handle >= 0) close(dir.Handle);
    dir = DosDirectory{};
}

int DosFlushDirectory(const DosDirectory& dir) {
    if (dir.Handle < 0) return DosGeneralFailure;
    return SyncFile(dir.Handle);
}

int DosOpenLockedFile(const DosDirectory& dir, const std::string& name, DosLock lock, bool create,
                      DosLockedFile& file, bool& created) {
    file = DosLockedFile{};
    created = false;
    if (dir.Handle < 0) return DosGeneralFailure;
    bool exclusive = lock == DosLock::Exclusive;
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test below then refuses.
    // It does not affect flock, which still waits.
    int flags = (exclusive ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Another program may replace the file while this one waits for its
    // lock: then the lock is taken again on the file that replaced it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        bool made = false;
        int fd = -1;
        if (create) {
            // O_EXCL makes success mean that this call made the file, which is what created
            // reports. EEXIST falls through to the plain open.
            fd = openat(dir.Handle, name.c_str(), flags | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) {
                made = true;
            } else if (errno != EEXIST) {
                return CodeFromErrno(errno);
            }
        }
        if (fd < 0) {
            fd = openat(dir.Handle, name.c_str(), flags);
            if (fd < 0) {
                if (errno == ENOENT && create) continue; // removed since: make it
                return CodeFromErrno(errno);
            }
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return DosAccessDenied;
        }
        int locked = LockHandle(fd, exclusive ? LOCK_EX : LOCK_SH);
        if (locked != DosOk) {
            close(fd);
            return locked;
        }
        struct stat named {};
        // Say this program waits on inode 10 while the holder renames inode 11 over the name. The
        // lock then arrives on 10, but the name gives 11, so the handle is closed and the next
        // attempt opens 11. A name that has been removed also leads to another attempt.
        if (fstatat(dir.Handle, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameInode(st, named)) {
            file.Handle = fd;
            // Taken from the attempt that succeeded: a file made in an earlier round and replaced
            // before its lock was held does not count.
            created = made;
            return DosOk;
        }
        close(fd);
    }
    // The name changed or vanished in all 16 attempts.
    return DosGeneralFailure;
}

void DosCloseLockedFile(DosLockedFile& file) {
    // Closing the handle releases the lock.
    if (file.Handle >= 0) close(file.Handle);
    file = DosLockedFile{};
}

int DosReadLockedFile(const DosLockedFile& file, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (file.Handle < 0) return DosGeneralFailure;
    struct stat st {};
    if (fstat(file.Handle, &st) != 0) return CodeFromErrno(errno);
    // The size is a hint: the reading goes on to the end of the file.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t n =
            pread(file.Handle, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            bytes.clear();
            return CodeFromErrno(error);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return DosOk;
}

int DosWriteLockedFile(const DosLockedFile& file, uint64_t offset, const uint8_t* bytes,
                       size_t count) {
    if (file.Handle < 0) return DosGeneralFailure;
    // A failure part way leaves the bytes already written in place.
    return WriteAllAt(file.Handle, offset, bytes, count) ? DosOk : CodeFromErrno(errno);
}

int DosTruncateLockedFile(const DosLockedFile& file, uint64_t size) {
    if (file.Handle < 0) return DosGeneralFailure;
    if (size > static_cast<uint64_t>(LLONG_MAX)) return DosGeneralFailure;
    while (ftruncate(file.Handle, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return CodeFromErrno(errno);
    }
    return DosOk;
}

int DosFlushLockedFile(const DosLockedFile& file) {
    if (file.Handle < 0) return DosGeneralFailure;
    return SyncFile(file.Handle);
}

int DosIdentifyFile(const DosFile& file, DosFileIdentity& identity) {
    identity = DosFileIdentity{};
    if (!DosFileIsOpen(file)) return DosGeneralFailure;
    struct stat st {};
    if (fstat(file.Handle, &st) != 0) return CodeFromErrno(errno);
    return IdentityOfTarget(st, identity);
}

// Needs no test of the file type, since DosOpenLockedFile lets only regular files through.
// Identity and size come from one fstat and so belong to the same moment.
int DosIdentifyLockedFile(const DosLockedFile& file, DosFileIdentity& identity, uint64_t& size) {
    identity = DosFileIdentity{};
    size = 0;
    if (file.Handle < 0) return DosGeneralFailure;
    struct stat st {};
    if (fstat(file.Handle, &st) != 0) return CodeFromErrno(errno);
    identity = IdentityOf(st);
    size = static_cast<uint64_t>(st.st_size);
    return DosOk;
}

int DosIdentifyNamedFile(const std::string& name, DosFileIdentity& identity) {
    identity = DosFileIdentity{};
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return CodeFromErrno(errno);
    return IdentityOfTarget(st, identity);
}

// The order matters: the copy's content must be on the disk before the rename makes it visible, or
// a crash could leave the name on an incomplete file. Handles opened earlier keep the old inode;
// the name check in DosOpenLockedFile is how a waiting program notices the change.
int DosReplaceLockedFile(const DosDirectory& dir, const std::string& name, const uint8_t* bytes,
                         size_t count) {
    if (dir.Handle < 0) return DosGeneralFailure;
    // One copy name per file: a copy left by a run that stopped half-way is
    // overwritten by the next (the lock on the file keeps two runs from
    // writing it at once).
    std::string copy = name + ".new";
    int fd = openat(dir.Handle, copy.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return CodeFromErrno(errno);
    int result = DosOk;
    // The mode given to openat is narrowed by the umask and ignored for a copy that already
    // exists, so it is set again here.
    if (fchmod(fd, 0600) != 0 || !WriteAllAt(fd, 0, bytes, count)) result = CodeFromErrno(errno);
    if (result == DosOk) result = SyncFile(fd);
    // Closed on every path, but an earlier error keeps its code. EINTR is no failure here, as
    // SyncFile has already put the data on the disk.
    if (close(fd) != 0 && result == DosOk && errno != EINTR) result = CodeFromErrno(errno);
    if (result == DosOk && renameat(dir.Handle, copy.c_str(), dir.Handle, name.c_str()) != 0)
        result = CodeFromErrno(errno);
    if (result != DosOk) {
        unlinkat(dir.Handle, copy.c_str(), 0);
        return result;
    }
    return SyncFile(dir.Handle);
}

int64_t DosWallClockMicroseconds() {
    // Tests keep a date of their own.
    if (HeadlessActive()) return HeadlessWallClockMicroseconds();
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

DosDateTime DosLocalDateTime(int64_t microseconds) {
    // Whole seconds, rounded down for times before 1970 as well.
    int64_t seconds = microseconds / 1000000;
    // Division truncates toward zero: -1500000 gives -1 with remainder -500000, so one more is
    // taken off to reach -2. An exact -2000000 has remainder 0 and stays at -2.
    if (microseconds % 1000000 < 0) --seconds;
    time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    // localtime_r fails when the year does not fit its field; a fixed valid date is returned then.
    if (localtime_r(&t, &local) == nullptr) return DosDateTime{1970, 1, 1, 0, 0, 0};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    return DosDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}

uint32_t DosCrc32(const uint8_t* bytes, size_t count) {
    // Called with Z_NULL, zlib returns the starting value of the sum. The _z form takes a size_t,
    // so count is not cut to 32 bits.
    uLong crc = crc32_z(0L, Z_NULL, 0);
    return static_cast<uint32_t>(crc32_z(crc, bytes, count));
}
