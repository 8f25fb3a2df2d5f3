// Faults from outside: a recovery file or a printer that takes nothing
// (/dev/full, a failing write), a target that may not be written, a sector
// that cannot be read, a target shortened while it is open, and a
// termination signal in the middle of a range copy. Each time the program
// says so in its own words and nothing is lost or written wrongly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos_fault_injection.h"
#include "read_mode_script.h"
#include "small_tmpfs.h"
#include "tmux_session.h"
#include "unprivileged.h"

namespace {

namespace fs = std::filesystem;
using KeyList = std::vector<KeyCode>;

std::string Sector(const std::string& bytes, int64_t n) {
    std::string s = bytes.substr(static_cast<size_t>(n) * 512, 512);
    s.resize(512, '\0');
    return s;
}

bool AnyRowShows(const std::vector<Screen>& screens, int row, const std::string& text) {
    for (const Screen& s : screens)
        if (ScreenText(s, row, 1, 80).find(text) != std::string::npos) return true;
    return false;
}

std::string HexByte(uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15]};
}

// The status line's sector numbers, spaces run together.
std::string SectorNumbers(const Screen& screen) {
    std::string text, row = ScreenText(screen, 2, 27, 32);
    for (char c : row)
        if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// How many times text came up on row (screens in a row showing it count
// once).
int Appearances(const std::vector<Screen>& screens, int row, const std::string& text) {
    int n = 0;
    bool before = false;
    for (const Screen& s : screens) {
        bool now = ScreenText(s, row, 1, 80).find(text) != std::string::npos;
        n += now && !before;
        before = now;
    }
    return n;
}

// Each test works in a fresh directory of its own, made the current one
// (recovery names are short), with no fault injected.
class Faults : public ::testing::Test {
  protected:
    Program P;

    void SetUp() override {
        Start = fs::current_path();
        Dir = TempDir();
        ASSERT_EQ(chdir(Dir.c_str()), 0);
        Bytes = PatternBytes(4 * 512, 9);
        WriteFileBytes("target.img", Bytes);
    }
    void TearDown() override {
        DosClearInjectedFaults();
        unsetenv("VANTOR_LPT1");
        EXPECT_EQ(chdir(Start.c_str()), 0);
    }
    std::string Start, Dir, Bytes;
};

TEST_F(Faults, DevFullIsRefusedAsRecoveryFileAndAGoodNameThenGetsEveryRecord) {
    ScriptResult run =
        RunScript(P, {"target.img"},
                  {{Join({{KeyF1}, Typed("/dev/full")}), nullptr}, // refused: the dialog again
                   {{KeyEsc}, nullptr},
                   {{KeyF2}, nullptr}, // no file open: the dialog, no write
                   {{KeyCtrlE, KeyEsc}, nullptr},
                   {Join({{KeyF1}, Typed("save")}), nullptr},
                   {{KeyF2}, nullptr},
                   {{}, nullptr}});
    // The refusal is the dialog shown again with the name in its field.
    EXPECT_EQ(ScreenText(run.Screens[1], 7, 7, 20), "Open a Recovery File");
    EXPECT_EQ(ScreenText(run.Screens[1], 9, 45, 9), "/dev/full");
    EXPECT_EQ(ScreenText(run.Screens[2], 2, 76, 3), "   ");
    EXPECT_EQ(ScreenText(run.Screens[3], 7, 7, 20), "Open a Recovery File");
    EXPECT_EQ(ScreenText(run.Screens[5], 2, 76, 3), "[S]");
    EXPECT_TRUE(AnyRowShows(run.PauseScreens, 12, "Sector #0 written to save"));
    EXPECT_EQ(ReadFileBytes("save"), Sector(Bytes, 0));
    EXPECT_EQ(ReadFileBytes("target.img"), Bytes);
}

TEST_F(Faults, AFailedRecoveryWriteIsReportedAndLeavesNoHoleInTheFile) {
    WriteFileBytes("save", "");
    DosInjectWriteFault("save", 512 + 10); // record 1 fails
    ScriptResult run = RunScript(
        P, {"target.img"},
        {{Join({{KeyF1}, Typed("save")}), nullptr},
         {{'o'}, nullptr},
         {{KeyF2}, nullptr},                                   // record 0: sector 0
         {{KeyPgDn, KeyF2}, nullptr},                          // record 1 fails
         {{KeyPgDn, KeyF2}, [] { DosClearInjectedFaults(); }}, // sector 2 into record 1
         // A range that meets the failing record stops there, reported once.
         {{KeyShiftF2, '0', KeyEnter, '3', KeyEnter}, [] { DosInjectWriteFault("save", 3 * 512); }},
         {{}, nullptr}});
    EXPECT_EQ(Appearances(run.PauseScreens, 12, "Error writing to Save file"), 2);
    // Records 0 and 1 from F2, then the range's sectors 0 until the failure
    // at record 3: whole records only, each a sector of the target.
    EXPECT_EQ(ReadFileBytes("save"), Sector(Bytes, 0) + Sector(Bytes, 2) + Sector(Bytes, 0));
    EXPECT_EQ(P.View.CurrentSector, 2);
    EXPECT_EQ(OpenWindowCount(P.Windows), 0);
    EXPECT_EQ(ReadFileBytes("target.img"), Bytes);
}

TEST_F(Faults, APrinterThatTakesNothingShowsProblemAndTheScreenComesBack) {
    setenv("VANTOR_LPT1", "/dev/full", 1);
    ScriptResult run = RunScript(P, {"target.img"},
                                 {{{KeyPgDn}, nullptr},
                                  {{KeyCtrlP, 'c'}, nullptr},
                                  {{' '}, nullptr},
                                  {{KeyCtrlP, 'f'}, nullptr},
                                  {{' '}, nullptr},
                                  {{}, nullptr}});
    for (size_t problem : {2u, 4u}) {
        EXPECT_NE(ScreenText(run.Screens[problem], 7, 1, 80).find("Problem!"), std::string::npos)
            << problem;
        EXPECT_NE(ScreenText(run.Screens[problem], 9, 1, 80).find("ERROR"), std::string::npos);
        // Afterwards the screen is what it was before printing.
        EXPECT_EQ(run.Screens[problem + 1], run.Screens[1]) << problem;
    }
    EXPECT_EQ(P.View.CurrentSector, 1);
    EXPECT_EQ(OpenWindowCount(P.Windows), 0);
    EXPECT_EQ(ReadFileBytes("target.img"), Bytes);
}

// A target that may not be written: a file without write permission for
// the user, or any file in a --read-only run. The edit stays on the screen
// after the refusal; the file is never touched.
TEST_F(Faults, AReadOnlyTargetRefusesTheWriteAndKeepsTheEdit) {
    struct Case {
        const char* Name;
        bool Unprivileged;
        std::vector<std::string> Options;
        int MessagesAtOpen;
    } cases[] = {
        {"no write permission", true, {}, 1},
        {"--read-only", false, {"--read-only"}, 0},
    };
    for (const Case& c : cases) {
        std::string dir = SharedDir();
        std::string target = dir + "/locked.img";
        WriteFileBytes(target, Bytes);
        chmod(target.c_str(), c.Unprivileged ? 0444 : 0644);
        auto check = [&]() -> int {
            std::vector<std::string> parameters = c.Options;
            parameters.push_back(target);
            ScriptResult run = RunScript(
                P, parameters,
                {{{KeyF3, '4', '2', KeyF4}, nullptr}, {{KeyEsc}, nullptr}, {{}, nullptr}});
            if (!P.Target.TargetReadOnly) return 1;
            int shown = Appearances(run.PauseScreens, 12, "This is a Read-Only file!");
            if (shown != c.MessagesAtOpen + 1) return 20 + shown;
            // Still in edit mode, the typed byte shown.
            if (ScreenText(run.Screens[1], 3, 7, 2) != "42") return 3;
            if (ScreenText(run.Screens[1], 2, 64, 6) != " Edit ") return 4;
            // Esc reads the sector again: the bytes of the file.
            if (P.View.SectorBuffer[0] != static_cast<uint8_t>(Bytes[0])) return 5;
            return 0;
        };
        int failed = c.Unprivileged ? AsUnprivilegedUser(check) : check();
        EXPECT_EQ(failed, 0) << c.Name;
        EXPECT_EQ(ReadFileBytes(target), Bytes) << c.Name;
        fs::remove_all(dir);
    }
}

TEST_F(Faults, AnUnreadableSectorShowsReadErrorAndIsCopiedAsItsClearedBuffer) {
    DosInjectReadFault("target.img", 2 * 512 + 100);
    ScriptResult run = RunScript(
        P, {"target.img"},
        {{{KeyPgDn, KeyPgDn}, nullptr},
         {{KeyPgDn}, nullptr},
         {Join({{KeyF1}, Typed("save"), {KeyShiftF2, '0', KeyEnter, '3', KeyEnter}}), nullptr},
         {{}, nullptr}});
    const Screen& unreadable = run.Screens[1];
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 2, 64, "Read Error!"));
    // The status line names the sector; the grid holds no stale bytes of
    // the sector before it.
    EXPECT_EQ(SectorNumbers(unreadable), "Sector: 2 of 3");
    EXPECT_EQ(ScreenText(unreadable, 3, 7, 8), "00000000");
    // The next sector reads as it is.
    EXPECT_EQ(ScreenText(run.Screens[2], 3, 7, 2), HexByte(static_cast<uint8_t>(Bytes[3 * 512])));
    // The range: sectors 0, 1 and 3 as they are, sector 2 as the read left
    // the buffer, cleared; the error said again.
    EXPECT_EQ(ReadFileBytes("save"),
              Sector(Bytes, 0) + Sector(Bytes, 1) + std::string(512, '\0') + Sector(Bytes, 3));
    EXPECT_EQ(Appearances(run.PauseScreens, 2, "Read Error!"), 2);
    EXPECT_EQ(ReadFileBytes("target.img"), Bytes);
}

// Another program shortens the target while it is shown: a sector past the
// new end shows empty, the status line and End follow the new end, and no
// write reaches past it or puts back what the cut took away.
TEST_F(Faults, ATargetShortenedWhileOpenIsShownAsItIsAndNeverGrows) {
    std::string bytes = PatternBytes(6 * 512, 4);
    WriteFileBytes("target.img", bytes);
    auto shortenTo = [](off_t size) {
        return [size] { ASSERT_EQ(truncate("target.img", size), 0); };
    };
    const std::string changed = "Sector changed on the target since it was read: nothing written";
    ScriptResult run = RunScript(P, {"target.img"},
                                 {{{KeyEnd, KeyPgUp}, nullptr},
                                  // Cut while sector 4 is on the screen: edit mode starts on what
                                  // the screen shows, but the write finds the sector gone.
                                  {{KeyF3, 'A', 'B', KeyF4}, shortenTo(2 * 512 + 100)},
                                  {{'y'}, nullptr},
                                  {{KeyEsc}, nullptr}, // sector 4: now past the end
                                  {{KeyF3}, nullptr},  // nothing to edit there
                                  {{KeyEnd}, nullptr}, // the new last sector
                                  {{KeyHome, KeyPgDn, KeyF3, 'A', 'B', KeyF4}, nullptr},
                                  {{'y'}, nullptr},
                                  {{KeyF3, 'C', 'D'}, nullptr},
                                  // Shortened again while the edited sector 1 waits to be written.
                                  {{KeyF4}, shortenTo(700)},
                                  {{'y'}, nullptr},
                                  {{KeyEsc}, nullptr},
                                  {{}, nullptr}});
    const Screen& pastEnd = run.Screens[4];
    EXPECT_EQ(SectorNumbers(pastEnd), "Sector: 4 of 2");
    EXPECT_EQ(ScreenText(pastEnd, 3, 7, 8), "        ");
    EXPECT_EQ(ScreenText(run.Screens[5], 2, 64, 6), " Read ") << "edit mode on an empty sector";
    const Screen& last = run.Screens[6];
    EXPECT_EQ(SectorNumbers(last), "Sector: 2 of 2");
    // The write into the cut sector 4 and the second write of sector 1,
    // whose sector the second cut changed, were refused; the first write of
    // sector 1 went in whole.
    EXPECT_EQ(Appearances(run.PauseScreens, 12, changed), 2);
    std::string expected = bytes.substr(0, 700);
    expected[512] = static_cast<char>(0xAB);
    std::string now = ReadFileBytes("target.img");
    EXPECT_EQ(now.size(), expected.size());
    EXPECT_TRUE(now == expected);
    EXPECT_EQ(P.Target.LastSector, 1);
    EXPECT_EQ(P.View.SectorLength, 700 - 512);
}

// The write journal on a small tmpfs of its own (root only): a full disk,
// and a file system made read-only. Writing goes on after the question
// "Write anyway?"; only what the journal holds can be undone.
class JournalFaults : public Faults {
  protected:
    void SetUp() override {
        Faults::SetUp();
        if (!Tmpfs.Mount(Dir + "/state", "64k")) GTEST_SKIP() << Tmpfs.Why;
        setenv("XDG_STATE_HOME", Tmpfs.Path.c_str(), 1);
    }
    void TearDown() override {
        StateHome.Restore();
        Faults::TearDown();
    }
    // The edit of a sector: the byte 42h into its first byte.
    static std::vector<Batch> Edit(int sector) {
        KeyList keys{KeyHome};
        for (int i = 0; i < sector; ++i)
            keys.push_back(KeyPgDn);
        for (KeyCode k : KeyList{KeyF3, '4', '2', KeyF4})
            keys.push_back(k);
        return {{keys, nullptr}, {{'y'}, nullptr}};
    }
    std::string Written(std::string bytes, std::initializer_list<int> sectors) {
        for (int sector : sectors)
            bytes[static_cast<size_t>(sector) * 512] = 0x42;
        return bytes;
    }
    static bool NoRecordAsked(const Screen& s) {
        return ScreenText(s, 12, 26, 30) == "No undo record could be saved.";
    }
    SmallTmpfs Tmpfs;
    SavedVariable StateHome{"XDG_STATE_HOME"};
};

TEST_F(JournalFaults, AFullDiskAsksBeforeWritingAndNoWritesNothing) {
    ASSERT_TRUE(Tmpfs.Fill());
    std::vector<Batch> script = Edit(1);
    std::string afterNo;
    script.push_back({{'n'}, nullptr});
    script.push_back({{KeyF4}, [&] { afterNo = ReadFileBytes("target.img"); }});
    script.push_back({{'y'}, nullptr});
    script.push_back({{'y'}, nullptr});
    int bells = 0;
    script.push_back({{KeyCtrlU}, [&] { bells = HeadlessBellCount(); }});
    script.push_back({{}, nullptr});
    ScriptResult run = RunScript(P, {"target.img"}, script);
    EXPECT_TRUE(NoRecordAsked(run.Screens[2]));
    EXPECT_TRUE(afterNo == Bytes);
    EXPECT_EQ(ScreenText(run.Screens[3], 2, 64, 6), " Edit ") << "the edit goes on";
    EXPECT_TRUE(NoRecordAsked(run.Screens[5]));
    EXPECT_TRUE(ReadFileBytes("target.img") == Written(Bytes, {1}));
    EXPECT_EQ(HeadlessBellCount(), bells + 1) << "no record, nothing to undo";

    // With room again the journal works: the next write is undone, the one
    // written without a record stays.
    fs::remove(Tmpfs.Path + "/filler");
    std::vector<Batch> next = Edit(2);
    next.push_back({{KeyCtrlU}, nullptr});
    next.push_back({{'y'}, nullptr});
    next.push_back({{}, nullptr});
    ScriptResult later = RunScript(P, {"target.img"}, next);
    EXPECT_FALSE(NoRecordAsked(later.Screens[2]));
    EXPECT_TRUE(ReadFileBytes("target.img") == Written(Bytes, {1}));
}

TEST_F(JournalFaults, AJournalOnAReadOnlyFileSystemIsReadButNotWritten) {
    RunScript(P, {"target.img"}, Edit(1));
    ASSERT_TRUE(ReadFileBytes("target.img") == Written(Bytes, {1}));
    ASSERT_TRUE(Tmpfs.MakeReadOnly());

    std::vector<Batch> script = Edit(2);
    script.push_back({{'y'}, nullptr}); // write anyway
    // The undo offered is the recorded write of sector 1; its own record
    // cannot be saved either.
    script.push_back({{KeyCtrlU}, nullptr});
    script.push_back({{'y'}, nullptr});
    script.push_back({{'y'}, nullptr}); // write anyway
    int bells = 0;
    script.push_back({{KeyCtrlU}, [&] { bells = HeadlessBellCount(); }});
    script.push_back({{}, nullptr});
    ScriptResult run = RunScript(P, {"target.img"}, script);
    EXPECT_TRUE(NoRecordAsked(run.Screens[2]));
    EXPECT_EQ(ScreenText(run.Screens[4], 13, 26, 11), "sector 1 of");
    EXPECT_TRUE(NoRecordAsked(run.Screens[5]));
    EXPECT_TRUE(ReadFileBytes("target.img") == Written(Bytes, {2}));
    // The undo without a record left the write's sector as it was before
    // that write: the write counts as undone, and nothing is left.
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_EQ(ScreenText(run.Screens.back(), 2, 64, 6), " Read ");
}

// The real program in tmux: SIGTERM while a range of a large sparse target
// is being copied gives the terminal back, and the recovery file holds whole
// records only, each the target sector of its number.
class FaultTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
        Dir = Session.Directory() + "/work";
        fs::create_directory(Dir);
    }
    std::string Pane() { return Session.Screen(); }

    TmuxSession Session;
    std::string Dir;
};

TEST_F(FaultTerminal, TerminationDuringARangeCopyLeavesWholeRecordsAndTheTerminal) {
    // 1 GiB, holes but for its first 2 MiB (recognisable bytes) and one
    // marked sector in each further MiB.
    constexpr int64_t Sectors = 2 * 1024 * 1024;
    std::string target = Dir + "/big.img", save = Dir + "/rescue";
    {
        int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string head = PatternBytes(2 * 1024 * 1024, 1);
        ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        for (int64_t s = 4096; s < Sectors; s += 2048) {
            std::string mark = "sector " + std::to_string(s);
            ASSERT_EQ(pwrite(fd, mark.data(), mark.size(), s * 512),
                      static_cast<ssize_t>(mark.size()));
        }
        ASSERT_EQ(ftruncate(fd, Sectors * 512), 0);
        close(fd);
    }
    std::string command = "cd " + Dir +
                          " && sh -c 'echo $$ > pid && exec env TERM=xterm-256color " +
                          VANTOR_BINARY + " big.img'; echo \"vantor-\"\"exit=$?\"";
    TmuxOptions options;
    options.Width = 100;
    options.Height = 30;
    options.Environment = {"PS1=f$ "};
    ASSERT_TRUE(Session.Start({"sh"}, options));
    ASSERT_TRUE(Session.WaitFor("f$")) << Pane();
    Session.Type(command);
    Session.Key("Enter");
    ASSERT_TRUE(Session.WaitFor("Sector:")) << Pane();
    pid_t pid = std::atoi(ReadFileBytes(Dir + "/pid").c_str());
    ASSERT_GT(pid, 0);
    Session.Key("F1");
    ASSERT_TRUE(Session.WaitFor("Open a Recovery File")) << Pane();
    Session.Type("rescue");
    Session.Key("Enter");
    ASSERT_TRUE(Session.WaitFor("[S]")) << Pane();
    Session.Key("S-F2");
    ASSERT_TRUE(Session.WaitFor("Save a Range")) << Pane();
    Session.Type("0");
    Session.Key("Enter");
    Session.Type(std::to_string(Sectors - 1));
    Session.Key("Enter");
    // Once the copy is well under way (1 MiB of records), the signal.
    ASSERT_TRUE(Session.WaitUntil([&] {
        std::error_code e;
        return fs::exists(save) && fs::file_size(save, e) >= 1024 * 1024;
    })) << Pane();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // The quotes keep the typed command from showing what the shell prints.
    ASSERT_TRUE(Session.WaitFor("vantor-exit=")) << "the program did not end:\n" << Pane();
    EXPECT_NE(Pane().find("vantor-exit=143"), std::string::npos) << Pane();
    EXPECT_EQ(Session.PaneFormat("#{alternate_on}"), "0") << "the alternate screen was not left";
    EXPECT_EQ(Session.PaneFormat("#{cursor_flag}"), "1") << "the cursor is still hidden";
    EXPECT_EQ(Pane().find("Save a Range"), std::string::npos) << Pane();

    uint64_t size = fs::file_size(save);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(size % 512, 0u) << size;
    EXPECT_LT(size, static_cast<uint64_t>(Sectors) * 512) << "the copy ended before the signal";
    // Record n is sector n of the target.
    int t = open(target.c_str(), O_RDONLY), r = open(save.c_str(), O_RDONLY);
    ASSERT_GE(t, 0);
    ASSERT_GE(r, 0);
    std::vector<char> a(1 << 20), b(1 << 20);
    for (uint64_t at = 0; at < size; at += a.size()) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(a.size(), size - at));
        ASSERT_EQ(pread(r, a.data(), n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
        ASSERT_EQ(pread(t, b.data(), n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
        ASSERT_EQ(std::memcmp(a.data(), b.data(), n), 0) << "records from byte " << at;
    }
    close(t);
    close(r);
}

} // namespace
