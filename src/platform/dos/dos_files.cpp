// Files and directories with DOS result codes: opening, reading and writing
// at byte offsets, sizes, the current directory and directory listings.
// Every file opened here is kept in a registry, so that the end of a run
// can close whatever the program left open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"
#include "platform/dos/dos_images.h"
#include "platform/dos/dos_internal.h"

namespace {

// An open file: the serial of its opening, and for an image container
// its disk, or why a name that the rule takes for one is its own bytes.
struct OpenFile {
    uint64_t Serial = 0;
    std::shared_ptr<const DosImageDisk> Image;
    std::string ImageNote;
};

// The DOS layer's table of open files: one, as the system's own is.
struct FileTable {
    std::map<int, OpenFile> Open; // by handle
    uint64_t LastSerial = 0;
};

FileTable Files;

// Why the last open for reading and writing was refused as in use.
std::string InUseReason;

// True when the directory part of name exists as a directory: then a
// missing name is "file not found", else "path not found".
bool ParentDirectoryExists(const std::string& name) {
    struct stat st {};
    return stat(DosParentDirectory(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CodeFromErrno(int error) {
    return DosCodeFromErrno(error);
}

// The code for a failed open or stat of name.
int CodeForName(int error, const std::string& name) {
    if (error == ENOENT) return ParentDirectoryExists(name) ? DosFileNotFound : DosPathNotFound;
    return CodeFromErrno(error);
}

// What a name is, found out without opening it for reading or writing: a
// handle that only identifies the file (symbolic links followed), and its
// status.
int IdentifyName(const std::string& name, int& identity, struct stat& st) {
    identity = open(name.c_str(), O_PATH | O_CLOEXEC);
    if (identity < 0) return CodeForName(errno, name);
    if (fstat(identity, &st) != 0) {
        int error = errno;
        close(identity);
        identity = -1;
        return CodeFromErrno(error);
    }
    return DosOk;
}

// Opens the very file that identity was taken of, through /proc/self/fd:
// a name that is changed meanwhile cannot put another file in its place.
// Where /proc is missing, the name is opened and must still give the same
// file.
// error holds the system's errno of a failed open.
int OpenIdentified(int identity, const std::string& name, int flags, const struct stat& st, int& fd,
                   int& error) {
    std::string self = "/proc/self/fd/" + std::to_string(identity);
    fd = open(self.c_str(), flags);
    if (fd < 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0)
        fd = open(name.c_str(), flags);
    error = fd < 0 ? errno : 0;
    if (fd < 0) return CodeForName(error, name);
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
        (opened.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
        close(fd);
        fd = -1;
        return DosGeneralFailure;
    }
    return DosOk;
}

int OpenIdentified(int identity, const std::string& name, int flags, const struct stat& st,
                   int& fd) {
    int error = 0;
    return OpenIdentified(identity, name, flags, st, fd, error);
}

// Why a block device that could not be had for itself is in use, as far
// as the system tells: what is mounted on it or built on it; otherwise a
// program has it for itself.
std::string ExclusiveUse(int identity, const std::string& name, const struct stat& st) {
    int fd = -1;
    std::string reason;
    if (OpenIdentified(identity, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, st, fd) ==
        DosOk) {
        reason = HandleInUse(fd);
        close(fd);
    }
    return reason.empty() ? "in use: opened for exclusive use by another program" : reason;
}

void Register(int fd, bool writable, DosFile& file) {
    file.Handle = fd;
    file.Writable = writable;
    file.Serial = ++Files.LastSerial;
    Files.Open[fd] = OpenFile{file.Serial, nullptr, {}};
}

// The table's record of an open file, or nullptr.
const OpenFile* RecordOf(const DosFile& file) {
    auto it = Files.Open.find(file.Handle);
    return it != Files.Open.end() && it->second.Serial == file.Serial ? &it->second : nullptr;
}

} // namespace

int DosCodeFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DosPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EBADF:
        return DosAccessDenied;
    default:
        return DosGeneralFailure;
    }
}

std::string DosParentDirectory(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool DosWriteAll(int handle, const void* bytes, size_t count, size_t& written, int64_t offset) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    written = 0;
    while (written < count) {
        ssize_t n = 0;
        if (offset < 0) {
            n = write(handle, from + written, count - written);
        } else {
            uint64_t at = static_cast<uint64_t>(offset) + written;
            if (at > static_cast<uint64_t>(LLONG_MAX)) {
                errno = EFBIG;
                return false;
            }
            n = pwrite(handle, from + written, count - written, static_cast<off_t>(at));
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool DosFileIsOpen(const DosFile& file) {
    return RecordOf(file) != nullptr;
}

namespace {

// Opens the file; with containers, a regular file that the rule takes for
// one opens as its disk (for reading only), or as its own bytes with the
// reason noted when it cannot be read.
int OpenNamedFile(const std::string& name, DosAccess access, DosFile& file, bool containers) {
    file = DosFile{};
    bool writable = access == DosAccess::ReadWrite;
    if (writable) InUseReason.clear();
    int identity = -1;
    struct stat st {};
    int result = IdentifyName(name, identity, st);
    if (result != DosOk) return result;
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        close(identity);
        return S_ISDIR(st.st_mode) ? DosAccessDenied : DosGeneralFailure;
    }
    // A container is read, never written: its bytes are not the disk's.
    const bool container = containers && S_ISREG(st.st_mode) && NameIsImage(name);
    if (container && writable) {
        close(identity);
        return DosAccessDenied;
    }
    int flags = (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // A block device is opened exclusively for writing, so that a mounted
    // one (busy) is not written under its file system.
    if (writable && S_ISBLK(st.st_mode)) flags |= O_EXCL;
    int fd = -1, error = 0;
    result = OpenIdentified(identity, name, flags, st, fd, error);
    if (writable && S_ISBLK(st.st_mode) && error == EBUSY)
        InUseReason = ExclusiveUse(identity, name, st);
    close(identity);
    if (result != DosOk) return result;
    // Writing a file that the system uses, or a device that it has built
    // on the file, would write under a file system or into swap.
    if (writable) {
        InUseReason = HandleInUse(fd);
        if (!InUseReason.empty()) {
            close(fd);
            return DosAccessDenied;
        }
    }
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        close(fd);
        return DosGeneralFailure;
    }
    Register(fd, writable, file);
    if (container) {
        OpenFile& record = Files.Open[fd];
        record.Image = OpenImage(name, record.ImageNote);
        file.Image = record.Image.get();
    }
    return DosOk;
}

} // namespace

int DosOpenFile(const std::string& name, DosAccess access, DosFile& file) {
    return OpenNamedFile(name, access, file, true);
}

int DosOpenPlainFile(const std::string& name, DosAccess access, DosFile& file) {
    return OpenNamedFile(name, access, file, false);
}

std::shared_ptr<const DosImageDisk> DosImageOf(const DosFile& file) {
    const OpenFile* record = RecordOf(file);
    return record ? record->Image : nullptr;
}

std::string DosImageDescription(const DosFile& file) {
    const OpenFile* record = RecordOf(file);
    return record && record->Image ? record->Image->Facts.Description : std::string();
}

std::string DosImageNote(const DosFile& file) {
    const OpenFile* record = RecordOf(file);
    return record ? record->ImageNote : std::string();
}

bool DosIsDirectory(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const std::string& DosInUseReason() {
    return InUseReason;
}

int DosReadWholeFile(const std::string& name, size_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    int identity = -1;
    struct stat st {};
    int result = IdentifyName(name, identity, st);
    if (result != DosOk) return result;
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
        close(identity);
        return S_ISDIR(st.st_mode) ? DosAccessDenied : DosGeneralFailure;
    }
    int fd = -1;
    result = OpenIdentified(identity, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, st, fd);
    close(identity);
    if (result != DosOk) return result;
    // The file may grow while it is read: one byte beyond the limit is
    // enough to refuse it.
    std::vector<uint8_t> data(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() > limit) break;
            data.resize(std::min(data.size() * 2, limit + 1));
        }
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = CodeFromErrno(errno);
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (result == DosOk && got > limit) result = DosGeneralFailure;
    if (result != DosOk) return result;
    data.resize(got);
    bytes = std::move(data);
    return DosOk;
}

int DosCreateFile(const std::string& name, DosFile& file) {
    file = DosFile{};
    int fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        // An existing name cannot be created anew: access denied, as DOS
        // reports a create over a file it may not replace.
        if (errno == EEXIST) return DosAccessDenied;
        return CodeForName(errno, name);
    }
    Register(fd, true, file);
    return DosOk;
}

int DosCloseFile(DosFile& file) {
    bool open = DosFileIsOpen(file);
    int result = DosOk;
    if (open) {
        Files.Open.erase(file.Handle);
        if (close(file.Handle) != 0 && errno != EINTR) result = CodeFromErrno(errno);
    } else {
        result = DosGeneralFailure;
    }
    file = DosFile{};
    return result;
}

void DosCloseAll() {
    for (const auto& entry : Files.Open)
        close(entry.first);
    Files.Open.clear();
}

int DosReadHandleAt(int handle, uint64_t offset, void* buffer, size_t count, size_t& got) {
    got = 0;
    // No file reaches beyond the largest offset: reading there finds its end.
    if (offset > static_cast<uint64_t>(LLONG_MAX)) return DosOk;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (got < count) {
        uint64_t at = offset + got;
        if (at > static_cast<uint64_t>(LLONG_MAX)) break;
        ssize_t n = pread(handle, bytes + got, count - got, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return CodeFromErrno(errno);
        }
        if (n == 0) break; // end of file
        got += static_cast<size_t>(n);
    }
    return DosOk;
}

int DosReadAt(const DosFile& file, uint64_t offset, void* buffer, size_t count, size_t& got) {
    got = 0;
    const OpenFile* record = RecordOf(file);
    if (!record) return DosGeneralFailure;
    if (DosReadFaultAt(file, offset, count)) return DosGeneralFailure;
    if (record->Image) return DosReadImageAt(*record->Image, offset, buffer, count, got);
    return DosReadHandleAt(file.Handle, offset, buffer, count, got);
}

int DosWriteAt(const DosFile& file, uint64_t offset, const void* buffer, size_t count,
               size_t& written) {
    written = 0;
    if (!DosFileIsOpen(file)) return DosGeneralFailure;
    if (!file.Writable) return DosAccessDenied;
    if (DosWriteFaultAt(file, offset, count)) return DosGeneralFailure;
    if (offset > static_cast<uint64_t>(LLONG_MAX)) return DosGeneralFailure;
    // A write that takes nothing is a full disk: a failure.
    if (!DosWriteAll(file.Handle, buffer, count, written, static_cast<int64_t>(offset)))
        return CodeFromErrno(errno);
    return DosOk;
}

int DosFileSize(const DosFile& file, uint64_t& size) {
    size = 0;
    const OpenFile* record = RecordOf(file);
    if (!record) return DosGeneralFailure;
    if (record->Image) {
        size = record->Image->Facts.Bytes;
        return DosOk;
    }
    off_t end = lseek(file.Handle, 0, SEEK_END);
    if (end < 0) return CodeFromErrno(errno);
    size = static_cast<uint64_t>(end);
    return DosOk;
}

int DosFlushFile(const DosFile& file) {
    if (!DosFileIsOpen(file)) return DosGeneralFailure;
    while (fsync(file.Handle) != 0) {
        if (errno == EINTR) continue;
        // Nothing to flush on a file that cannot be synced (not a disk).
        if (errno == EINVAL) return DosOk;
        return CodeFromErrno(errno);
    }
    return DosOk;
}

// Directories.

int DosGetCurrentDirectory(std::string& path) {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            path = buffer;
            return DosOk;
        }
        if (errno != ERANGE) return errno == ENOENT ? DosPathNotFound : CodeFromErrno(errno);
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// "X:", "X:/" and "X:\": the root of a drive, which Linux does not have.
bool IsDriveRoot(const std::string& path) {
    if (path.size() < 2 || path.size() > 3 || path[1] != ':') return false;
    char letter = path[0];
    bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    return isLetter && (path.size() == 2 || path[2] == '/' || path[2] == '\\');
}

} // namespace

int DosChangeDirectory(const std::string& path) {
    if (path.empty() || IsDriveRoot(path)) return DosPathNotFound;
    if (chdir(path.c_str()) == 0) return DosOk;
    return errno == ENOENT ? DosPathNotFound : CodeFromErrno(errno);
}

int DosReadDirectory(const std::string& path, std::vector<DosDirEntry>& entries) {
    entries.clear();
    DIR* dir = opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return errno == ENOENT ? DosPathNotFound : CodeFromErrno(errno);
    int dfd = dirfd(dir);
    // The root is the directory that is its own parent.
    struct stat self {
    }, parent{};
    bool isRoot = fstat(dfd, &self) == 0 && fstatat(dfd, "..", &parent, 0) == 0 &&
                  self.st_dev == parent.st_dev && self.st_ino == parent.st_ino;
    int result = DosOk;
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) result = CodeFromErrno(errno);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.') continue;
        // The entry's type, where the file system gives it, spares a stat;
        // a symbolic link is followed to what it names.
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dfd, name, &st, 0) == 0) {
                isDirectory = S_ISDIR(st.st_mode);
            } else if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue; // gone since it was listed
            }
        }
        bool readOnly = faccessat(dfd, name, W_OK, 0) != 0;
        entries.push_back(DosDirEntry{name, isDirectory, readOnly});
    }
    std::sort(entries.begin(), entries.end(),
              [](const DosDirEntry& a, const DosDirEntry& b) { return a.Name < b.Name; });
    if (!isRoot) {
        bool readOnly = faccessat(dfd, "..", W_OK, 0) != 0;
        entries.insert(entries.begin(), DosDirEntry{"..", true, readOnly});
    }
    closedir(dir);
    return result;
}
