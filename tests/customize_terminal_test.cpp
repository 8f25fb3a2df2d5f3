// The customisation as a user meets it in a real terminal (tmux): "/I" on
// a copy of the program, a colour and the hex switch changed and saved,
// and the copy started again on a file showing them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "custom_fixture.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

class CustomizeInTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantor-custom-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        Socket = "vantor-custom-" + fs::path(Dir).filename().string();
    }
    void TearDown() override {
        Tmux("kill-server");
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }

    // Runs a tmux command on this test's own server; its output.
    std::string Tmux(const std::string& arguments) {
        std::string command = "tmux -L " + Socket + " -f /dev/null " + arguments + " 2>/dev/null";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t got;
            while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, got);
            pclose(pipe);
        }
        return output;
    }
    std::string Pane(bool withColours = false) {
        return Tmux(std::string("capture-pane -p ") + (withColours ? "-e " : "") + "-t e2e");
    }
    // Each key on its own, after the program has taken the one before (an
    // Esc followed at once by a key would read as an Alt key).
    void Send(std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            Tmux(std::string("send-keys -t e2e ") + key);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    // Polls until the condition holds or ten seconds have passed.
    static bool Eventually(const std::function<bool()>& condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool PaneShows(const std::string& text) {
        return Eventually([&] { return Pane().find(text) != std::string::npos; });
    }

    std::string Dir, Socket;
};

TEST_F(CustomizeInTerminal, SavedColourAndHexSwitchShowOnTheNextStart) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    std::string copy = CopyOfProgram(Dir);
    const std::string before = ReadFileBytes(copy);
    WriteFileBytes(Dir + "/disk.bin", PatternBytes(5000));
    Tmux("new-session -d -x 80 -y 25 -s e2e -c " + Dir + " \"env PS1='e2e$ ' sh\"");
    ASSERT_TRUE(PaneShows("e2e$")) << Pane();

    Send({"'./vantor /I'", "Enter"});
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
    ASSERT_TRUE(Eventually([&] { return ReadFileBytes(copy) != before; }));
    ASSERT_TRUE(PaneShows("e2e$ ./vantor /I\ne2e$")) << Pane();

    const std::string after = ReadFileBytes(copy);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(DifferingOffsets(before, after).size(), 2u);
    EXPECT_EQ(std::system(("'" + copy + "' --version >/dev/null 2>&1").c_str()), 0);

    // The copy, started again, shows the sector numbers and the offsets in
    // hexadecimal, and the file name in black on light grey.
    Send({"'./vantor disk.bin'", "Enter"});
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
