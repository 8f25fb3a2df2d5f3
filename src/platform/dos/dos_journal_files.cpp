// The state directory, private directories and locked files of the write
// journals, the journal's key and keyed hash, file and medium identities,
// the wall clock and the checksum.
#include "platform/dos/dos_journal_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"

namespace {

// The reason of the last failure, for DosJournalFailure. (Made on first
// use, as the home below: a test sets that before this file's globals are
// made.)
std::string& FailureWords() {
    static std::string words;
    return words;
}
// The home a test gives in place of the password database's.
std::string& UserHomeForTest() {
    static std::string home;
    return home;
}

// The system's words for an errno value, as a sentence goes on with them:
// "permission denied", "input/output error".
std::string SystemWords(int error) {
    const char* text = strerrordesc_np(error);
    std::string words = text != nullptr ? text : "error " + std::to_string(error);
    bool acronym = words.size() > 1 && words[1] >= 'A' && words[1] <= 'Z';
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' && !acronym)
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

// A failure of the system: its code, its words kept.
int Fail(int error) {
    FailureWords() = SystemWords(error);
    return DosCodeFromErrno(error);
}

// A refusal of the program's own.
int Refuse(const char* words, int code = DosAccessDenied) {
    FailureWords() = words;
    return code;
}

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

int FlushDirectoryAt(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    int result = fsync(fd) == 0 ? DosOk : Fail(errno);
    close(fd);
    return result;
}

// The state home that the environment names; empty when it names none.
std::string EnvironmentStateHome() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); IsAbsolute(state)) return state;
    if (const char* home = std::getenv("HOME"); IsAbsolute(home))
        return std::string(home) + "/.local/state";
    return {};
}

// The effective user's home as the password database gives it.
std::string EffectiveUserHome() {
    if (!UserHomeForTest().empty()) return UserHomeForTest();
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || !IsAbsolute(found->pw_dir))
        return {};
    return found->pw_dir;
}

// Whose the directory at path is: the directory itself, or the level
// nearest to it that exists.
enum class Place {
    Own,     // a directory of the effective user's
    Others,  // a directory of another user's
    Unusable // no directory (a file in the way), or one that cannot be looked at
};
Place PlaceOf(const std::string& path) {
    std::string level = path;
    for (int depth = 0; depth < 256; ++depth) {
        struct stat st {};
        if (stat(level.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Place::Unusable;
            return st.st_uid == geteuid() ? Place::Own : Place::Others;
        }
        if (errno != ENOENT || level == "/" || level == ".") return Place::Unusable;
        level = DosParentDirectory(level);
    }
    return Place::Unusable;
}

// Makes the directory level with mode 0700, inside its parent, which must
// be the effective user's: a directory made in another user's (root's run
// with that user's HOME) would lock that user out of it. The mode is set as
// such after it is made, since the umask may have taken bits of it.
int MakeLevel(const std::string& level) {
    std::string parent = DosParentDirectory(level);
    struct stat up {};
    if (stat(parent.c_str(), &up) != 0) return Fail(errno);
    if (up.st_uid != geteuid()) return Refuse("inside another user's directory");
    if (mkdir(level.c_str(), 0700) != 0) {
        if (errno != EEXIST) return Fail(errno);
        return DosOk; // made meanwhile by another run: left as it is
    }
    int fd = open(level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    int result = fchmod(fd, 0700) == 0 ? DosOk : Fail(errno);
    close(fd);
    if (result != DosOk) return result;
    return FlushDirectoryAt(parent);
}

// Makes each missing level of path, each made to reach the disk in its
// parent; levels that exist stay as they are.
int MakeMissingLevels(const std::string& path) {
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        if (path[end - 1] == '/') continue; // a doubled or final "/"
        std::string level = path.substr(0, end);
        struct stat st {};
        if (stat(level.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
            continue;
        }
        if (errno != ENOENT) return Fail(errno);
        int made = MakeLevel(level);
        if (made != DosOk) return made;
    }
    return DosOk;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int SyncFile(int fd) {
    while (fsync(fd) != 0) {
        if (errno != EINTR) return Fail(errno);
    }
    return DosOk;
}

int LockHandle(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) return Fail(errno);
    }
    return DosOk;
}

// A file that may be written as a file of the user's journal: a regular
// file with no other name (a hard link would carry the writes elsewhere),
// the user's own. The refusal's words when it is not; nullptr when it is.
const char* UnfitForWriting(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "a journal file is not a regular file";
    if (st.st_nlink != 1) return "a journal file has another link";
    if (st.st_uid != geteuid()) return "a journal file is another user's";
    return nullptr;
}

// What statx tells of a file: its kind, numbers and size, and its birth
// time where the file system keeps one.
struct FileFacts {
    mode_t Mode = 0;
    uint64_t Device = 0, Inode = 0, Rdevice = 0, Size = 0;
    std::string Born;
};

bool FactsAt(int dirfd, const char* path, int flags, FileFacts& facts) {
    struct statx sx {};
    if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    facts.Mode = sx.stx_mode;
    facts.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    facts.Inode = sx.stx_ino;
    facts.Rdevice = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    facts.Size = sx.stx_size;
    facts.Born.clear();
    if ((sx.stx_mask & STATX_BTIME) != 0)
        facts.Born = "born " + std::to_string(sx.stx_btime.tv_sec) + "." +
                     std::to_string(sx.stx_btime.tv_nsec);
    return true;
}

// A target's identity: a regular file by its numbers and birth, a block
// device by its number and medium (handle, -1 for none, is an open file of
// the device, which the kernel asks about a loop device through). Only
// regular files and block devices are targets.
int IdentityOfTarget(const FileFacts& facts, int handle, DosFileIdentity& identity) {
    if (S_ISREG(facts.Mode)) {
        identity = DosFileIdentity{false, facts.Device, facts.Inode, facts.Born};
        return DosOk;
    }
    if (!S_ISBLK(facts.Mode)) return Refuse("not a file or block device", DosGeneralFailure);
    identity = DosFileIdentity{true, facts.Rdevice, 0, BlockMediumIdentity(facts.Rdevice, handle)};
    if (identity.Medium.empty())
        return Refuse("the medium in the device cannot be told", DosGeneralFailure);
    return DosOk;
}

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const char* const KeyName = ".key";

// Reads the key file; DosFileNotFound when there is none.
int ReadKeyFile(const DosDirectory& dir, DosJournalKey& key) {
    int fd = openat(dir.Handle, KeyName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) return Refuse("the journal's key file is not private");
        return Fail(errno);
    }
    struct stat st {};
    int result = DosOk;
    if (fstat(fd, &st) != 0) {
        result = Fail(errno);
    } else if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
               (st.st_mode & 077) != 0) {
        result = Refuse("the journal's key file is not private");
    } else if (size_t got = 0; st.st_size != static_cast<off_t>(key.size()) ||
                               DosReadHandleAt(fd, 0, key.data(), key.size(), got) != DosOk ||
                               got != key.size()) {
        result = Refuse("the journal's key file is damaged");
    }
    close(fd);
    return result;
}

// Makes the key file: written whole under another name, then linked to its
// own (which never replaces a key that is there), so that a crash leaves
// no key file cut short.
int MakeKeyFile(const DosDirectory& dir) {
    if (!SodiumReady()) return Refuse("no random numbers for the journal's key");
    DosJournalKey key;
    randombytes_buf(key.data(), key.size());
    const std::string copy = std::string(KeyName) + ".new";
    unlinkat(dir.Handle, copy.c_str(), 0);
    int fd = openat(dir.Handle, copy.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return Fail(errno);
    int result = DosOk;
    size_t written = 0;
    if (fchmod(fd, 0600) != 0 || !DosWriteAll(fd, key.data(), key.size(), written, 0))
        result = Fail(errno);
    if (result == DosOk) result = SyncFile(fd);
    close(fd);
    if (result == DosOk && linkat(dir.Handle, copy.c_str(), dir.Handle, KeyName, 0) != 0 &&
        errno != EEXIST)
        result = Fail(errno);
    unlinkat(dir.Handle, copy.c_str(), 0);
    sodium_memzero(key.data(), key.size());
    if (result != DosOk) return result;
    return SyncFile(dir.Handle);
}

} // namespace

int DosUserStateDirectory(const std::string& below, std::string& path) {
    path.clear();
    std::string home = EnvironmentStateHome();
    if (home.empty()) return Refuse("neither XDG_STATE_HOME nor HOME is set", DosPathNotFound);
    path = home + "/" + below;
    // Only another user's place is left for the user's own home: a place
    // that cannot be used is reported as it is.
    if (PlaceOf(path) != Place::Others) return DosOk;
    std::string own = EffectiveUserHome();
    if (own.empty()) return DosOk;
    std::string instead = own + "/.local/state/" + below;
    if (PlaceOf(instead) == Place::Own) path = instead;
    return DosOk;
}

void DosSetUserHomeForTest(const std::string& home) {
    UserHomeForTest() = home;
}

const std::string& DosJournalFailure() {
    return FailureWords();
}

int DosOpenPrivateDirectory(const std::string& path, bool create, DosDirectory& dir) {
    dir = DosDirectory{};
    if (path.empty()) return Refuse("no state directory", DosPathNotFound);
    if (create) {
        int made = MakeMissingLevels(path);
        if (made != DosOk) return made;
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return Refuse("a symbolic link");
        if (error == ENOENT) {
            Fail(error);
            return DosPathNotFound;
        }
        return Fail(error);
    }
    // Another user who may change the directory could put a file of their
    // own choosing in place of one of the user's.
    struct stat st {};
    int result = DosOk;
    if (fstat(fd, &st) != 0) {
        result = Fail(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        result = Fail(ENOTDIR);
    } else if (st.st_uid != geteuid()) {
        result = Refuse("owned by another user");
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        result = Refuse("writable by other users");
    }
    if (result != DosOk) {
        close(fd);
        return result;
    }
    dir.Handle = fd;
    return DosOk;
}

void DosCloseDirectory(DosDirectory& dir) {
    if (dir.Handle >= 0) close(dir.Handle);
    dir = DosDirectory{};
}

int DosFlushDirectory(const DosDirectory& dir) {
    if (dir.Handle < 0) return Refuse("no directory", DosGeneralFailure);
    return SyncFile(dir.Handle);
}

int DosOpenLockedFile(const DosDirectory& dir, const std::string& name, DosLock lock, bool create,
                      DosLockedFile& file, bool& created) {
    file = DosLockedFile{};
    created = false;
    if (dir.Handle < 0) return Refuse("no directory", DosGeneralFailure);
    bool exclusive = lock == DosLock::Exclusive;
    int flags = (exclusive ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Another program may replace the file while this one waits for its
    // lock: then the lock is taken again on the file that replaced it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // What the name is, is looked at before it is opened for writing:
        // a hard link or another user's file is never opened so.
        struct stat named {};
        if (fstatat(dir.Handle, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(named.st_mode)) return Refuse("a journal file is a symbolic link");
            const char* unfit = exclusive ? UnfitForWriting(named) : nullptr;
            if (unfit != nullptr) return Refuse(unfit);
            if (!S_ISREG(named.st_mode)) return Refuse("a journal file is not a regular file");
        } else if (errno != ENOENT) {
            return Fail(errno);
        }
        bool made = false;
        int fd = -1;
        if (create) {
            fd = openat(dir.Handle, name.c_str(), flags | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) {
                made = true;
            } else if (errno != EEXIST) {
                return Fail(errno);
            }
        }
        if (fd < 0) {
            fd = openat(dir.Handle, name.c_str(), flags);
            if (fd < 0) {
                if (errno == ENOENT && create) continue; // removed since: make it
                if (errno == ELOOP) return Refuse("a journal file is a symbolic link");
                return Fail(errno);
            }
        }
        struct stat st {};
        const char* unfit = nullptr;
        if (fstat(fd, &st) != 0) {
            int error = errno;
            close(fd);
            return Fail(error);
        }
        if (!S_ISREG(st.st_mode)) unfit = "a journal file is not a regular file";
        if (unfit == nullptr && exclusive) unfit = UnfitForWriting(st);
        if (unfit != nullptr) {
            close(fd);
            return Refuse(unfit);
        }
        // The umask may have taken bits of the mode it was made with.
        if (made && fchmod(fd, 0600) != 0) {
            int error = errno;
            close(fd);
            return Fail(error);
        }
        int locked = LockHandle(fd, exclusive ? LOCK_EX : LOCK_SH);
        if (locked != DosOk) {
            close(fd);
            return locked;
        }
        if (fstatat(dir.Handle, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameInode(st, named)) {
            file.Handle = fd;
            created = made;
            return DosOk;
        }
        close(fd);
    }
    return Refuse("a journal file keeps being replaced", DosGeneralFailure);
}

void DosCloseLockedFile(DosLockedFile& file) {
    // Closing the handle releases the lock.
    if (file.Handle >= 0) close(file.Handle);
    file = DosLockedFile{};
}

int DosReadLockedFile(const DosLockedFile& file, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (file.Handle < 0) return Refuse("no file", DosGeneralFailure);
    struct stat st {};
    if (fstat(file.Handle, &st) != 0) return Fail(errno);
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
            return Fail(error);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return DosOk;
}

int DosWriteLockedFile(const DosLockedFile& file, uint64_t offset, const uint8_t* bytes,
                       size_t count) {
    if (file.Handle < 0) return Refuse("no file", DosGeneralFailure);
    if (offset > static_cast<uint64_t>(LLONG_MAX)) return Fail(EFBIG);
    size_t written = 0;
    return DosWriteAll(file.Handle, bytes, count, written, static_cast<int64_t>(offset))
               ? DosOk
               : Fail(errno);
}

int DosTruncateLockedFile(const DosLockedFile& file, uint64_t size) {
    if (file.Handle < 0) return Refuse("no file", DosGeneralFailure);
    if (size > static_cast<uint64_t>(LLONG_MAX)) return Fail(EFBIG);
    while (ftruncate(file.Handle, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return Fail(errno);
    }
    return DosOk;
}

int DosFlushLockedFile(const DosLockedFile& file) {
    if (file.Handle < 0) return Refuse("no file", DosGeneralFailure);
    return SyncFile(file.Handle);
}

int DosIdentifyFile(const DosFile& file, DosFileIdentity& identity) {
    identity = DosFileIdentity{};
    if (!DosFileIsOpen(file)) return Refuse("no file", DosGeneralFailure);
    FileFacts facts;
    if (!FactsAt(file.Handle, "", AT_EMPTY_PATH, facts)) return Fail(errno);
    return IdentityOfTarget(facts, file.Handle, identity);
}

int DosIdentifyLockedFile(const DosLockedFile& file, DosFileIdentity& identity, uint64_t& size) {
    identity = DosFileIdentity{};
    size = 0;
    if (file.Handle < 0) return Refuse("no file", DosGeneralFailure);
    FileFacts facts;
    if (!FactsAt(file.Handle, "", AT_EMPTY_PATH, facts)) return Fail(errno);
    identity = DosFileIdentity{false, facts.Device, facts.Inode, facts.Born};
    size = facts.Size;
    return DosOk;
}

int DosIdentifyNamedFile(const std::string& name, DosFileIdentity& identity) {
    identity = DosFileIdentity{};
    FileFacts facts;
    if (!FactsAt(AT_FDCWD, name.c_str(), 0, facts)) return Fail(errno);
    if (!S_ISBLK(facts.Mode)) return IdentityOfTarget(facts, -1, identity);
    // The kernel tells a loop device's backing file through an open file
    // of the device; opening one for reading changes nothing on it.
    int handle = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    FileFacts opened;
    if (handle >= 0 && !(FactsAt(handle, "", AT_EMPTY_PATH, opened) && S_ISBLK(opened.Mode) &&
                         opened.Rdevice == facts.Rdevice)) {
        close(handle);
        handle = -1;
    }
    int result = IdentityOfTarget(facts, handle, identity);
    if (handle >= 0) close(handle);
    return result;
}

int DosReplaceLockedFile(const DosDirectory& dir, const std::string& name, const uint8_t* bytes,
                         size_t count) {
    if (dir.Handle < 0) return Refuse("no directory", DosGeneralFailure);
    // One copy name per file: a copy left by a run that stopped half-way is
    // removed by the next (the lock on the file keeps two runs from writing
    // it at once), and the copy is always a new file, so that nothing that
    // stands at its name (a hard link) is written through.
    std::string copy = name + ".new";
    if (unlinkat(dir.Handle, copy.c_str(), 0) != 0 && errno != ENOENT) return Fail(errno);
    int fd = openat(dir.Handle, copy.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return Fail(errno);
    int result = DosOk;
    size_t written = 0;
    if (fchmod(fd, 0600) != 0 || !DosWriteAll(fd, bytes, count, written, 0)) result = Fail(errno);
    if (result == DosOk) result = SyncFile(fd);
    if (close(fd) != 0 && result == DosOk && errno != EINTR) result = Fail(errno);
    if (result == DosOk && renameat(dir.Handle, copy.c_str(), dir.Handle, name.c_str()) != 0)
        result = Fail(errno);
    if (result != DosOk) {
        unlinkat(dir.Handle, copy.c_str(), 0);
        return result;
    }
    return SyncFile(dir.Handle);
}

int DosReadJournalKey(const DosDirectory& dir, bool create, DosJournalKey& key) {
    key.fill(0);
    if (dir.Handle < 0) return Refuse("no directory", DosGeneralFailure);
    int result = ReadKeyFile(dir, key);
    if (result != DosFileNotFound || !create) return result;
    result = MakeKeyFile(dir);
    if (result != DosOk) return result;
    return ReadKeyFile(dir, key);
}

void DosKeyedHash(const DosJournalKey& key, const uint8_t* bytes, size_t count, uint8_t* hash) {
    SodiumReady();
    crypto_generichash(hash, DosKeyedHashBytes, bytes, count, key.data(), key.size());
}

// The back end's: tests keep a date of their own.
int64_t DosWallClockMicroseconds() {
    return ActiveBackend.WallClock();
}

DosDateTime DosLocalDateTime(int64_t microseconds) {
    // Whole seconds, rounded down for times before 1970 as well.
    int64_t seconds = microseconds / 1000000;
    if (microseconds % 1000000 < 0) --seconds;
    time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return DosDateTime{1970, 1, 1, 0, 0, 0};
    return DosDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}

uint32_t DosCrc32(const uint8_t* bytes, size_t count) {
    uLong crc = crc32_z(0L, Z_NULL, 0);
    return static_cast<uint32_t>(crc32_z(crc, bytes, count));
}
