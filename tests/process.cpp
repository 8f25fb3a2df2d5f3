/*
 * Starts child processes and turns the way they end into one number. A caller's argv and
 * environment become null-terminated pointer arrays, posix_spawnp starts the program on rearranged
 * descriptors, and waitpid collects it. RunProcess chains these steps and reads the output back
 * from files; the shell helpers build on RunProcess, while the fork helpers share only the
 * waiting. A pid can be collected once, so a caller uses either WaitForExit or a successful
 * EndsWithin.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "harness.h"

extern char** environ;

namespace {

std::vector<std::string> EnvironmentOf(const ProcessEnvironment& environment) {
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string variable = *e;
        std::string name = variable.substr(0, variable.find('='));
        bool unset = std::find(environment.Unset.begin(), environment.Unset.end(), name) !=
                     environment.Unset.end();
        // The "=" is part of the comparison, so only whole names match: for PATH, the entry
        // "PATHS=x" gives "PATHS" against "PATH=" and replaces nothing.
        for (const std::string& given : environment.Set)
            unset |= given.compare(0, name.size() + 1, name + "=") == 0;
        if (!unset) variables.push_back(variable);
    }
    // Set goes in unfiltered, so a name that is in both Unset and Set still reaches the program.
    variables.insert(variables.end(), environment.Set.begin(), environment.Set.end());
    return variables;
}

// The pointers lead into the given strings, which must outlive them and stay unchanged.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

pid_t StartProcess(const std::vector<std::string>& argv, int outFd, int errFd,
                   const ProcessEnvironment& environment) {
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = EnvironmentOf(environment);
    std::vector<char*> args = Pointers(arguments), envp = Pointers(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the order added: the given descriptors must be duplicated before the
    // closing from 3 upwards takes them away.
    for (auto [handle, given] : {std::pair{1, outFd}, std::pair{2, errFd}}) {
        if (given >= 0) {
            posix_spawn_file_actions_adddup2(&actions, given, handle);
        } else if (given == ClosedHandle) {
            posix_spawn_file_actions_addclose(&actions, handle);
        } else {
            posix_spawn_file_actions_addopen(&actions, handle, "/dev/null", O_WRONLY, 0);
        }
    }
    // Only the standard descriptors go on: a server that the program
    // starts (tmux's) must not hold a file of the test open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // posix_spawnp returns an error number rather than -1, and pid is not to be relied on after a
    // failure.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int ExitStatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

int WaitForExit(pid_t pid) {
    int status = 0;
    // A negative pid must not reach waitpid, where -1 means any child and would collect a
    // different one.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return ExitStatusOf(status);
}

bool EndsWithin(pid_t pid, int milliseconds, int& waitStatus) {
    // Counts the sleeps, not the clock: with 25 it looks at 0, 10, 20 and 30, then gives up. With
    // 0 it looks once.
    for (int waited = 0;; waited += 10) {
        if (waitpid(pid, &waitStatus, WNOHANG) == pid) return true;
        if (waited >= milliseconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const ProcessEnvironment& environment) {
    const std::string dir = TempDir();
    int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ProcessResult result;
    // Without both files nothing is started and Status keeps its -1.
    if (out >= 0 && err >= 0)
        result.Status = WaitForExit(StartProcess(argv, out, err, environment));
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    result.Out = ReadFileBytes(dir + "/out");
    result.Err = ReadFileBytes(dir + "/err");
    return result;
}

ProcessResult RunShell(const std::string& command) {
    return RunProcess({"sh", "-c", command});
}

std::string CommandOutput(const std::string& command) {
    return RunShell(command).Out;
}

pid_t StartInChild(const std::function<int()>& steps) {
    pid_t pid = fork();
    // _exit keeps the child from running the test binary's exit handlers or flushing stdio buffers
    // copied by the fork.
    if (pid == 0) _exit(steps());
    return pid;
}

int RunInChild(const std::function<int()>& steps) {
    return WaitForExit(StartInChild(steps));
}
