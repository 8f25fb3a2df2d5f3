// The customisation as a user meets it in a real terminal (tmux): "/I" on
// a copy of the program, a colour and the hex switch changed and saved,
// and the copy started again on a file showing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "custom_fixture.h"
#include "harness.h"
#include "process.h"
#include "tmux_session.h"

namespace {

// A shell in a tmux session of its own, in the session's directory, where
// the test types its commands as a user would.
class CustomizeInTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxSession::Available()) GTEST_SKIP() << "no tmux";
        Dir = Session.Directory();
    }
    std::string Pane(bool withColours = false) {
        return withColours ? Session.ScreenWithAttributes() : Session.Screen();
    }
    // Presses the key and waits until the screen shows what it did, so
    // that the next key comes after the program has taken this one (an Esc
    // followed at once by a key would read as an Alt key).
    void PressUntil(const char* key, const std::function<bool()>& done) {
        Session.Key(key);
        EXPECT_TRUE(Session.WaitUntil(done)) << key << " did not show:\n" << Pane();
    }
    void PressFor(const char* key, const std::string& text) {
        PressUntil(key, [&] { return Session.Shows(text); });
    }
    void Command(const std::string& line) {
        Session.Type(line);
        Session.Key("Enter");
    }
    bool PaneShows(const std::string& text) { return Session.WaitFor(text); }

    // Where the colour picker's cursor stands: the screen row of its mark
    // at the left ("→") and the screen column of its mark below ("↑");
    // -1 for a mark not shown.
    std::pair<int, int> PickerCursor() {
        std::pair<int, int> at{-1, -1};
        std::istringstream lines(Pane());
        int row = 0;
        for (std::string line; std::getline(lines, line); ++row) {
            if (line.find("\u2192") != std::string::npos) at.first = row;
            size_t up = line.find("\u2191");
            if (up == std::string::npos) continue;
            // Columns count characters, not bytes.
            at.second = 0;
            for (size_t i = 0; i < up; ++i)
                at.second += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        }
        return at;
    }

    TmuxSession Session;
    std::string Dir;
};

TEST_F(CustomizeInTerminal, SavedColourAndHexSwitchShowOnTheNextStart) {
    std::string copy = CopyOfProgram(Dir);
    const std::string before = ReadFileBytes(copy);
    WriteFileBytes(Dir + "/disk.bin", PatternBytes(5000));
    TmuxOptions options;
    options.Directory = Dir;
    options.Environment = {"PS1=e2e$ "};
    ASSERT_TRUE(Session.Start({"sh"}, options));
    ASSERT_TRUE(PaneShows("e2e$")) << Pane();

    Command("./vantor /I");
    ASSERT_TRUE(PaneShows("Customization for Vantor 6.6")) << Pane();
    // Hex on; slot 1 from 4Fh to 70h in the picker.
    PressFor("Down", "\u2550\u25BA Display Values in Hex?      No");
    PressFor("y", "\u2550\u25BA Display Values in Hex?      Yes");
    PressFor("Down", "\u2550\u25BA Filename Display");
    PressFor("Enter", "Pick a Color");
    const std::pair<int, int> start = PickerCursor();
    ASSERT_GE(start.first, 0) << Pane();
    ASSERT_GE(start.second, 0) << Pane();
    for (int i = 1; i <= 3; ++i)
        PressUntil("Down", [&] { return PickerCursor().first == start.first + i; });
    for (int i = 1; i <= 15; ++i)
        PressUntil("Left", [&] { return PickerCursor().second == start.second - i; });
    PressUntil("Enter", [&] { return !Session.Shows("Pick a Color"); });
    PressFor("Escape", "Choose One:");
    Session.Key("s");
    ASSERT_TRUE(Session.WaitUntil([&] { return ReadFileBytes(copy) != before; }));
    ASSERT_TRUE(PaneShows("e2e$ ./vantor /I\ne2e$")) << Pane();

    const std::string after = ReadFileBytes(copy);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(DifferingOffsets(before, after).size(), 2u);
    EXPECT_EQ(RunProcess({copy, "--version"}).Status, 0);

    // The copy, started again, shows the sector numbers and the offsets in
    // hexadecimal, and the file name in black on light grey.
    Command("./vantor disk.bin");
    ASSERT_TRUE(PaneShows("Sector:  0000 of  0009")) << Pane();
    EXPECT_NE(Pane().find("018\xC2\xB7"), std::string::npos) << "offset 24 as 018";
    std::string coloured = Pane(true);
    size_t name = coloured.find("disk.bin");
    ASSERT_NE(name, std::string::npos);
    // The last colours set before the name: black on light grey (CGA 70h).
    size_t lineStart = coloured.rfind('\n', name) + 1;
    std::string lead = coloured.substr(lineStart, name - lineStart);
    EXPECT_NE(lead.find("48;5;248m"), std::string::npos) << lead;
    PressFor("Escape", "Interruption!");
    Session.Key("y");
    EXPECT_TRUE(PaneShows("e2e$ ./vantor disk.bin\ne2e$")) << Pane();
}

} // namespace
