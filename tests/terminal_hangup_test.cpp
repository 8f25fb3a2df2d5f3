// The real program on a terminal that goes away. Started in a session of
// its own (as under setsid), it gets no SIGHUP when the terminal hangs up:
// the end of its input must end it the way SIGHUP does, not leave it
// reading end-of-file for ever.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "process.h"
#include "pseudo_terminal.h"

namespace {

// Starts the program on the terminal, with its standard error in a file.
pid_t StartProgram(PseudoTerminal& terminal, const std::string& target, const std::string& errors) {
    TerminalProgram program;
    program.Argv = {VANTOR_BINARY, target};
    program.Environment = {"TERM=xterm-256color", "LANG=C.UTF-8",
                           std::string("PATH=") + std::getenv("PATH")};
    program.ErrorPath = errors;
    return terminal.Start(program);
}

// Waits for the program's end; -1 when it has not ended in a minute (then
// it is killed) or did not exit by itself.
int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (!EndsWithin(pid, 60000, status)) {
        kill(pid, SIGKILL);
        WaitForExit(pid);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(TerminalHangup, ATerminalThatGoesAwayEndsTheProgramAsSighupDoes) {
    std::string dir = TempDir();
    std::string target = dir + "/target.img";
    WriteFileBytes(target, PatternBytes(4 * 512));
    for (bool hangUp : {false, true}) {
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.Open(25, 80));
        std::string errors = dir + "/stderr";
        pid_t pid = StartProgram(terminal, target, errors);
        ASSERT_GT(pid, 0);
        // The program has taken the screen and shown the target.
        std::string shown;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shown.find("\033[?1049h") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            shown += terminal.Received();
        shown += terminal.Received();
        EXPECT_NE(shown.find("\033[?1049h"), std::string::npos) << "the screen was not taken";
        if (hangUp) {
            terminal.HangUp();
        } else {
            kill(pid, SIGHUP);
        }
        EXPECT_EQ(ExitCodeOf(pid), 128 + SIGHUP) << (hangUp ? "hang-up" : "SIGHUP");
        EXPECT_EQ(ReadFileBytes(errors), "");
    }
}
