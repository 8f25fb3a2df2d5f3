// The printer LPT1: the channel named by VANTOR_LPT1, either a path (a file
// or a device such as /dev/usb/lp0) written by appending, or "|command", a
// command that takes the printed text on its standard input. Without the
// variable LPT1 is "|lp" when an lp command is on the PATH, else /dev/lp0.
//
// A path channel is opened at start; when that fails (no such device) each
// line tries to open it again, so a printer switched on later is found. A
// command channel is started by the first line of a print job and ended by
// DosPrinterEndJob(): each print command becomes one job.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/platform_internal.h"

extern char** environ;

namespace {

std::string Channel; // the path, or the command after "|"
bool IsCommand = false;
int Output = -1;  // the open path, or the pipe to the command
pid_t Child = -1; // the running command
bool Initialised = false;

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
// there, and creating a plain file in its place would hide that.
void OpenPath() {
    if (Channel.empty()) return;
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (Channel.rfind("/dev/", 0) != 0) flags |= O_CREAT;
    // Opened without blocking, so that a FIFO without a reader does not
    // hang the program; the writes themselves block as a printer does.
    int fd = open(Channel.c_str(), flags, 0666);
    if (fd < 0) return;
    int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    Output = fd;
}

// Starts the command with a pipe on its standard input. Its own output goes
// to /dev/null: it would otherwise be written over the screen.
void StartCommand() {
    if (Channel.empty()) return;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const char* argv[] = {"sh", "-c", Channel.c_str(), nullptr};
    pid_t pid = -1;
    int error =
        posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[0]);
    if (error != 0) {
        close(pipeFds[1]);
        return;
    }
    Child = pid;
    Output = pipeFds[1];
}

void CloseChannel() {
    if (Output >= 0) close(Output);
    Output = -1;
    if (Child > 0) {
        int status = 0;
        while (waitpid(Child, &status, 0) < 0 && errno == EINTR) {
        }
        Child = -1;
    }
}

} // namespace

void DosPrinterInit() {
    CloseChannel();
    Initialised = true;
    // A command that has ended, or a FIFO whose reader has gone, closes the
    // channel: writing then fails with EPIPE, a failed line, instead of
    // ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    const char* setting = std::getenv("VANTOR_LPT1");
    std::string name;
    if (setting && *setting) {
        name = setting;
    } else {
        name = CommandOnPath("lp") ? "|lp" : "/dev/lp0";
    }
    IsCommand = name[0] == '|';
    Channel = IsCommand ? name.substr(1) : name;
    if (!IsCommand) OpenPath();
}

int DosPrinterWrite(const std::string& bytes) {
    if (!Initialised) DosPrinterInit();
    if (Output < 0) {
        if (IsCommand) {
            StartCommand();
        } else {
            OpenPath();
        }
    }
    if (Output < 0) return 1;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(Output, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (n == 0) return 1;
        done += static_cast<size_t>(n);
    }
    return 0;
}

void DosPrinterEndJob() {
    if (IsCommand) CloseChannel();
}

bool DosPrinterSharesStorage(const DosFile& file) {
    if (!Initialised) DosPrinterInit();
    if (IsCommand || Channel.empty() || !DosFileIsOpen(file)) return false;
    // The channel as it is open, or else as its name would open it.
    if (Output >= 0) return HandlesShareStorage(Output, file.Handle);
    return NameSharesStorage(Channel, file.Handle);
}
