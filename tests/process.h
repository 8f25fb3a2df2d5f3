// Other processes of the tests: programs started and waited for, or run
// to their end with what they wrote taken; shell command lines; and a
// piece of a test run in a child process of the test binary.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The environment of a program started by a test: the test's own, less
// the variables named in Unset, with those of Set (NAME=value) in place of
// the test's of the same names.
struct ProcessEnvironment {
    std::vector<std::string> Set;
    std::vector<std::string> Unset;
};

// A standard descriptor of the program that is closed.
inline constexpr int ClosedHandle = -2;
// Starts argv (the first looked for on the PATH), standard input from
// /dev/null, standard output and error on the descriptors given (-1:
// /dev/null; ClosedHandle: closed). No other descriptor of the test goes
// on to it. Its process id, or -1 when it could not be started.
pid_t StartProcess(const std::vector<std::string>& argv, int outFd = -1, int errFd = -1,
                   const ProcessEnvironment& environment = {});
// Waits for the process to end: its exit status, 128 + N when signal N
// ended it, -1 for no such process.
int WaitForExit(pid_t pid);
// Whether the process ends within the time, looked at every 10 ms; how it
// ended then in waitStatus, as waitpid gives it (ExitStatusOf reads it).
bool EndsWithin(pid_t pid, int milliseconds, int& waitStatus);
// The exit status of a wait status: 128 + N when signal N ended it.
int ExitStatusOf(int waitStatus);

struct ProcessResult {
    int Status = -1; // as WaitForExit gives it
    std::string Out, Err;
};
// Runs argv to its end, as StartProcess starts it; what it wrote.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const ProcessEnvironment& environment = {});
// A command line of the shell (sh -c), run to its end.
ProcessResult RunShell(const std::string& command);
// Its standard output alone.
std::string CommandOutput(const std::string& command);

// Runs steps in a child process of the test binary, which ends with what
// they return (0 to 255): started, or run to its end (its exit status as
// WaitForExit gives it).
pid_t StartInChild(const std::function<int()>& steps);
int RunInChild(const std::function<int()>& steps);
