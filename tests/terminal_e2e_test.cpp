// The real program in a real terminal: the options that print and exit,
// and a run in tmux that must give the terminal back as it found it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "process.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

class TerminalEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override { Dir = TempDir(); }

    // The program run to its end, standard input from /dev/null.
    ProcessResult Vantor(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{VANTOR_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProcess(argv);
    }

    // A plain shell in a 100 x 30 window of this test's own tmux server;
    // false when tmux is missing.
    bool StartTmux() {
        if (!TmuxSession::Available()) return false;
        TmuxOptions options;
        options.Width = 100;
        options.Height = 30;
        options.Environment = {"PS1=e2e$ "};
        EXPECT_TRUE(Session.Start({"sh"}, options));
        EXPECT_TRUE(Session.WaitFor("e2e$")) << Pane();
        return true;
    }

    std::string Pane() { return Session.Screen(); }

    // Starts the program at the shell prompt; its pid is written to a file
    // and the shell reports its exit code after it.
    void TypeProgramCommand() {
        std::string command = "sh -c 'echo $$ > " + Dir + "/pid && exec env TERM=xterm-256color " +
                              VANTOR_BINARY + "'; echo vantor-exit=$?";
        Session.Type(command);
        Session.Key("Enter");
        ASSERT_TRUE(Session.WaitUntil([&] { return Session.PaneFormat("#{alternate_on}") == "1"; }))
            << "the program did not take the screen:\n"
            << Pane();
        ASSERT_TRUE(Session.WaitUntil([&] { return !ReadFileBytes(Dir + "/pid").empty(); }));
        ProgramPid = std::atoi(ReadFileBytes(Dir + "/pid").c_str());
        ASSERT_GT(ProgramPid, 0);
    }

    // The program has ended with the exit status and the shell is back as
    // it was.
    void ExpectTerminalGivenBack(int exitCode = 0) {
        const std::string exited = "vantor-exit=" + std::to_string(exitCode);
        // The typed command holds "vantor-exit=$?" itself: the shell's
        // report is the one with a digit after it.
        auto reported = [&] {
            std::string pane = Pane();
            for (size_t at = pane.find("vantor-exit="); at != std::string::npos;
                 at = pane.find("vantor-exit=", at + 1)) {
                if (at + 12 < pane.size() &&
                    std::isdigit(static_cast<unsigned char>(pane[at + 12])))
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(Session.WaitUntil(reported)) << "the program did not end:\n" << Pane();
        std::string pane = Pane();
        EXPECT_NE(pane.find(exited), std::string::npos) << pane;
        EXPECT_EQ(Session.PaneFormat("#{alternate_on}"), "0");
        EXPECT_EQ(Session.PaneFormat("#{cursor_flag}"), "1") << "the cursor is still hidden";
        // The shell's lines, the command and a new prompt after it, and
        // nothing of the program's screen.
        EXPECT_NE(pane.find("e2e$ sh -c"), std::string::npos) << pane;
        EXPECT_NE(pane.find(exited + "\ne2e$"), std::string::npos) << pane;
        EXPECT_EQ(pane.find("Vantor"), std::string::npos) << pane;
        EXPECT_TRUE(Session.WaitUntil([&] { return kill(ProgramPid, 0) != 0; })) << "still running";
    }

    TmuxSession Session;
    std::string Dir;
    pid_t ProgramPid = 0;
};

TEST_F(TerminalEndToEnd, HelpPrintsUsageAndExitsZero) {
    ProcessResult run = Vantor({"--help"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Out.find("Usage: vantor"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find('\033'), std::string::npos) << "the terminal was taken";
}

TEST_F(TerminalEndToEnd, VersionPrintsTheVersionAndExitsZero) {
    ProcessResult run = Vantor({"--version"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Out.find(VANTOR_VERSION), std::string::npos) << run.Out;
}

TEST_F(TerminalEndToEnd, UnknownOptionGivesUsageOnStandardErrorAndExitTwo) {
    ProcessResult run = Vantor({"--bogus"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("Usage: vantor"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
}

TEST_F(TerminalEndToEnd, QuittingAtTheTargetPromptGivesTheTerminalBack) {
    if (!StartTmux()) GTEST_SKIP() << "tmux is not installed";
    TypeProgramCommand();
    if (HasFatalFailure()) return;
    // Esc at the banner's target prompt ends the program.
    ASSERT_TRUE(Session.WaitFor("Enter file/disk")) << "no target prompt:\n" << Pane();
    Session.Key("Escape");
    ExpectTerminalGivenBack();
}

// A termination signal ends the program as quitting does, and its exit
// status names the signal, as a batch run's does. (SIGHUP: the hang-up
// test.)
TEST_F(TerminalEndToEnd, TerminationSignalGivesTheTerminalBackAndNamesTheSignal) {
    if (!StartTmux()) GTEST_SKIP() << "tmux is not installed";
    for (int signal : {SIGTERM, SIGINT}) {
        TypeProgramCommand();
        if (HasFatalFailure()) return;
        ASSERT_EQ(kill(ProgramPid, signal), 0);
        ExpectTerminalGivenBack(128 + signal);
        if (HasFatalFailure()) return;
        // A clean shell for the next run.
        fs::remove(Dir + "/pid");
        Session.Type("clear");
        Session.Key("Enter");
        ASSERT_TRUE(Session.WaitForGone("vantor-exit=")) << Pane();
    }
}

} // namespace
