// Read mode in a real terminal, as a new user runs it: a file, an image
// beyond 32 MiB and a drive letter, each opened, moved through and quit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "process.h"
#include "tmux_session.h"

namespace {

// One program run in a tmux session of its own, 80 x 25.
struct TmuxRun {
    TmuxSession Session;

    bool PaneShows(const std::string& text) { return Session.Shows(text); }
    std::string Pane() { return Session.Screen(); }
    bool Start(const std::vector<std::string>& arguments,
               std::vector<std::string> environment = {}) {
        std::vector<std::string> argv{VANTOR_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        TmuxOptions options;
        options.Environment = std::move(environment);
        return Session.Start(argv, options) && Session.WaitFor("Sector:");
    }
};

// The common part of each run: move, quit through the question, and find
// the terminal given back. Each key waits for what the one before it drew,
// so that Esc and the next key never read as Alt+key.
void MoveAndQuit(TmuxRun& run, const std::string& last) {
    TmuxSession& s = run.Session;
    EXPECT_TRUE(run.PaneShows("Sector:     0 of " + last)) << run.Pane();
    EXPECT_TRUE(run.PaneShows("Mode: Read (TOF)")) << run.Pane();
    s.Key("NPage");
    EXPECT_TRUE(s.WaitFor("Sector:     1 of " + last)) << run.Pane();
    s.Key("End");
    EXPECT_TRUE(s.WaitFor("(EOF)")) << run.Pane();
    s.Key("Escape");
    EXPECT_TRUE(s.WaitFor("Quit Vantor?")) << run.Pane();
    s.Key("n");
    EXPECT_TRUE(s.WaitForGone("Quit Vantor?")) << run.Pane();
    s.Key("Escape");
    EXPECT_TRUE(s.WaitFor("Quit Vantor?")) << run.Pane();
    s.Key("y");
    EXPECT_EQ(s.WaitForExit(), 0) << run.Pane();
    EXPECT_FALSE(run.PaneShows("Sector:")) << "the screen was not given back:\n" << run.Pane();
}

} // namespace

TEST(ReadModeTerminal, FileOpensMovesAndQuits) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    std::string path = TempDir() + "/notes.bin";
    WriteFileBytes(path, PatternBytes(1500) + "Hello");
    TmuxRun run;
    ASSERT_TRUE(run.Start({path})) << run.Pane();
    EXPECT_TRUE(run.PaneShows("notes.bin")) << run.Pane();
    EXPECT_TRUE(run.PaneShows("F1:Save F2:Write F3:Edit")) << run.Pane();
    MoveAndQuit(run, "    2");
}

TEST(ReadModeTerminal, ImageBeyond32MiB) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    std::string path = TempDir() + "/big.img";
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, 48ull << 20); // 98,304 sectors
    TmuxRun run;
    ASSERT_TRUE(run.Start({path})) << run.Pane();
    MoveAndQuit(run, "98303");
}

TEST(ReadModeTerminal, DriveLetterMappedByTheMtoolsConfiguration) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    std::string dir = TempDir();
    std::string image = dir + "/floppy.img";
    std::string made = CommandOutput("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C " + image +
                                     " 1440 >/dev/null 2>&1 && echo made");
    if (made.find("made") == std::string::npos) GTEST_SKIP() << "mkfs.fat is not installed";
    std::string config = dir + "/mtoolsrc";
    WriteFileBytes(config, "drive a: file=\"" + image + "\"\n");
    TmuxRun run;
    ASSERT_TRUE(run.Start({"a:"}, {"MTOOLSRC=" + config})) << run.Pane();
    EXPECT_TRUE(run.PaneShows("A: ")) << run.Pane();
    MoveAndQuit(run, " 2879");
}

// A name typed at the target prompt as the terminal sends it: a path of 60
// characters with an e acute, which the 35-column field scrolls (its left
// mark showing), opens that very file, and row 2 shows the e acute as the
// terminal shows it.
TEST(ReadModeTerminal, ATypedUtf8PathLongerThanTheFieldOpens) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    std::string dir = TempDir() + "/typed-names";
    std::filesystem::create_directories(dir);
    const std::string name = "caf\xC3\xA9.bin";
    std::string path = dir + "/" + std::string(50 - dir.size(), 'n') + "/" + name;
    std::filesystem::create_directories(path.substr(0, path.rfind('/')));
    ASSERT_EQ(path.size(), 61u); // 60 characters: the e acute takes two bytes
    WriteFileBytes(path, PatternBytes(1024));
    TmuxRun run;
    TmuxOptions options;
    options.Environment = {"LC_ALL=C.UTF-8"};
    ASSERT_TRUE(run.Session.Start({VANTOR_BINARY}, options));
    ASSERT_TRUE(run.Session.WaitFor("Enter file/disk")) << run.Pane();
    run.Session.Type(path);
    EXPECT_TRUE(run.Session.WaitFor(name)) << run.Pane();
    EXPECT_TRUE(run.PaneShows("\u25C4")) << run.Pane(); // the left mark
    run.Session.Key("Enter");
    ASSERT_TRUE(run.Session.WaitFor("Sector:")) << run.Pane();
    EXPECT_TRUE(run.PaneShows("\u2593  " + name + "  ")) << run.Pane();
    run.Session.Key("Escape");
    ASSERT_TRUE(run.Session.WaitFor("Quit Vantor?")) << run.Pane();
    run.Session.Key("y");
    EXPECT_EQ(run.Session.WaitForExit(), 0) << run.Pane();
}
