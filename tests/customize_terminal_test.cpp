// The customisation as a user meets it in a real terminal (tmux): "/I" on
// a copy of the program, a colour and the hex switch changed and saved,
// and the copy started again on a file showing them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "custom_fixture.h"
#include "harness.h"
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
    // Each key on its own, after the program has taken the one before (an
    // Esc followed at once by a key would read as an Alt key).
    void Send(std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            Session.Key(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    void Command(const std::string& line) {
        Session.Type(line);
        Send({"Enter"});
    }
    bool PaneShows(const std::string& text) { return Session.WaitFor(text); }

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
    Send({"Down", "y", "Down", "Enter"});
    ASSERT_TRUE(PaneShows("Pick a Color")) << Pane();
    Send({"Down", "Down", "Down"});
    for (int i = 0; i < 15; ++i)
        Send({"Left"});
    Send({"Enter", "Escape"});
    ASSERT_TRUE(PaneShows("Choose One:")) << Pane();
    Send({"s"});
    ASSERT_TRUE(Session.WaitUntil([&] { return ReadFileBytes(copy) != before; }));
    ASSERT_TRUE(PaneShows("e2e$ ./vantor /I\ne2e$")) << Pane();

    const std::string after = ReadFileBytes(copy);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(DifferingOffsets(before, after).size(), 2u);
    EXPECT_EQ(std::system(("'" + copy + "' --version >/dev/null 2>&1").c_str()), 0);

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
    Send({"Escape"});
    ASSERT_TRUE(PaneShows("Interruption!")) << Pane();
    Send({"y"});
    EXPECT_TRUE(PaneShows("e2e$ ./vantor disk.bin\ne2e$")) << Pane();
}

} // namespace
