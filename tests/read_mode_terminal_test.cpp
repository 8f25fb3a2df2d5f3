// Read mode in a real terminal, as a new user runs it: a file, an image
// beyond 32 MiB and a drive letter, each opened, moved through and quit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "harness.h"

namespace {

std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

bool Eventually(const std::function<bool()>& condition, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One program run in a tmux server of its own, 80 x 25; the shell that
// starts it writes its exit code to a file.
struct TmuxRun {
    std::string Dir, Socket;

    std::string Tmux(const std::string& arguments) {
        return Output("tmux -L " + Socket + " -f /dev/null " + arguments + " 2>/dev/null");
    }
    std::string Pane() { return Tmux("capture-pane -p -t read"); }
    bool PaneShows(const std::string& text) { return Pane().find(text) != std::string::npos; }
    void Press(const std::string& key) {
        Tmux("send-keys -t read " + key);
        // Esc and the next key apart, so that they do not read as Alt+key.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::string ExitFile() { return Dir + "/exit"; }
    std::string ExitCode() {
        std::ifstream in(ExitFile());
        std::string code;
        in >> code;
        return code;
    }

    bool Start(const std::string& arguments, const std::string& environment = "") {
        Dir = TempDir();
        Socket = "vantor-read-" + std::to_string(getpid()) + "-" +
                 std::filesystem::path(Dir).filename().string();
        std::string command = "env TERM=xterm-256color " + environment + " " + VANTOR_BINARY + " " +
                              arguments + "; echo $? > " + ExitFile() + "; sleep 30";
        Tmux("new-session -d -x 80 -y 25 -s read '" + command + "'");
        return Eventually([&] { return PaneShows("Sector:"); });
    }
    ~TmuxRun() {
        if (!Socket.empty()) Tmux("kill-server");
    }
};

bool HaveTmux() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// The common part of each run: move, quit through the question, and find
// the terminal given back.
void MoveAndQuit(TmuxRun& run, const std::string& last) {
    EXPECT_TRUE(run.PaneShows("Sector:     0 of " + last)) << run.Pane();
    EXPECT_TRUE(run.PaneShows("Mode: Read (TOF)")) << run.Pane();
    run.Press("NPage");
    EXPECT_TRUE(Eventually([&] { return run.PaneShows("Sector:     1 of " + last); }))
        << run.Pane();
    run.Press("End");
    EXPECT_TRUE(Eventually([&] { return run.PaneShows("(EOF)"); })) << run.Pane();
    run.Press("Escape");
    EXPECT_TRUE(Eventually([&] { return run.PaneShows("Quit Vantor?"); })) << run.Pane();
    run.Press("n");
    EXPECT_TRUE(Eventually([&] { return !run.PaneShows("Quit Vantor?"); })) << run.Pane();
    run.Press("Escape");
    EXPECT_TRUE(Eventually([&] { return run.PaneShows("Quit Vantor?"); })) << run.Pane();
    run.Press("y");
    EXPECT_TRUE(Eventually([&] { return !run.ExitCode().empty(); })) << run.Pane();
    EXPECT_EQ(run.ExitCode(), "0");
    EXPECT_FALSE(run.PaneShows("Sector:")) << "the screen was not given back:\n" << run.Pane();
}

} // namespace

TEST(ReadModeTerminal, FileOpensMovesAndQuits) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    std::string path = TempDir() + "/notes.bin";
    WriteFileBytes(path, PatternBytes(1500) + "Hello");
    TmuxRun run;
    ASSERT_TRUE(run.Start(path)) << run.Pane();
    EXPECT_TRUE(run.PaneShows("notes.bin")) << run.Pane();
    EXPECT_TRUE(run.PaneShows("F1:Save F2:Write F3:Edit")) << run.Pane();
    MoveAndQuit(run, "    2");
}

TEST(ReadModeTerminal, ImageBeyond32MiB) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    std::string path = TempDir() + "/big.img";
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, 48ull << 20); // 98,304 sectors
    TmuxRun run;
    ASSERT_TRUE(run.Start(path)) << run.Pane();
    MoveAndQuit(run, "98303");
}

TEST(ReadModeTerminal, DriveLetterMappedByTheMtoolsConfiguration) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    std::string dir = TempDir();
    std::string image = dir + "/floppy.img";
    std::string made = Output("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C " + image +
                              " 1440 >/dev/null 2>&1 && echo made");
    if (made.find("made") == std::string::npos) GTEST_SKIP() << "mkfs.fat is not installed";
    std::string config = dir + "/mtoolsrc";
    WriteFileBytes(config, "drive a: file=\"" + image + "\"\n");
    TmuxRun run;
    ASSERT_TRUE(run.Start("a:", "MTOOLSRC=" + config)) << run.Pane();
    EXPECT_TRUE(run.PaneShows("A: ")) << run.Pane();
    MoveAndQuit(run, " 2879");
}
