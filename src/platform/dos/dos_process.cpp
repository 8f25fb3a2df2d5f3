// The process: the program's own path, its standard handles and the
// program's end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"
#include "platform/pc/cp437.h"

std::string ProgramPathFromLink(const std::string& link) {
    std::string target(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = readlink(link.c_str(), target.data(), target.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    // The link names the running file by the path it was started from. When
    // another process has replaced or deleted that file, the path no longer
    // names the running file ("PATH (deleted)" when it was deleted); the
    // file now at the path is the program's file all the same.
    struct stat running {
    }, named{};
    bool same = stat(link.c_str(), &running) == 0 && stat(target.c_str(), &named) == 0 &&
                running.st_dev == named.st_dev && running.st_ino == named.st_ino;
    const std::string deleted = " (deleted)";
    if (!same && target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    char* path = realpath(target.c_str(), nullptr);
    if (path == nullptr) return target;
    std::string result = path;
    std::free(path);
    return result;
}

std::string DosProgramPath() {
    return ProgramPathFromLink("/proc/self/exe");
}

bool DosWriteOutput(const std::string& text) {
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    written = std::fflush(stdout) == 0 && written;
    if (!written) DosWriteErrorLine(std::string("write error: ") + std::strerror(errno));
    return written;
}

void DosWriteErrorLine(const std::string& text) {
    std::fprintf(stderr, "vantor: %s\n", EscapeControlBytes(text).c_str());
    std::fflush(stderr);
}

void DosKeepStandardHandles() {
    for (int handle = STDIN_FILENO; handle <= STDERR_FILENO; ++handle) {
        if (fcntl(handle, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as those below it are open.
        int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != handle) {
            dup2(opened, handle);
            close(opened);
        }
    }
}

[[noreturn]] void DosProgramEnd(int code) {
    DosCloseAll();
    DosPrinterStopJob();
    ActiveBackend.End(code);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}
