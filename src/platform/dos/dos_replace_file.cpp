// Replacing a record of a file by writing a new copy and renaming it over
// the original.
#include "platform/dos/dos_replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

// The file a path names after following symbolic links; empty when it
// cannot be resolved (the error is left in errno).
std::string RealPath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// Copies the open original into the open copy, with size bytes at offset
// taken from record instead. False (errno set) on a failed read or write,
// or when the original ends before the record does.
bool CopyWithRecord(int from, int to, uint64_t offset, const uint8_t* record, size_t size) {
    std::vector<uint8_t> chunk(1 << 16);
    uint64_t position = 0;
    for (;;) {
        ssize_t got = read(from, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        uint64_t end = position + static_cast<uint64_t>(got);
        // The part of the record that falls into this chunk.
        uint64_t first = offset > position ? offset : position;
        uint64_t last = offset + size < end ? offset + size : end;
        for (uint64_t i = first; i < last; ++i)
            chunk[i - position] = record[i - offset];
        size_t written = 0;
        if (!DosWriteAll(to, chunk.data(), static_cast<size_t>(got), written)) return false;
        position = end;
    }
    if (position < offset + size) {
        errno = EINVAL;
        return false;
    }
    return true;
}

} // namespace

bool DosCanReplaceFile(const std::string& path) {
    std::string real = RealPath(path);
    if (real.empty()) return false;
    struct stat st {};
    if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (access(real.c_str(), R_OK) != 0) return false;
    return access(DosParentDirectory(real).c_str(), W_OK | X_OK) == 0;
}

int DosReplaceFileRecord(const std::string& path, uint64_t offset, const uint8_t* record,
                         size_t size) {
    std::string real = RealPath(path);
    if (real.empty()) return DosCodeFromErrno(errno);
    int from = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return DosCodeFromErrno(errno);
    struct stat st {};
    if (fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(from);
        return DosAccessDenied;
    }

    // The copy gets a hidden name next to the original, so that the rename
    // stays inside one file system.
    std::string base = real.substr(real.find_last_of('/') + 1);
    std::string pattern = DosParentDirectory(real) + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int to = mkstemp(name.data());
    if (to < 0) {
        int error = errno;
        close(from);
        return DosCodeFromErrno(error);
    }
    bool done = CopyWithRecord(from, to, offset, record, size);
    // The copy keeps the owner where the user may give it (root may), then
    // the permissions, which a change of owner could have cleared.
    if (done && fchown(to, st.st_uid, st.st_gid) != 0) {
        // A user who does not own the file keeps the copy as their own.
    }
    done = done && fchmod(to, st.st_mode & 07777) == 0 && fsync(to) == 0;
    int error = done ? 0 : errno;
    close(from);
    if (close(to) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && rename(name.data(), real.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlink(name.data());
        return DosCodeFromErrno(error);
    }
    // The rename itself reaches the disk with the directory.
    int dir = open(DosParentDirectory(real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return DosOk;
}
