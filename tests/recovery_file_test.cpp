// The recovery file: opening (new, append, overwrite, refused names),
// single records, ranges, the indicator, and failed writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "loop_device.h"
#include "read_mode_script.h"
#include "recovery/recovery_file.h"

namespace {

using KeyList = std::vector<KeyCode>;

// Runs the program on target, feeding one batch each time it waits for a
// key. A batch that ends in F2 must be alone: its message's wait would take
// the keys after it.
ScriptResult RunKeys(Program& p, const std::string& target, std::vector<KeyList> batches) {
    std::vector<Batch> script;
    for (KeyList& keys : batches)
        script.push_back({std::move(keys), nullptr});
    return RunScript(p, {target}, std::move(script));
}

// The keys of Shift-F2 with its two fields.
KeyList Range(const std::string& first, const std::string& last) {
    return Join({{KeyShiftF2}, Typed(first), Typed(last)});
}

bool AnyRowShows(const std::vector<Screen>& screens, int row, const std::string& text) {
    for (const Screen& s : screens) {
        if (ScreenText(s, row, 1, 80).find(text) != std::string::npos) return true;
    }
    return false;
}

std::string Sector(const std::string& bytes, int64_t n) {
    std::string s = bytes.substr(static_cast<size_t>(n) * 512, 512);
    s.resize(512, '\0');
    return s;
}

struct Fixture {
    std::string Dir, Target, Bytes, Save;
};

// A target of recognisable bytes in a fresh directory, which becomes the
// current one (the name field is short), and the name of a recovery file
// beside it.
Fixture MakeTarget(size_t bytes) {
    Fixture f;
    f.Dir = TempDir();
    EXPECT_EQ(chdir(f.Dir.c_str()), 0);
    f.Target = "target.img";
    f.Bytes = PatternBytes(bytes, 3);
    WriteFileBytes(f.Target, f.Bytes);
    f.Save = "Saved.Bin";
    return f;
}

// Each test works in a directory of its own; the current directory comes
// back afterwards.
class RecoveryFile : public ::testing::Test {
  protected:
    Program P;

    void SetUp() override { Start = std::filesystem::current_path(); }
    void TearDown() override { std::filesystem::current_path(Start); }
    std::filesystem::path Start;
};

} // namespace

TEST_F(RecoveryFile, F2WithoutAFileOnlyOpensOneThenWritesFromRecordZero) {
    Fixture f = MakeTarget(4 * 512);
    ScriptResult run =
        RunKeys(P, f.Target, {{KeyF2}, Typed(f.Save), {KeyF2}, {KeyPgDn, KeyPgDn, KeyF2}, {}});
    ASSERT_TRUE(run.Result.KeysRanOut);
    // The first F2 only opened the file; the name keeps its case.
    EXPECT_EQ(ScreenText(run.Screens[1], 7, 7, 20), "Open a Recovery File");
    EXPECT_EQ(ScreenText(run.Screens[2], 2, 76, 3), "[S]");
    EXPECT_EQ(ScreenAttr(run.Screens[2], 2, 77), AttrFilename(P.Palette));
    EXPECT_EQ(ScreenAttr(run.Screens[2], 2, 76), AttrDialog(P.Palette));
    EXPECT_EQ(RecoveryName(P), f.Save);
    EXPECT_TRUE(AnyRowShows(run.PauseScreens, 12, "Sector #0 written to " + f.Save));
    EXPECT_TRUE(AnyRowShows(run.PauseScreens, 12, "Sector #1 written to " + f.Save));
    EXPECT_EQ(ReadFileBytes(f.Save), Sector(f.Bytes, 0) + Sector(f.Bytes, 2));
}

TEST_F(RecoveryFile, AppendFollowsEverythingTheFileHoldsOverwriteStartsAgain) {
    struct Case {
        size_t ExistingSize;
        KeyList Answer; // other keys before it are ignored
        size_t WrittenAt;
        size_t SizeAfter;
    } cases[] = {
        {3 * 512, {'x', KeyEnter, 'a'}, 1536, 2048},
        // A partial last record is kept, padded with zeros to its end.
        {1300, {'A'}, 1536, 2560},
        {74, {'a'}, 512, 1536},
        {10 * 512, {'o'}, 0, 10 * 512},
    };
    for (const Case& c : cases) {
        Fixture f = MakeTarget(2 * 512);
        std::string old = PatternBytes(c.ExistingSize, 100);
        WriteFileBytes(f.Save, old);
        ScriptResult run = RunKeys(
            P, f.Target, {Join({{KeyF1}, Typed(f.Save)}), c.Answer, {KeyF2}, {KeyPgDn, KeyF2}, {}});
        EXPECT_EQ(ScreenText(run.Screens[1], 12, 18, 44),
                  "File found:  <A>ppend or <O>verwrite? (A/O):")
            << c.ExistingSize;
        std::string expected = old;
        expected.resize(std::max(c.SizeAfter, old.size()));
        expected.replace(c.WrittenAt, 1024, Sector(f.Bytes, 0) + Sector(f.Bytes, 1));
        EXPECT_EQ(ReadFileBytes(f.Save), expected) << c.ExistingSize;
        // The numbers shown are those of the records in the file.
        std::string first = std::to_string(c.WrittenAt / 512);
        EXPECT_TRUE(AnyRowShows(run.PauseScreens, 12, "Sector #" + first + " written to "))
            << c.ExistingSize;
    }
}

// A key typed before "File found" is on the screen does not answer it:
// the o typed with the name overwrites nothing.
TEST_F(RecoveryFile, KeysTypedBeforeTheAppendQuestionDoNotAnswerIt) {
    Fixture f = MakeTarget(512);
    std::string old = PatternBytes(1024, 100);
    WriteFileBytes(f.Save, old);
    ScriptResult run =
        RunKeys(P, f.Target, {Join({{KeyF1}, Typed(f.Save), {'o'}}), {'a'}, {KeyF2}, {}});
    EXPECT_EQ(ScreenText(run.Screens[1], 12, 18, 11), "File found:");
    EXPECT_EQ(ReadFileBytes(f.Save), old + Sector(f.Bytes, 0));
}

// Esc at "File found" uses the file not at all: it is closed again, no
// recovery file is open, and the next F2 asks for a name again.
TEST_F(RecoveryFile, EscAtTheAppendQuestionOpensNothing) {
    Fixture f = MakeTarget(512);
    std::string old = PatternBytes(700, 100);
    WriteFileBytes(f.Save, old);
    auto opensOfSave = [&] {
        int n = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(fd.path(), error) ==
                std::filesystem::absolute(f.Save))
                ++n;
        }
        return n;
    };
    int opensAfterEsc = -1, windowsAfterEsc = -1;
    bool openAfterEsc = true;
    ScriptResult run = RunScript(P, {f.Target},
                                 {{Join({{KeyF1}, Typed(f.Save)}), nullptr},
                                  {{KeyEsc}, nullptr},
                                  {{KeyF2},
                                   [&] {
                                       opensAfterEsc = opensOfSave();
                                       openAfterEsc = P.Session.RecoveryOpen;
                                       windowsAfterEsc = OpenWindowCount(P.Windows);
                                   }},
                                  {{}, nullptr}});
    EXPECT_EQ(opensAfterEsc, 0);
    EXPECT_FALSE(openAfterEsc);
    // Back in read mode, the indicator off.
    EXPECT_EQ(windowsAfterEsc, 0);
    EXPECT_EQ(ScreenText(run.Screens[2], 2, 76, 3), "   ");
    EXPECT_EQ(ScreenText(run.Screens[2], 2, 64, 6), " Read ");
    EXPECT_EQ(ScreenText(run.Screens[3], 7, 7, 20), "Open a Recovery File");
    EXPECT_EQ(ReadFileBytes(f.Save), old);
}

TEST_F(RecoveryFile, MoreThan32767RecordsAreWrittenInPlace) {
    Fixture f = MakeTarget(512);
    WriteFileBytes(f.Save, "");
    std::filesystem::resize_file(f.Save, 40000ull * 512); // sparse
    RunKeys(P, f.Target, {Join({{KeyF1}, Typed(f.Save)}), {'a'}, {KeyF2}, {}});
    EXPECT_EQ(RecoveryRecord(P), 40000);
    std::string bytes = ReadFileBytes(f.Save);
    ASSERT_EQ(bytes.size(), 40001ull * 512);
    EXPECT_EQ(bytes.substr(40000ull * 512), Sector(f.Bytes, 0));
}

TEST_F(RecoveryFile, EmptyNameAsksAgainAndEscLeavesNothingOpen) {
    Fixture f = MakeTarget(2 * 512);
    ScriptResult run = RunKeys(P, f.Target,
                               {{KeyF1},
                                {KeyEnter}, // empty: the dialog again
                                {KeyEsc},
                                {KeyF2},
                                {KeyEsc},
                                {KeyShiftF2},
                                {KeyEsc},
                                {}});
    ASSERT_TRUE(run.Result.KeysRanOut);
    EXPECT_EQ(ScreenText(run.Screens[2], 7, 7, 20), "Open a Recovery File");
    // Shift-F2 after Esc in its dialog asks for no range.
    EXPECT_FALSE(AnyRowShows(run.Screens, 10, "Save a Range"));
    EXPECT_FALSE(P.Session.RecoveryOpen);
    EXPECT_EQ(ScreenText(run.Screens.back(), 2, 76, 3), "   ");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.Dir),
                            std::filesystem::directory_iterator{}),
              1); // only the target: nothing was created
}

TEST_F(RecoveryFile, NamesThatCannotBeUsedAreRefusedAndLeftAlone) {
    Fixture f = MakeTarget(3 * 512);
    // The target itself, through another spelling of its path: Overwrite
    // would write records over the sectors being rescued.
    std::string sameTarget = "./target.img";
    // The same through a hard and a symbolic link.
    ASSERT_EQ(link("target.img", "hard.img"), 0);
    ASSERT_EQ(symlink("target.img", "soft.img"), 0);
    // A directory exists but does not open as a file: it is not replaced.
    std::filesystem::create_directory("dir");
    ScriptResult run = RunKeys(P, f.Target,
                               {Join({{KeyF1}, Typed(sameTarget)}),
                                Join({{KeyCtrlE}, Typed("hard.img")}),
                                Join({{KeyCtrlE}, Typed("soft.img")}),
                                Join({{KeyCtrlE}, Typed("dir")}),
                                Join({{KeyCtrlE}, Typed("/dev/full")}),
                                {KeyEsc},
                                {}});
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(ScreenText(run.Screens[static_cast<size_t>(i)], 7, 7, 20), "Open a Recovery File")
            << i;
    EXPECT_FALSE(P.Session.RecoveryOpen);
    EXPECT_EQ(ReadFileBytes(f.Target), f.Bytes);
    EXPECT_TRUE(std::filesystem::is_directory("dir"));
}

TEST_F(RecoveryFile, RangesAreCutAtTheLastSectorAndRestoreTheSectorShown) {
    Fixture f = MakeTarget(20 * 512); // sectors 0 to 19
    int bellsBefore = -1;
    std::vector<Batch> script = {
        {Join({{KeyF1}, Typed(f.Save), {KeyPgDn, KeyPgDn, KeyPgDn}}), nullptr},
        {{KeyShiftF2}, nullptr},
        {Join({Typed("5"), Typed("3")}), nullptr}, // first > last: nothing
        {Range("7", "7"), nullptr},
        {Range("2", "4"), nullptr},
        {Range("18", "999999"), nullptr}, // cut at 19
        // Starting past the end: nothing, and a beep.
        {Range("25", "30"), [&] { bellsBefore = HeadlessBellCount(); }},
        {{}, nullptr},
    };
    ScriptResult run = RunScript(P, {f.Target}, std::move(script));
    ASSERT_TRUE(run.Result.KeysRanOut);
    EXPECT_EQ(ScreenText(run.Screens[2], 10, 18, 12), "Save a Range");
    EXPECT_EQ(ScreenText(run.Screens[2], 12, 18, 18), "Start with sector:");
    EXPECT_EQ(ScreenText(run.Screens[2], 13, 18, 20), "Save through sector:");
    EXPECT_EQ(RecoveryRecord(P), 5);
    EXPECT_EQ(ReadFileBytes(f.Save), Sector(f.Bytes, 7) + Sector(f.Bytes, 2) + Sector(f.Bytes, 3) +
                                         Sector(f.Bytes, 4) + Sector(f.Bytes, 18) +
                                         Sector(f.Bytes, 19));
    EXPECT_EQ(HeadlessBellCount(), bellsBefore + 1);
    // The sector on the screen is the one shown before each range.
    EXPECT_EQ(P.View.CurrentSector, 3);
    EXPECT_EQ(P.View.ShownSector, 3);
    for (size_t i = 3; i < run.Screens.size(); ++i)
        EXPECT_EQ(ScreenText(run.Screens[i], 2, 35, 5), "    3") << i;
    EXPECT_TRUE(AnyRowShows(run.PauseScreens, 14, "Writing save sector #"));
}

TEST_F(RecoveryFile, UpInTheFirstFieldGoesToTheSecond) {
    Fixture f = MakeTarget(4 * 512);
    // First field left empty (0), Up to the second, 1, Enter: sectors 0-1.
    RunKeys(P, f.Target, {Join({{KeyF1}, Typed(f.Save), {KeyShiftF2, KeyUp}, Typed("1")}), {}});
    EXPECT_EQ(ReadFileBytes(f.Save), Sector(f.Bytes, 0) + Sector(f.Bytes, 1));
}

TEST_F(RecoveryFile, AKeyStopsARangeAfterTheSectorInHand) {
    Fixture f = MakeTarget(50 * 512);
    int bells = -1;
    std::vector<Batch> script = {
        {Join({{KeyF1}, Typed(f.Save)}), nullptr},
        {Join({Range("10", "49"), {'x'}}), [&] { bells = HeadlessBellCount(); }},
        {{}, nullptr},
    };
    ScriptResult run = RunScript(P, {f.Target}, std::move(script));
    EXPECT_EQ(ReadFileBytes(f.Save), Sector(f.Bytes, 10));
    // The key only stopped the range: no error box, no command run for it.
    EXPECT_FALSE(AnyRowShows(run.PauseScreens, 12, "Error writing"));
    EXPECT_EQ(HeadlessBellCount(), bells);
    EXPECT_EQ(P.View.CurrentSector, 0);
}

TEST_F(RecoveryFile, TheLastPartialSectorIsAWholeRecordPaddedWithZeros) {
    Fixture f = MakeTarget(600);
    RunKeys(P, f.Target, {Join({{KeyF1}, Typed(f.Save), {KeyEnd}}), {KeyF2}, {}});
    std::string expected = f.Bytes.substr(512);
    expected.resize(512, '\0');
    EXPECT_EQ(ReadFileBytes(f.Save), expected);
}

TEST_F(RecoveryFile, IndicatorSurvivesARedrawAndGoesWithAnotherTarget) {
    Fixture f = MakeTarget(2 * 512);
    std::string other = "other.img";
    WriteFileBytes(other, PatternBytes(512, 9));
    ScriptResult run = RunKeys(P, f.Target,
                               {Join({{KeyF1}, Typed(f.Save)}),
                                {KeyDel}, // redrawn in monochrome
                                {KeyIns},
                                Join({{KeyF5}, Typed(other)}),
                                {KeyF2}, // the file was closed: the dialog
                                {KeyEsc},
                                {}});
    EXPECT_EQ(ScreenText(run.Screens[2], 2, 76, 3), "[S]");
    EXPECT_EQ(ScreenText(run.Screens[3], 2, 76, 3), "[S]");
    EXPECT_EQ(ScreenText(run.Screens[4], 2, 76, 3), "   ");
    EXPECT_EQ(ScreenText(run.Screens[5], 7, 7, 20), "Open a Recovery File");
    // The name is offered again.
    EXPECT_EQ(ScreenText(run.Screens[5], 9, 45, 9), f.Save);
    EXPECT_FALSE(P.Session.RecoveryOpen);
}

TEST_F(RecoveryFile, F1ClosesOnlyOnYes) {
    Fixture f = MakeTarget(512);
    ScriptResult run = RunKeys(
        P, f.Target, {Join({{KeyF1}, Typed("Saved.Bin")}), {KeyF1}, {'n'}, {KeyF1}, {'Y'}, {}});
    // The question, centred, in its "Yes or No" window.
    const Screen& asked = run.Screens[2];
    std::string question = "Do you want to close Saved.Bin? (Y/N):";
    EXPECT_EQ(ScreenText(asked, 10, 40 - 19, 38), question);
    EXPECT_EQ(ScreenText(asked, 9, 37 - 19 + 3, 9), "Yes or No");
    EXPECT_EQ(ScreenText(run.Screens[3], 2, 76, 3), "[S]");
    EXPECT_EQ(ScreenText(run.Screens[5], 2, 76, 3), "   ");
    EXPECT_TRUE(AnyRowShows(run.PauseScreens, 10, question + " Yes"));
    EXPECT_FALSE(P.Session.RecoveryOpen);
}

TEST_F(RecoveryFile, AFailedWriteIsReportedOnceAndKeepsWhatWasWritten) {
    Fixture f = MakeTarget(6 * 512);
    // Files of this process may not grow past two records: the third write
    // fails as on a full disk.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_IGN);
    int errorBoxes = 0;
    std::vector<Batch> script = {
        {Join({{KeyF1}, Typed(f.Save)}),
         [] {
             struct rlimit small {
                 1024, RLIM_INFINITY
             };
             setrlimit(RLIMIT_FSIZE, &small);
         }},
        {Range("0", "5"), nullptr},
        {{KeyPgDn, KeyPgDn, KeyPgDn, KeyF2}, nullptr}, // fails too
        {{KeyF2},
         [&] {
             struct rlimit open {
                 RLIM_INFINITY, RLIM_INFINITY
             };
             setrlimit(RLIMIT_FSIZE, &open);
         }},
        {{}, nullptr},
    };
    ScriptResult run = RunScript(P, {f.Target}, std::move(script));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    bool shown = false;
    for (const Screen& s : run.PauseScreens) {
        bool shows =
            ScreenText(s, 12, 1, 80).find("Error writing to Save file") != std::string::npos;
        if (shows && !shown) ++errorBoxes;
        shown = shows;
    }
    EXPECT_EQ(errorBoxes, 2); // once for the range, once for the F2
    // Records 0 and 1 stay; the failed record's place is taken by the next
    // write that succeeds, so the file has no hole.
    EXPECT_EQ(ReadFileBytes(f.Save), Sector(f.Bytes, 0) + Sector(f.Bytes, 1) + Sector(f.Bytes, 3));
    EXPECT_EQ(RecoveryRecord(P), 2);
    EXPECT_TRUE(AnyRowShows(run.PauseScreens, 12, "Sector #2 written to"));
}

TEST_F(RecoveryFile, ADiskTargetsOwnImageIsRefusedAsTheRecoveryFile) {
    Fixture f = MakeTarget(40 * 512);
    WriteFileBytes("mtools.conf", "drive q: file=\"" + f.Dir + "/target.img\"\n");
    setenv("MTOOLSRC", (f.Dir + "/mtools.conf").c_str(), 1);
    ScriptResult run = RunKeys(P, "q:", {Join({{KeyF1}, Typed("target.img")}), {KeyEsc}, {}});
    unsetenv("MTOOLSRC");
    EXPECT_EQ(ScreenText(run.Screens[1], 7, 7, 20), "Open a Recovery File");
    EXPECT_FALSE(P.Session.RecoveryOpen);
    EXPECT_EQ(ReadFileBytes(f.Target), f.Bytes);
}

TEST_F(RecoveryFile, NothingThatSharesTheTargetsStorageIsTakenAsTheRecoveryFile) {
    Fixture f = MakeTarget(40 * 512);
    LoopDevice loop;
    if (!loop.Attach(f.Dir + "/" + f.Target)) GTEST_SKIP() << loop.Why;
    SavedVariable configuration{"MTOOLSRC"};
    WriteFileBytes("mtools.conf", "drive q: file=\"" + loop.Path + "\"\n");
    setenv("MTOOLSRC", (f.Dir + "/mtools.conf").c_str(), 1);
    // The image behind the loop device, the device in front of the image,
    // and the image behind a drive letter's device: Overwrite would write
    // the records over the sectors being rescued.
    struct Case {
        std::string Target, Recovery;
    } cases[] = {{loop.Path, f.Target}, {f.Target, loop.Path}, {"q:", f.Target}};
    for (const Case& c : cases) {
        ScriptResult run = RunKeys(P, c.Target, {Join({{KeyF1}, Typed(c.Recovery)}), {KeyEsc}, {}});
        EXPECT_EQ(ScreenText(run.Screens[1], 7, 7, 20), "Open a Recovery File") << c.Target;
        EXPECT_FALSE(P.Session.RecoveryOpen) << c.Target;
    }
    configuration.Restore();
    EXPECT_EQ(ReadFileBytes(f.Target), f.Bytes);
}

// A name longer than the 29-column field is kept whole: the file of the
// whole name is created, and the messages that show the name show its end
// inside their windows.
TEST_F(RecoveryFile, ANameLongerThanTheFieldCreatesTheFileOfTheWholeName) {
    Fixture f = MakeTarget(2 * 512);
    std::filesystem::create_directories(f.Dir + "/recdir");
    const std::string name = f.Dir + "/recdir/evidence-case-0001-of-the-long-inquiry.bin";
    ASSERT_GT(name.size(), 53u);
    ScriptResult run =
        RunKeys(P, f.Target, {Join({{KeyF1}, Typed(name)}), {KeyF2}, {KeyF1}, {'y'}, {}});
    ASSERT_TRUE(run.Result.KeysRanOut);
    EXPECT_EQ(RecoveryName(P), name);
    EXPECT_EQ(ReadFileBytes(name), Sector(f.Bytes, 0));
    // "Sector #0 written to " leaves 53 columns of the box's 74 for the name.
    EXPECT_TRUE(AnyRowShows(run.PauseScreens, 12,
                            "Sector #0 written to ~" + name.substr(name.size() - 52)));
    // The question leaves 41.
    EXPECT_EQ(ScreenText(run.Screens[3], 10, 5, 70),
              "Do you want to close ~" + name.substr(name.size() - 40) + "? (Y/N):");
    EXPECT_FALSE(P.Session.RecoveryOpen);
}
