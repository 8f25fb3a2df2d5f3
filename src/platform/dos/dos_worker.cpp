// Work on a thread of its own: a target's reader there, and the thread.
#include "platform/dos/dos_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <csignal>
#include <system_error>
#include <utility>

#include "platform/dos/dos_fault_injection.h"
#include "platform/dos/dos_internal.h"

namespace {

constexpr uint64_t SectorBytes = 512;

} // namespace

DosTargetReader::~DosTargetReader() {
    Close();
}

void DosTargetReader::Close() {
    if (Handle >= 0) close(Handle);
    Handle = -1;
    Base = 0;
    Bytes = 0;
    Faults = DosReadInjection{};
    Image.reset();
}

bool DosTargetReader::OpenFile(const DosFile& file) {
    Close();
    uint64_t size = 0;
    if (!DosFileIsOpen(file) || DosFileSize(file, size) != DosOk) return false;
    Handle = fcntl(file.Handle, F_DUPFD_CLOEXEC, 0);
    if (Handle < 0) return false;
    Bytes = size;
    Faults = DosReadInjectionOf(file);
    Image = DosImageOf(file);
    return true;
}

bool DosTargetReader::OpenDrive(int drive) {
    Close();
    DosDiskPlace place;
    uint64_t size = 0;
    if (!DosFindDiskPlace(drive, place) || DosFileSize(place.File, size) != DosOk) return false;
    Handle = fcntl(place.File.Handle, F_DUPFD_CLOEXEC, 0);
    if (Handle < 0) return false;
    Base = place.Base;
    Bytes = size > place.Base ? size - place.Base : 0;
    // A partition's sectors end where it ends, whatever follows it.
    if (place.Sectors != 0 && place.Sectors <= Bytes / SectorBytes)
        Bytes = place.Sectors * SectorBytes;
    Faults = DosReadInjectionOf(place.File);
    Image = DosImageOf(place.File);
    return true;
}

int DosTargetReader::ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) const {
    got = 0;
    if (Handle < 0) return DosGeneralFailure;
    if (offset >= Bytes) return DosOk;
    if (count > Bytes - offset) count = static_cast<size_t>(Bytes - offset);
    if (DosInjectedReadFails(Faults, Base + offset, count)) return DosGeneralFailure;
    if (Image) return DosReadImageAt(*Image, Base + offset, buffer, count, got);
    return DosReadHandleAt(Handle, Base + offset, buffer, count, got);
}

bool DosStartWorker(std::function<void()> work, std::thread& thread) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        thread = std::thread(std::move(work));
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

namespace {

// The program's data (its heap and other private writable memory) now,
// which the child starts with.
uint64_t DataBytesNow() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    int got = std::fscanf(statm, "%lu %lu %lu %lu %lu %lu", &size, &resident, &shared, &text, &lib,
                          &data);
    std::fclose(statm);
    return got == 6 ? static_cast<uint64_t>(data) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE))
                    : 0;
}

// Under the address sanitizer a program maps terabytes of shadow memory at
// its start, which any limit on data would count: the child is not
// limited there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool MemoryCanBeLimited = false;
#else
constexpr bool MemoryCanBeLimited = true;
#endif
#else
constexpr bool MemoryCanBeLimited = true;
#endif

} // namespace

DosChildWork::~DosChildWork() {
    Stop();
}

bool DosChildWork::Start(const std::function<void(DosChildWork& child)>& work,
                         uint64_t mostMemory) {
    Stop();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    const uint64_t limit = DataBytesNow() + mostMemory;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        // The child: the termination signals end it as they would any
        // program, and none is blocked.
        close(ends[0]);
        // It ends with the thread that started it, whatever ends that.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGPIPE})
            std::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        // Its faults are the program's to report, not the system's to keep.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (MemoryCanBeLimited) {
            struct rlimit data = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_DATA, &data);
        }
        InChild = true;
        Pipe = ends[1];
        work(*this);
        _exit(0);
    }
    close(ends[1]);
    Pid = pid;
    Pipe = ends[0];
    Status = -1;
    return true;
}

bool DosChildWork::Send(const void* bytes, size_t count) {
    if (!InChild || Pipe < 0) return false;
    const auto* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n = write(Pipe, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

DosChildRead DosChildWork::Receive(std::string& bytes, int timeoutMs) {
    if (Pipe < 0) return DosChildRead::Ended;
    struct pollfd wait = {Pipe, POLLIN, 0};
    int ready = poll(&wait, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return DosChildRead::Quiet;
    char buffer[65536];
    ssize_t n = read(Pipe, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return DosChildRead::Quiet;
    if (n > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
        return DosChildRead::Data;
    }
    // The child has closed its end: it has ended, or is ending.
    close(Pipe);
    Pipe = -1;
    int status = 0;
    while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
    Pid = -1;
    Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return DosChildRead::Ended;
}

void DosChildWork::Stop() {
    if (InChild) return;
    if (Pipe >= 0) close(Pipe);
    Pipe = -1;
    if (Pid > 0) {
        kill(Pid, SIGKILL);
        int status = 0;
        while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
        }
        Status = -1;
    }
    Pid = -1;
}
