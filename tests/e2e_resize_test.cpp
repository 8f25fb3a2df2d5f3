// Resizing the real terminal under the running program: a window open,
// the terminal made larger, then too small for the screen, then 80 x 25
// again. The program's state must be untouched and each size drawn right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tmux_session.h"

namespace {

// The 80 x 25 screen cut out of a larger pane at (top, left), as the pane
// text of an 80 x 25 terminal would be (trailing blanks dropped).
std::string Region(const std::string& pane, int top, int left) {
    std::vector<std::string> lines = PaneLines(pane);
    std::string region;
    for (int row = top; row < top + 25; ++row) {
        std::string line = row < static_cast<int>(lines.size()) ? lines[row] : "";
        // Columns count characters, not bytes (the frame is UTF-8).
        size_t at = 0;
        for (int column = 0; column < left && at < line.size(); ++column) {
            ++at;
            while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
                ++at;
        }
        line = line.substr(at);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        region += line + "\n";
    }
    return region;
}

std::string Trimmed(const std::string& pane) {
    return Region(pane, 0, 0);
}

class ResizeInTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
        WriteFileBytes(Session.Directory() + "/data.bin", PatternBytes(20 * 512, 4));
    }
    void Start(int width, int height, std::vector<std::string> environment = {}) {
        TmuxOptions options;
        options.Directory = Session.Directory();
        options.Width = width;
        options.Height = height;
        options.Environment = std::move(environment);
        ASSERT_TRUE(Session.Start({VANTOR_BINARY, "data.bin"}, options));
    }
    TmuxSession Session;
};

TEST_F(ResizeInTerminal, OpenWindowSurvivesLargerAndTooSmallTerminals) {
    Start(80, 25);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Session.WaitFor("Sector:     0 of    19")) << Session.Screen();
    Session.Key("NPage");
    ASSERT_TRUE(Session.WaitFor("Sector:     1 of    19")) << Session.Screen();
    ASSERT_TRUE(Session.WaitForQuiet());
    const std::string readLook = Session.LookOfScreen();

    Session.Key("F4");
    ASSERT_TRUE(Session.WaitFor("Sector number to seek:")) << Session.Screen();
    Session.Type("12");
    ASSERT_TRUE(Session.WaitFor("seek: 12")) << Session.Screen();
    ASSERT_TRUE(Session.WaitForQuiet());
    const std::string windowLook = Session.LookOfScreen();
    const std::string windowText = Trimmed(Session.Screen());

    // Larger: the same screen, centred.
    Session.Resize(100, 31);
    EXPECT_TRUE(Session.WaitUntil([&] { return Region(Session.Screen(), 3, 10) == windowText; }))
        << "not the window's screen centred in 100 x 31:\n"
        << Session.Screen();

    // 80 x 24: the same screen without its first row.
    Session.Resize(80, 24);
    const std::string withoutTitle = windowText.substr(windowText.find('\n') + 1);
    EXPECT_TRUE(Session.WaitUntil([&] {
        std::string shown = Trimmed(Session.Screen());
        return shown.substr(0, withoutTitle.size()) == withoutTitle;
    })) << "not the window's screen less its first row in 80 x 24:\n"
        << Session.Screen();

    // Too small: the notice alone.
    Session.Resize(70, 20);
    EXPECT_TRUE(Session.WaitFor("Please make the terminal at least 80 x 24 (it is 70 x 20)."))
        << Session.Screen();
    EXPECT_FALSE(Session.Shows("Sector")) << Session.Screen();

    // 80 x 25 again: the window as it was, with what was typed into it.
    Session.Resize(80, 25);
    EXPECT_TRUE(Session.WaitUntil([&] { return Session.LookOfScreen() == windowLook; }))
        << "the window did not come back as it was:\n"
        << Session.Screen();
    // Esc closes it onto the read-mode screen as it was before.
    Session.Key("Escape");
    EXPECT_TRUE(Session.WaitUntil([&] { return Session.LookOfScreen() == readLook; }))
        << "the read-mode screen is not as it was:\n"
        << Session.Screen();

    // And the program goes on.
    Session.Key("F4");
    ASSERT_TRUE(Session.WaitFor("Sector number to seek:")) << Session.Screen();
    Session.Key("C-e");
    Session.Type("12");
    Session.Key("Enter");
    EXPECT_TRUE(Session.WaitFor("Sector:    12 of    19")) << Session.Screen();
    Session.Key("Escape");
    ASSERT_TRUE(Session.WaitFor("Quit Vantor?")) << Session.Screen();
    Session.Type("y");
    EXPECT_EQ(Session.WaitForExit(), 0);
}

TEST_F(ResizeInTerminal, StartedTooSmallShowsTheScreenOnceLargeEnough) {
    Start(79, 25);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Session.WaitFor("at least 80 x 24 (it is 79 x 25)")) << Session.Screen();
    Session.Resize(80, 25);
    EXPECT_TRUE(Session.WaitFor("Sector:     0 of    19")) << Session.Screen();
    EXPECT_TRUE(Session.Shows("F1:Save F2:Write F3:Edit")) << Session.Screen();
    EXPECT_FALSE(Session.Shows("at least 80 x 24")) << Session.Screen();
    Session.Key("Escape");
    ASSERT_TRUE(Session.WaitFor("Quit Vantor?")) << Session.Screen();
    Session.Type("y");
    EXPECT_EQ(Session.WaitForExit(), 0);
}

// The notice fits whatever size it is shown on: wrapped at its spaces,
// shortened where even that does not fit, and the program is unharmed.
TEST_F(ResizeInTerminal, TheNoticeFitsTerminalsOfEverySmallSize) {
    Start(80, 25);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Session.WaitFor("Sector:     0 of    19")) << Session.Screen();
    struct Case {
        int Width, Height;
        const char* Notice; // the pane's lines joined by spaces
    } cases[] = {
        {50, 20, "Please make the terminal at least 80 x 24 (it is 50 x 20). Esc or Ctrl-C quits."},
        {20, 5, "Please make the terminal at least 80 x 24 (it is 20 x 5). Esc or Ctrl-C quits."},
        {30, 2, "At least 80 x 24, please. Esc or Ctrl-C quits."},
        {14, 2, "At least 80 x 24. Esc quits."},
        {1, 1, "8"},
    };
    for (const Case& c : cases) {
        Session.Resize(c.Width, c.Height);
        auto joined = [&] {
            std::string text;
            for (std::string line : PaneLines(Session.Screen())) {
                while (!line.empty() && line.back() == ' ')
                    line.pop_back();
                if (!line.empty()) text += (text.empty() ? "" : " ") + line;
            }
            return text;
        };
        EXPECT_TRUE(Session.WaitUntil([&] { return joined() == c.Notice; }))
            << c.Width << " x " << c.Height << ":\n"
            << Session.Screen();
    }
    Session.Resize(80, 25);
    EXPECT_TRUE(Session.WaitFor("Sector:     0 of    19")) << Session.Screen();
    Session.Key("Escape");
    ASSERT_TRUE(Session.WaitFor("Quit Vantor?")) << Session.Screen();
    Session.Type("y");
    EXPECT_EQ(Session.WaitForExit(), 0);
}

// The program on data.bin in a session of its own, width x height.
bool StartOn(TmuxSession& session, int width, int height,
             std::vector<std::string> environment = {}) {
    WriteFileBytes(session.Directory() + "/data.bin", PatternBytes(20 * 512, 4));
    TmuxOptions options;
    options.Directory = session.Directory();
    options.Width = width;
    options.Height = height;
    options.Environment = std::move(environment);
    return session.Start({VANTOR_BINARY, "data.bin"}, options);
}

// At 80 x 24 the screen is shown without its first row (the frame's top
// line and title): row 2 is the first line, the key bar the last. Through
// this back end's own output and through ncurses (NO_COLOR).
TEST(SmallTerminal, EightyByTwentyFourShowsEveryRowButTheTitle) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    for (const char* how : {"colour", "NO_COLOR=1"}) {
        TmuxSession session;
        std::vector<std::string> environment;
        if (std::string(how) != "colour") environment.push_back(how);
        ASSERT_TRUE(StartOn(session, 80, 24, environment));
        ASSERT_TRUE(session.WaitFor("Sector:     0 of    19")) << how << "\n" << session.Screen();
        ASSERT_TRUE(session.WaitForQuiet());
        std::vector<std::string> lines = PaneLines(session.Screen());
        ASSERT_EQ(lines.size(), 24u) << how;
        EXPECT_NE(lines[0].find("data.bin"), std::string::npos) << how << "\n" << session.Screen();
        EXPECT_NE(lines[0].find("Sector:     0 of    19"), std::string::npos) << how;
        EXPECT_NE(lines[23].find("F1:Save F2:Write F3:Edit"), std::string::npos)
            << how << "\n"
            << session.Screen();
        // The program runs as on 25 lines.
        session.Key("NPage");
        EXPECT_TRUE(session.WaitFor("Sector:     1 of    19")) << how << "\n" << session.Screen();
        session.Key("Escape");
        ASSERT_TRUE(session.WaitFor("Quit Vantor?")) << how << "\n" << session.Screen();
        session.Type("y");
        EXPECT_EQ(session.WaitForExit(), 0) << how;
    }
}

// Smaller than 80 x 24 the notice says that Esc or Ctrl-C quits, and they
// do: exit status 1, the terminal given back.
TEST(SmallTerminal, EscOrCtrlCOnTheNoticeQuits) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    for (const char* key : {"Escape", "C-c"}) {
        TmuxSession session;
        ASSERT_TRUE(StartOn(session, 80, 23));
        ASSERT_TRUE(session.WaitFor("Esc or Ctrl-C quits.")) << key << "\n" << session.Screen();
        session.Type("x");
        session.Key(key);
        EXPECT_EQ(session.WaitForExit(), 1) << key << "\n" << session.Screen();
        EXPECT_EQ(session.PaneFormat("#{alternate_on}"), "0") << key;
    }
}

} // namespace
