// The printer LPT1: the channel named by VANTOR_LPT1, either a path (a file
// or a device such as /dev/usb/lp0) written by appending, or "|command", a
// command that takes the printed text on its standard input. Without the
// variable LPT1 is "|lp" when an lp command is on the PATH, else /dev/lp0.
//
// A path channel is opened at start; when that fails (no such device) each
// job, and each line, tries to open it again, so a printer switched on later
// is found. What it opens is compared, as it is open, with the target that
// the job prints: a name can come to stand for the target's storage after
// start (a loop device attached to it, the target's own name removed). A
// command channel is started by the first line of a print job and ended by
// DosPrinterEndJob(): each print command becomes one job.
//
// Nothing here waits without end. The channel is written without blocking;
// while it takes nothing, and while a job has not ended after its last
// line, the termination signals end the program and a key gives up: the
// job is ended and the print has failed.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc/pc.h"

extern char** environ;

namespace {

constexpr int SliceMs = 20; // a wait looks at the signals and the keys this often
// A key waiting is taken as giving up only once a wait has lasted this
// long: keys typed ahead must not end a job that only needs a moment.
constexpr uint64_t KeyGraceMs = 500;
// How long an ended job has after SIGTERM, and again after SIGKILL.
constexpr uint64_t StopGraceMs = 500;

// The printer channel LPT1: one, as the machine has one printer port.
struct PrinterChannel {
    std::string Name; // the path, or the command after "|"
    bool IsCommand = false;
    int Output = -1; // the open path, or the write end of the pipe to the command
    // The command's end of the pipe, kept open here: text still in the pipe
    // when the command has ended is text it never took, and a command that
    // has ended leaves the pipe full instead of failing the write.
    int PipeInput = -1;
    pid_t Job = -1;          // the running command, leader of its own process group
    int JobStatus = 0;       // its wait status, once JobRunning is false
    bool JobRunning = false; // started and not yet waited for
    // The job has failed (given up, its command ended before taking the
    // text, or it could not be started): its further lines fail at once.
    bool JobFailed = false;
    std::vector<pid_t> Unreaped; // killed jobs that had not ended after SIGKILL
    // The file that the last job prints from: a path channel opened during
    // the job must not share its storage.
    DosFile Guarded;
    bool Initialised = false;
};

PrinterChannel Lpt1;

// Real time: the printer waits for real processes and devices, also under
// the tests' clock.
uint64_t RealMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

void CloseDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool CommandOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Opens the path channel for appending. A file that does not exist yet is
// created, except under /dev: a missing device is a printer that is not
// there, and creating a plain file in its place would hide that. It stays
// non-blocking: a FIFO without a reader fails the open, and a device or
// FIFO that takes nothing is waited for by WaitForChannel, which a key or
// a termination signal ends, never inside the system's write.
void OpenPath() {
    if (Lpt1.Name.empty()) return;
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (Lpt1.Name.rfind("/dev/", 0) != 0) flags |= O_CREAT;
    Lpt1.Output = open(Lpt1.Name.c_str(), flags, 0666);
}

// Opens the path channel when it is not open, unless what opens shares
// storage with the guarded file: then it is closed again at once, before
// anything is written. True when the channel is open.
bool OpenGuardedPath() {
    if (Lpt1.Output < 0) {
        OpenPath();
        if (Lpt1.Output >= 0 && DosFileIsOpen(Lpt1.Guarded) &&
            FileSharesStorageWith(Lpt1.Guarded, Lpt1.Output))
            CloseDescriptor(Lpt1.Output);
    }
    return Lpt1.Output >= 0;
}

// True once the job's command has ended (its JobStatus then holds how).
bool JobHasEnded() {
    if (Lpt1.Job < 0) return false;
    if (!Lpt1.JobRunning) return true;
    int status = 0;
    pid_t got = waitpid(Lpt1.Job, &status, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR)) return false;
    Lpt1.JobRunning = false;
    Lpt1.JobStatus = got == Lpt1.Job ? status : -1; // -1: the status is lost, a failure
    return true;
}

bool AwaitJobEnd(uint64_t milliseconds) {
    uint64_t end = RealMs() + milliseconds;
    while (!JobHasEnded()) {
        if (RealMs() >= end) return false;
        timespec t{0, 5 * 1000000};
        nanosleep(&t, nullptr);
    }
    return true;
}

void ReapKilledJobs() {
    std::vector<pid_t> still;
    for (pid_t pid : Lpt1.Unreaped) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0) still.push_back(pid);
    }
    Lpt1.Unreaped.swap(still);
}

// Ends the job at once: its input is closed, its process group is sent
// SIGTERM and, when it has not ended after a short grace, SIGKILL.
void StopCommand() {
    CloseDescriptor(Lpt1.Output);
    if (Lpt1.JobRunning) {
        // The group is this job's own only while its leader is not waited
        // for; afterwards its number may belong to someone else.
        kill(-Lpt1.Job, SIGTERM);
        if (!AwaitJobEnd(StopGraceMs)) {
            kill(-Lpt1.Job, SIGKILL);
            if (!AwaitJobEnd(StopGraceMs)) {
                Lpt1.Unreaped.push_back(Lpt1.Job);
                Lpt1.JobRunning = false;
            }
        }
    }
    CloseDescriptor(Lpt1.PipeInput);
    Lpt1.Job = -1;
}

// Starts the command with a pipe on its standard input, in a process group
// of its own so that giving it up ends whatever it has started. Its own
// output goes to /dev/null: it would otherwise be written over the screen.
void StartCommand() {
    if (Lpt1.Name.empty()) return;
    ReapKilledJobs();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    // Only this end is non-blocking: the command reads as from any pipe.
    int flags = fcntl(pipeFds[1], F_GETFL);
    if (flags < 0 || fcntl(pipeFds[1], F_SETFL, flags | O_NONBLOCK) != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETPGROUP);
    const char* argv[] = {"sh", "-c", Lpt1.Name.c_str(), nullptr};
    pid_t pid = -1;
    int error =
        posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    Lpt1.Job = pid;
    Lpt1.JobRunning = true;
    Lpt1.JobStatus = 0;
    Lpt1.PipeInput = pipeFds[0];
    Lpt1.Output = pipeFds[1];
}

enum class Waited { Ready, JobEnded, GaveUp };

// Waits until fd takes more (fd < 0: until the job's command ends). An end
// of the program asked from outside gives up at once, and a key waiting
// after the grace gives up; the key stays in the buffer for the printer's
// error window to take.
Waited WaitForChannel(int fd) {
    uint64_t start = RealMs();
    for (int timeout = 0;; timeout = SliceMs) {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, fd >= 0 ? 1 : 0, timeout) > 0) return Waited::Ready;
        if (EndRequested()) return Waited::GaveUp;
        if (JobHasEnded()) return Waited::JobEnded;
        if (RealMs() - start >= KeyGraceMs && BiosKeyWaiting()) return Waited::GaveUp;
    }
}

// The job has failed before its end: its command is stopped at once, and
// the rest of its lines fail without being tried.
void FailJob() {
    Lpt1.JobFailed = true;
    if (Lpt1.IsCommand) StopCommand();
}

// The text left in the pipe once the command has ended: what it never took.
bool PipeHoldsText() {
    int waiting = 0;
    return Lpt1.PipeInput >= 0 && (ioctl(Lpt1.PipeInput, FIONREAD, &waiting) != 0 || waiting > 0);
}

bool JobSucceeded() {
    return WIFEXITED(Lpt1.JobStatus) && WEXITSTATUS(Lpt1.JobStatus) == 0 && !PipeHoldsText();
}

} // namespace

void DosPrinterInit() {
    DosPrinterStopJob();
    CloseDescriptor(Lpt1.Output);
    Lpt1.Initialised = true;
    // A FIFO whose reader has gone closes the channel: writing then fails
    // with EPIPE, a failed line, instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Ended jobs are waited for here, for their status: an ignored SIGCHLD
    // handed down by whoever started the program would lose it.
    std::signal(SIGCHLD, SIG_DFL);
    const char* setting = std::getenv("VANTOR_LPT1");
    std::string name;
    if (setting && *setting) {
        name = setting;
    } else {
        name = CommandOnPath("lp") ? "|lp" : "/dev/lp0";
    }
    Lpt1.IsCommand = name[0] == '|';
    Lpt1.Name = Lpt1.IsCommand ? name.substr(1) : name;
    if (!Lpt1.IsCommand) OpenPath();
}

int DosPrinterWrite(const std::string& bytes) {
    size_t taken = 0;
    return DosPrinterWrite(bytes, taken);
}

int DosPrinterWrite(const std::string& bytes, size_t& taken) {
    taken = 0;
    if (!Lpt1.Initialised) DosPrinterInit();
    if (Lpt1.JobFailed) return DosGeneralFailure;
    if (Lpt1.Output < 0) {
        if (Lpt1.IsCommand) {
            StartCommand();
            if (Lpt1.Output < 0) Lpt1.JobFailed = true; // one failed start for the whole job
        } else {
            OpenGuardedPath();
        }
    }
    if (Lpt1.Output < 0) return DosGeneralFailure;
    while (taken < bytes.size()) {
        size_t count = DosPrinterBytesBeforeFault(Lpt1.Output, bytes.size() - taken);
        if (count == 0) return DosGeneralFailure;
        ssize_t n = write(Lpt1.Output, bytes.data() + taken, count);
        if (n > 0) {
            taken += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Waited waited = WaitForChannel(Lpt1.Output);
            if (waited == Waited::Ready) continue;
            // Given up, or the command has ended with the pipe full.
            FailJob();
        }
        return DosGeneralFailure;
    }
    return DosOk;
}

int DosPrinterEndJob() {
    bool failed = Lpt1.JobFailed;
    Lpt1.JobFailed = false;
    if (!Lpt1.IsCommand || Lpt1.Job < 0) return failed ? DosGeneralFailure : DosOk;
    // The end of its input tells the command that the job is complete.
    CloseDescriptor(Lpt1.Output);
    if (WaitForChannel(-1) == Waited::GaveUp) {
        StopCommand();
        return DosGeneralFailure;
    }
    bool ok = !failed && JobSucceeded();
    CloseDescriptor(Lpt1.PipeInput);
    Lpt1.Job = -1;
    return ok ? DosOk : DosGeneralFailure;
}

void DosPrinterStopJob() {
    Lpt1.JobFailed = false;
    if (Lpt1.IsCommand) StopCommand();
}

bool DosPrinterSharesStorage(const DosFile& file) {
    if (!Lpt1.Initialised) DosPrinterInit();
    Lpt1.Guarded = file;
    if (Lpt1.IsCommand || Lpt1.Name.empty() || !DosFileIsOpen(file)) return false;
    // The channel as it is open: a name tells nothing of a file that has
    // lost it, and may come to stand for another before it is opened. One
    // that cannot be opened now writes nothing; a later line that opens it
    // compares it then.
    if (Lpt1.Output < 0) OpenPath();
    if (Lpt1.Output < 0 || !FileSharesStorageWith(file, Lpt1.Output)) return false;
    CloseDescriptor(Lpt1.Output);
    return true;
}
