// The real program on terminals unlike a colour xterm: types it must refuse,
// a terminal without an alternate screen, a locale without UTF-8 and a
// terminal without colours, each read back from tmux.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tmux_session.h"

namespace {

// The pane's text without its blank lines and trailing blanks.
std::string Printed(const std::string& pane) {
    std::string printed;
    for (std::string line : PaneLines(pane)) {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) printed += line + "\n";
    }
    return printed;
}

// The look of every cell (LookOfCapture's "c{...}"), by row and column
// counted from 1 as on the program's screen.
std::vector<std::vector<std::string>> CellLooks(const std::string& look) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : PaneLines(look)) {
        std::vector<std::string> cells;
        for (size_t at = 0; at < line.size();) {
            size_t end = line.find('}', line.find('{', at));
            if (end == std::string::npos) break;
            cells.push_back(line.substr(at, end + 1 - at));
            at = end + 1;
        }
        rows.push_back(cells);
    }
    return rows;
}

std::string LookAt(const std::vector<std::vector<std::string>>& looks, int row, int column) {
    if (row - 1 >= static_cast<int>(looks.size())) return "";
    const auto& cells = looks[static_cast<size_t>(row - 1)];
    return column - 1 < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(column - 1)]
                                                       : "";
}

// The same without the cell's character: how it is shown.
std::string AttributesAt(const std::vector<std::vector<std::string>>& looks, int row, int column) {
    std::string look = LookAt(looks, row, column);
    size_t brace = look.find('{');
    return brace == std::string::npos ? "" : look.substr(brace);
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
        {"x\x1b[2Jy", "vantor: cannot use the terminal type \"x\\e[2Jy\""},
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

// Without an alternate screen nothing of the program stays when it ends:
// the screen is cleared and the cursor stands top left.
TEST_F(TerminalTypes, TerminalsWithoutAnAlternateScreenAreClearedAtTheEnd) {
    for (const char* term : {"vt100", "linux"}) {
        TmuxSession session;
        TmuxOptions options;
        options.Term = term;
        ASSERT_TRUE(session.Start({VANTOR_BINARY, Target}, options));
        ASSERT_TRUE(session.WaitFor("Sector:     0 of    19")) << term << "\n" << session.Screen();
        session.Key("Escape");
        ASSERT_TRUE(session.WaitFor("Quit Vantor?")) << session.Screen();
        session.Type("y");
        ASSERT_EQ(session.WaitForExit(), 0) << session.Screen();
        EXPECT_EQ(Printed(session.Screen()), "") << term << "\n" << session.Screen();
        EXPECT_EQ(session.PaneFormat("#{cursor_x},#{cursor_y}"), "0,0") << term;
    }
}

// Without a UTF-8 locale the frame goes out in the terminal's line-drawing
// set (tmux marks those cells with SO and SI) and nothing but ASCII is sent.
TEST_F(TerminalTypes, LocaleWithoutUtf8DrawsTheFrameInTheLineDrawingSet) {
    StartOnTarget("xterm-256color", {"LC_ALL=C"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Session.WaitForQuiet());
    std::vector<std::string> rows = PaneLines(Session.Screen());
    ASSERT_GE(rows.size(), 25u);
    // Row 1: the corners and the line around the title; row 2: the sides
    // and the gauge's shade; row 25: the key bar in the bottom line.
    EXPECT_EQ(rows[0], "l" + std::string(31, 'q') + "[ Vantor 6.6 ]" + std::string(33, 'q') + "k");
    EXPECT_EQ(rows[1].substr(0, 2), "xa");
    EXPECT_EQ(rows[1].back(), 'x');
    EXPECT_EQ(rows[24].substr(0, 3), "mq ");
    EXPECT_EQ(rows[24].substr(78), "qj");
    for (const std::string& row : rows) {
        for (char c : row)
            ASSERT_LT(static_cast<unsigned char>(c), 0x80) << row;
    }
    EXPECT_NE(Session.ScreenWithAttributes().find("\x0elqqqq"), std::string::npos)
        << "the frame is not in the line-drawing set:\n"
        << Session.ScreenWithAttributes();
    Quit();
}

// A terminal without colours shows the monochrome attributes from the
// start: found bytes, changed bytes and the edit cursor each look unlike
// the plain cells of the grid.
TEST_F(TerminalTypes, NoColorShowsFoundAndChangedBytesAndTheEditCursor) {
    StartOnTarget("xterm-256color", {"NO_COLOR=1"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Session.WaitForQuiet());
    const auto before = CellLooks(Session.LookOfScreen());

    Session.Key("F8");
    ASSERT_TRUE(Session.WaitFor("Find Text String")) << Session.Screen();
    Session.Type("NEEDLE");
    Session.Key("Enter");
    ASSERT_TRUE(Session.WaitFor("Start at sector:")) << Session.Screen();
    Session.Key("Enter");
    ASSERT_TRUE(Session.WaitForGone("Start at sector:")) << Session.Screen();
    ASSERT_TRUE(Session.WaitForQuiet());
    const auto found = CellLooks(Session.LookOfScreen());
    // Bytes 100-105: both digits and the character of each differ from
    // what the same cell looked like before; byte 99 and 106 do not.
    for (int column : {15, 16, 17, 18, 25, 26, 60, 61, 62, 63, 64, 65})
        EXPECT_NE(LookAt(found, 7, column), LookAt(before, 7, column)) << "column " << column;
    for (int column : {13, 14, 27, 28, 59, 66})
        EXPECT_EQ(LookAt(found, 7, column), LookAt(before, 7, column)) << "column " << column;

    // Edit mode: "AB" changes byte 0 and moves the cursor to byte 1.
    Session.Key("F3");
    ASSERT_TRUE(Session.WaitFor("Mode: Edit")) << Session.Screen();
    Session.Type("AB");
    ASSERT_TRUE(Session.WaitFor("AB0B12")) << Session.Screen();
    ASSERT_TRUE(Session.WaitForQuiet());
    const auto edited = CellLooks(Session.LookOfScreen());
    // Byte 0 (changed) against byte 2, byte 1 (the cursor) against byte 3:
    // each pair had one look before.
    EXPECT_EQ(AttributesAt(before, 3, 7), AttributesAt(before, 3, 11));
    EXPECT_NE(AttributesAt(edited, 3, 7), AttributesAt(edited, 3, 11)) << "changed byte";
    EXPECT_NE(AttributesAt(edited, 3, 56), AttributesAt(edited, 3, 58)) << "its character";
    EXPECT_EQ(AttributesAt(before, 3, 9), AttributesAt(before, 3, 13));
    EXPECT_NE(AttributesAt(edited, 3, 9), AttributesAt(edited, 3, 13)) << "edit cursor";
    Session.Key("Escape");
    ASSERT_TRUE(Session.WaitFor("Mode: Read")) << Session.Screen();
    Quit();
}

} // namespace
