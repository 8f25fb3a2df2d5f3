// The real program on terminals unlike a colour xterm: types it must refuse,
// a terminal without an alternate screen, a locale without UTF-8 and a
// terminal without colours, each read back from tmux.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "tmux_session.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The pane's text without its blank lines and trailing blanks.
std::string Printed(const std::string& pane) {
    std::string printed;
    for (std::string line : Lines(pane)) {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) printed += line + "\n";
    }
    return printed;
}

class TerminalTypes : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
        // "NEEDLE" at offset 100 of sector 0 (grid row 7, columns 15-26 and 60-65).
        std::string bytes = PatternBytes(20 * 512, 4);
        bytes.replace(100, 6, "NEEDLE");
        Target = Session.Directory() + "/disk.bin";
        WriteFileBytes(Target, bytes);
    }

    void Start(const std::vector<std::string>& argv, const std::string& term,
               const std::vector<std::string>& environment = {}) {
        TmuxOptions options;
        options.Term = term;
        options.Environment = environment;
        ASSERT_TRUE(Session.Start(argv, options));
    }

    void StartOnTarget(const std::string& term, const std::vector<std::string>& environment = {}) {
        Start({VANTOR_BINARY, Target}, term, environment);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Session.WaitFor("Sector:     0 of    19")) << Session.Screen();
    }

    void Quit() {
        Session.Key("Escape");
        ASSERT_TRUE(Session.WaitFor("Quit Vantor?")) << Session.Screen();
        Session.Type("y");
        ASSERT_EQ(Session.WaitForExit(), 0) << Session.Screen();
    }

    TmuxSession Session;
    std::string Target;
};

// A type without cursor addressing is refused as an unknown one is: one
// line on standard error naming it (control bytes escaped, so that the
// name cannot act on the terminal), exit code 1, nothing else on the
// screen, the line written before the program still there.
TEST_F(TerminalTypes, TypesThatCannotShowTheScreenAreRefusedWithTheirNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"dumb", "vantor: cannot use the terminal type \"dumb\": it cannot place the cursor"},
        {"x\x1b[2Jy", "vantor: cannot use the terminal type \"x\\x1b[2Jy\""},
    };
    for (const auto& [term, message] : cases) {
        TmuxSession session;
        TmuxOptions options;
        options.Term = term;
        ASSERT_TRUE(session.Start(
            {"sh", "-c", "echo before-the-program; exec \"$0\" \"$1\"", VANTOR_BINARY, Target},
            options));
        EXPECT_EQ(session.WaitForExit(), 1) << session.Screen();
        EXPECT_EQ(Printed(session.Screen()), "before-the-program\n" + message + "\n")
            << session.Screen();
        EXPECT_EQ(session.PaneFormat("#{alternate_on}"), "0");
    }
}

} // namespace
