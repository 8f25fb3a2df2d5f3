// The write journal in the running program: each confirmed write recorded
// before it is made, Ctrl-U undoing the newest write not undone (in this
// run or an earlier one) after its question, the refusals, the question
// when no record can be saved, --no-journal, --read-only and --journal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "display/number_forms.h"
#include "harness.h"
#include "loop_device.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "platform_fixture.h"
#include "process.h"
#include "read_mode_script.h"
#include "shell/start_up.h"
#include "small_tmpfs.h"
#include "target/target_journal.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;
using KeyList = std::vector<KeyCode>;

// 2026-12-24 08:15:02 and 2027-01-02 10:00:00 UTC.
constexpr int64_t ChristmasEve = 1798100102000000;
constexpr int64_t NewYear = 1798884000000000;

const char* const UndoTitle = "UNDO a Write";

// Each test has its own state directory, the time zone UTC, and a target
// image of four sectors in a directory of its own.
class Undo : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        State = Dir + "/state";
        setenv("XDG_STATE_HOME", State.c_str(), 1);
        setenv("TZ", "UTC0", 1);
        tzset();
        Image = Dir + "/disk.img";
        Original = PatternBytes(4 * 512, 5);
        WriteFileBytes(Image, Original);
    }
    void TearDown() override {
        StateHome.Restore();
        Zone.Restore();
        tzset();
        PlatformTest::TearDown();
    }
    // Drive B: on the image, through the mtools configuration.
    void MapDriveB(const std::string& image) { Configure("drive b: file=\"" + image + "\"\n"); }
    std::string JournalDir() const { return State + "/vantor/journal"; }
    // The one journal file of the directory (its lock file is hidden).
    std::string JournalFile() const {
        for (const auto& entry : fs::directory_iterator(JournalDir()))
            if (entry.path().filename().string()[0] != '.') return entry.path();
        return {};
    }

    std::string State, Image, Original;
    Program P;
    SavedVariable StateHome{"XDG_STATE_HOME"}, Zone{"TZ"};
};

// The batches of a write: to the sector, F3, the typed digits, F4; then Y
// (its own batch: keys typed before the question do not answer it).
std::vector<Batch> WriteSector(int sector, const std::string& digits, int64_t time = 0) {
    KeyList keys{KeyHome};
    for (int i = 0; i < sector; ++i)
        keys.push_back(KeyPgDn);
    keys.push_back(KeyF3);
    for (char c : digits)
        keys.push_back(static_cast<uint8_t>(c));
    keys.push_back(KeyF4);
    return {{keys, nullptr}, {{'y'}, [time] {
                                  if (time != 0) TestWallClockSet(time);
                              }}};
}

std::vector<Batch> Then(std::vector<Batch> a, const std::vector<Batch>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool UndoQuestionShown(const Screen& s) {
    return ScreenText(s, 10, 1, 80).find(UndoTitle) != std::string::npos &&
           ScreenText(s, 12, 26, 17) == "UNDO the write to";
}

// A name as a line of a write question shows it: its end when it is long.
std::string QuestionName(const std::string& name) {
    return name.size() <= 33 ? name : "~" + name.substr(name.size() - 32);
}

// A write, then Ctrl-U in a later run: the window names the sector, the
// target and the time of the write, in the write confirmation's frame and
// colours; Y puts
// the exact bytes back (a short last sector as well) and shows the sector;
// another Ctrl-U has nothing left and beeps.
void WriteThenUndo(Program& p, const std::string& name, const std::string& image,
                   const std::string& original, int sector) {
    SCOPED_TRACE(name);
    ScriptResult first = RunScript(p, {name}, WriteSector(sector, "41", ChristmasEve));
    std::string written = original;
    written[static_cast<size_t>(sector) * 512] = 0x41;
    ASSERT_TRUE(ReadFileBytes(image) == written);
    const Screen& writeQuestion = first.Screens[1];

    int bells = 0;
    ScriptResult second = RunScript(p, {name},
                                    {{{KeyCtrlU}, [] { TestWallClockSet(NewYear); }},
                                     {{'y'}, nullptr},
                                     {{KeyCtrlU}, [&] { bells = HeadlessBellCount(); }},
                                     {{}, nullptr}});
    const Screen& asked = second.Screens[1];
    ASSERT_TRUE(UndoQuestionShown(asked)) << ScreenText(asked, 10, 1, 80);
    EXPECT_EQ(ScreenText(asked, 13, 26, 11), "sector " + std::to_string(sector) + " of");
    std::string shown = QuestionName(name == "b:" ? "B:" : name);
    EXPECT_EQ(ScreenText(asked, 14, 26, 34), shown + std::string(34 - shown.size(), ' '));
    EXPECT_EQ(ScreenText(asked, 15, 26, 25), "made 2026-12-24 08:15:02?");
    EXPECT_EQ(ScreenText(asked, 18, 26, 14), "<Y>es or <N>o:");
    EXPECT_EQ(ScreenAttr(asked, 12, 26), AttrFilename(p.Palette));
    EXPECT_EQ(ScreenAttr(asked, 18, 27), AttrDialog(p.Palette));
    // The frame and shadow of the write confirmation.
    for (auto [row, column] : {std::pair{10, 20}, {10, 60}, {20, 20}, {20, 60}, {21, 61}}) {
        EXPECT_EQ(ScreenText(asked, row, column, 1), ScreenText(writeQuestion, row, column, 1))
            << row << "," << column;
        EXPECT_EQ(ScreenAttr(asked, row, column), ScreenAttr(writeQuestion, row, column))
            << row << "," << column;
    }

    EXPECT_TRUE(ReadFileBytes(image) == original);
    const Screen& undone = second.Screens[2];
    EXPECT_EQ(ScreenText(undone, 2, 27, 13), "Sector:     " + std::to_string(sector));
    EXPECT_EQ(ScreenText(undone, 3, 7, 2), HexText(static_cast<uint8_t>(original[sector * 512]), 1))
        << "the undone sector is shown";
    EXPECT_EQ(p.View.CurrentSector, sector);
    EXPECT_EQ(HeadlessBellCount(), bells + 1) << "nothing left to undo";
    EXPECT_FALSE(UndoQuestionShown(second.Screens.back()));
}

TEST_F(Undo, AWriteThenCtrlURestoresTheExactBytesOfAFileAndADriveLetter) {
    WriteThenUndo(P, Image, Image, Original, 1);

    // A file's short last sector: 488 bytes written, 488 put back, and the
    // file keeps its size.
    std::string shortFile = Dir + "/short.bin", shortBytes = PatternBytes(1000, 8);
    WriteFileBytes(shortFile, shortBytes);
    WriteThenUndo(P, shortFile, shortFile, shortBytes, 1);

    MapDriveB(Image);
    WriteThenUndo(P, "b:", Image, Original, 2);
}

TEST_F(Undo, AWriteThenCtrlURestoresTheExactBytesOfALoopDevice) {
    LoopDevice loop;
    if (!loop.Attach(Image)) GTEST_SKIP() << loop.Why;
    WriteThenUndo(P, loop.Path, loop.Path, Original, 3);
}

// Two writes in one run, undone newest first in the next; a third run finds
// nothing left; the journal's listing says what happened.
TEST_F(Undo, RepeatedCtrlUStepsBackAcrossRuns) {
    RunScript(
        P, {Image},
        Then(WriteSector(0, "11", ChristmasEve), WriteSector(2, "22", ChristmasEve + 1000000)));
    std::string both = Original;
    both[0] = 0x11;
    both[1024] = 0x22;
    ASSERT_TRUE(ReadFileBytes(Image) == both);

    std::string afterFirstUndo;
    ScriptResult second = RunScript(P, {Image},
                                    {{{KeyCtrlU}, nullptr},
                                     {{'y'}, nullptr},
                                     {{KeyCtrlU}, [&] { afterFirstUndo = ReadFileBytes(Image); }},
                                     {{'y'}, nullptr},
                                     {{}, nullptr}});
    EXPECT_EQ(ScreenText(second.Screens[1], 13, 26, 11), "sector 2 of");
    EXPECT_EQ(ScreenText(second.Screens[1], 15, 26, 25), "made 2026-12-24 08:15:03?");
    std::string firstOnly = Original;
    firstOnly[0] = 0x11;
    EXPECT_TRUE(afterFirstUndo == firstOnly);
    EXPECT_EQ(ScreenText(second.Screens[3], 13, 26, 11), "sector 0 of");
    EXPECT_TRUE(ReadFileBytes(Image) == Original);

    int bells = 0;
    ScriptResult third =
        RunScript(P, {Image}, {{{KeyCtrlU}, [&] { bells = HeadlessBellCount(); }}, {{}, nullptr}});
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_FALSE(UndoQuestionShown(third.Screens.back()));
}

// An undo writes: a y typed ahead with Ctrl-U does not answer its question,
// and N undoes nothing, so that the same write is offered again.
TEST_F(Undo, OnlyAKeyTypedAfterTheQuestionAnswersIt) {
    RunScript(P, {Image}, WriteSector(1, "41"));
    std::string written = ReadFileBytes(Image);
    std::string afterNo;
    ScriptResult run =
        RunScript(P, {Image},
                  {{{KeyCtrlU, 'y'}, nullptr},
                   {{'n'}, [&] { afterNo = ReadFileBytes(Image); }},
                   {{KeyCtrlU}, [&] { EXPECT_TRUE(ReadFileBytes(Image) == written); }},
                   {{'y'}, nullptr},
                   {{}, nullptr}});
    EXPECT_TRUE(UndoQuestionShown(run.Screens[1]));
    EXPECT_TRUE(afterNo == written);
    EXPECT_TRUE(UndoQuestionShown(run.Screens[3]));
    EXPECT_TRUE(ReadFileBytes(Image) == Original);
}

// Another program writes the sector after this one did: the undo is
// refused with a message and writes nothing, whether the change came before
// Ctrl-U or while its question was open.
TEST_F(Undo, RefusedWhenTheSectorChangedSince) {
    const std::string refused = "Sector 1 changed on the target since that write: nothing undone";
    for (bool whileAsked : {false, true}) {
        SCOPED_TRACE(whileAsked ? "changed while asked" : "changed before Ctrl-U");
        fs::remove_all(State);
        WriteFileBytes(Image, Original);
        RunScript(P, {Image}, WriteSector(1, "41"));
        std::string theirs = ReadFileBytes(Image);
        theirs[512 + 5] = 'Z';
        std::function<void()> otherWriter = [&] { WriteFileBytes(Image, theirs); };
        // Sector 1 is on the screen when the other program writes it.
        std::vector<Batch> script = {{{KeyPgDn}, nullptr},
                                     {{KeyCtrlU}, whileAsked ? nullptr : otherWriter}};
        if (whileAsked) script.push_back({{'y'}, otherWriter});
        script.push_back({{}, nullptr});
        ScriptResult run = RunScript(P, {Image}, script);
        EXPECT_EQ(UndoQuestionShown(run.Screens[2]), whileAsked);
        EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 40 - static_cast<int>(refused.size()) / 2,
                                   refused));
        EXPECT_TRUE(ReadFileBytes(Image) == theirs);
        EXPECT_EQ(OpenWindowCount(P.Windows), 0);
        // The grid shows the sector as the other program left it.
        const Screen& after = run.Screens.back();
        EXPECT_EQ(ScreenText(after, 3, 17, 2), "5A");
        EXPECT_EQ(ScreenText(after, 3, 61, 1), "Z");
    }
}

// A journal directory that cannot be made (a file stands in its path): the
// write asks "Write anyway?", naming the directory and the reason; N writes
// nothing and edit mode goes on with
// the edit on the screen; Y writes. With confirmation switched off the
// question still comes: the write would have no way back.
TEST_F(Undo, AnUnwritableJournalAsksAndNoWritesNothing) {
    WriteFileBytes(Dir + "/file", "");
    setenv("XDG_STATE_HOME", (Dir + "/file/state").c_str(), 1);
    for (bool noConfirm : {false, true}) {
        SCOPED_TRACE(noConfirm ? "without confirmation" : "with confirmation");
        WriteFileBytes(Image, Original);
        std::vector<Batch> script = {
            {{KeyPgDn, KeyF3, '4', '2', KeyF4}, [&] { P.Settings.NoConfirm = noConfirm; }}};
        if (!noConfirm) script.push_back({{'y'}, nullptr});
        std::string afterNo;
        script.push_back({{'n'}, nullptr});
        script.push_back({{KeyF4}, [&] { afterNo = ReadFileBytes(Image); }});
        if (!noConfirm) script.push_back({{'y'}, nullptr});
        script.push_back({{'y'}, nullptr});
        script.push_back({{}, nullptr});
        ScriptResult run = RunScript(P, {Image}, script);

        const Screen& asked = run.Screens[noConfirm ? 1 : 2];
        EXPECT_EQ(ScreenText(asked, 12, 26, 30), "No undo record could be saved.");
        std::string where = QuestionName(Dir + "/file/state/vantor/journal");
        EXPECT_EQ(ScreenText(asked, 13, 26, static_cast<int>(where.size())), where);
        EXPECT_EQ(ScreenText(asked, 14, 26, 16), "not a directory ");
        EXPECT_EQ(ScreenText(asked, 16, 26, 13), "Write anyway?");
        EXPECT_EQ(ScreenText(asked, 18, 26, 14), "<Y>es or <N>o:");
        EXPECT_TRUE(afterNo == Original);
        const Screen& editing = run.Screens[noConfirm ? 2 : 3];
        EXPECT_EQ(ScreenText(editing, 2, 64, 6), " Edit ");
        EXPECT_EQ(ScreenText(editing, 3, 7, 2), "42");
        EXPECT_EQ(ScreenAttr(editing, 3, 7), AttrChanged(P.Palette));
        std::string written = Original;
        written[512] = 0x42;
        EXPECT_TRUE(ReadFileBytes(Image) == written);
        EXPECT_EQ(ScreenText(run.Screens.back(), 2, 64, 6), " Read ");
    }
}

// "Write anyway?" may stay open for a while: another program's write to
// the sector meanwhile is not overwritten, by a write or by an undo. (The
// undo's record cannot be saved where the journal's lock file has become
// a directory; the journal can still be read.)
TEST_F(Undo, AQuestionAnsweredLateFindsTheSectorChangedAndWritesNothing) {
    for (bool undo : {false, true}) {
        SCOPED_TRACE(undo ? "undo" : "write");
        fs::remove_all(State);
        WriteFileBytes(Image, Original);
        std::string theirs = Original;
        theirs[512 + 5] = 'Z';
        std::vector<Batch> script;
        std::string message;
        if (undo) {
            RunScript(P, {Image}, WriteSector(1, "41"));
            fs::remove(JournalDir() + "/.lock");
            fs::create_directory(JournalDir() + "/.lock");
            theirs[512] = 0x41;
            script = {{{KeyCtrlU}, nullptr}, {{'y'}, nullptr}};
            message = "Sector 1 changed on the target since that write: nothing undone";
        } else {
            WriteFileBytes(Dir + "/file", "");
            setenv("XDG_STATE_HOME", (Dir + "/file/state").c_str(), 1);
            script = WriteSector(1, "42");
            message = "Sector changed on the target since it was read: nothing written";
        }
        script.push_back({{'y'}, [&] { WriteFileBytes(Image, theirs); }});
        script.push_back({{}, nullptr});
        ScriptResult run = RunScript(P, {Image}, script);
        setenv("XDG_STATE_HOME", State.c_str(), 1);
        EXPECT_EQ(ScreenText(run.Screens[2], 12, 26, 30), "No undo record could be saved.");
        EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 40 - static_cast<int>(message.size()) / 2,
                                   message));
        EXPECT_TRUE(ReadFileBytes(Image) == theirs);
    }
}

// A crash while the second write's record was appended: the record is cut
// short and its sector never written. The torn record is skipped, the
// journal takes the next record after the last whole one, and undo steps
// back past the torn one to the first write.
TEST_F(Undo, ARecordCutShortByACrashIsSkipped) {
    RunScript(P, {Image}, Then(WriteSector(0, "11"), WriteSector(1, "22")));
    std::string journal = JournalFile();
    ASSERT_FALSE(journal.empty());
    uintmax_t size = fs::file_size(journal);
    fs::resize_file(journal, size - 300);
    std::string firstOnly = Original;
    firstOnly[0] = 0x11;
    WriteFileBytes(Image, firstOnly);

    RunScript(P, {Image},
              Then(WriteSector(3, "33"), {{{KeyCtrlU}, nullptr},
                                          {{'y'}, nullptr},
                                          {{KeyCtrlU}, nullptr},
                                          {{'y'}, nullptr},
                                          {{KeyCtrlU}, nullptr},
                                          {{}, nullptr}}));
    EXPECT_TRUE(ReadFileBytes(Image) == Original);
    std::vector<std::string> lines;
    ASSERT_EQ(ListTargetJournal(Image, lines), ListingResult::Listed);
    ASSERT_EQ(lines.size(), 4u);
    for (std::string& line : lines)
        line.erase(0, line.find("sector"));
    EXPECT_EQ(lines, (std::vector<std::string>{"sector 0  undo", "sector 3  undo",
                                               "sector 3  undone", "sector 0  undone"}));
}

// A journal held to three records (of about 1,210 bytes each, undos
// counted): after four writes the oldest has gone, and the undos of the two
// newest push out the third; the two oldest writes stay on the target.
TEST_F(Undo, TheSizeBoundDropsTheOldestRecords) {
    constexpr uint64_t Bound = 3800;
    std::vector<Batch> script;
    for (int sector = 0; sector < 4; ++sector)
        script = Then(script, WriteSector(sector, std::to_string(sector + 1) + "0"));
    script[0].Before = [&] { P.Journal->Journal.Limits = {3, Bound}; };
    for (int i = 0; i < 2; ++i)
        script = Then(script, {{{KeyCtrlU}, nullptr}, {{'y'}, nullptr}});
    int bells = 0;
    script.push_back({{KeyCtrlU}, [&] { bells = HeadlessBellCount(); }});
    script.push_back({{}, nullptr});
    ScriptResult run = RunScript(P, {Image}, script);
    EXPECT_LE(fs::file_size(JournalFile()), Bound);
    std::string expected = Original;
    expected[0] = 0x10;
    expected[512] = 0x20;
    EXPECT_TRUE(ReadFileBytes(Image) == expected);
    EXPECT_EQ(HeadlessBellCount(), bells + 1) << "the third Ctrl-U finds nothing";
    EXPECT_FALSE(UndoQuestionShown(run.Screens.back()));
}

// --no-journal writes without a record and has nothing to undo; a
// --read-only run refuses Ctrl-U as a write. Neither makes the state
// directory.
TEST_F(Undo, NoJournalAndReadOnlyRunsLeaveTheJournalAlone) {
    RunScript(P, {"--no-journal", Image},
              Then(WriteSector(1, "41"), {{{KeyCtrlU}, nullptr}, {{}, nullptr}}));
    std::string written = Original;
    written[512] = 0x41;
    EXPECT_TRUE(ReadFileBytes(Image) == written);
    EXPECT_FALSE(fs::exists(State));

    ScriptResult readOnly = RunScript(P, {"--read-only", Image}, {{{KeyCtrlU}, nullptr}});
    EXPECT_TRUE(AnyScreenShows(readOnly.PauseScreens, 12, 28, "This is a Read-Only file!"));
    EXPECT_FALSE(fs::exists(State));
    EXPECT_TRUE(ReadFileBytes(Image) == written);
}

struct Listed {
    int Code;
    std::string Out, Err;
};

Listed ListOf(const std::string& name) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Listed listed;
    listed.Code = ListRecordedWrites(name);
    listed.Out = testing::internal::GetCapturedStdout();
    listed.Err = testing::internal::GetCapturedStderr();
    return listed;
}

// --journal TARGET: the writes newest first, whatever name reaches the
// target; status 1 and a message without a journal or without a target.
TEST_F(Undo, JournalListsTheWritesNewestFirst) {
    Listed none = ListOf(Image);
    EXPECT_EQ(none.Code, 1);
    EXPECT_EQ(none.Out, "");
    EXPECT_EQ(none.Err, "vantor: no writes to " + Image + " are recorded\n");

    RunScript(P, {Image},
              Then(Then(WriteSector(0, "11", ChristmasEve), WriteSector(2, "22", NewYear)),
                   {{{KeyCtrlU}, nullptr}, {{'y'}, [] { TestWallClockSet(NewYear + 5000000); }}}));
    const std::string lines = "2027-01-02 10:00:05  sector 2  undo\n"
                              "2027-01-02 10:00:00  sector 2  undone\n"
                              "2026-12-24 08:15:02  sector 0\n";
    Listed listed = ListOf(Image);
    EXPECT_EQ(listed.Code, 0);
    EXPECT_EQ(listed.Out, lines);
    EXPECT_EQ(listed.Err, "");
    std::string link = Dir + "/link.img";
    fs::create_symlink(Image, link);
    MapDriveB(Image);
    DosResetDrives();
    EXPECT_EQ(ListOf(link).Out, lines);
    EXPECT_EQ(ListOf("b:").Out, lines);

    Listed missing = ListOf(Dir + "/missing\n.img");
    EXPECT_EQ(missing.Code, 1);
    EXPECT_EQ(missing.Err,
              "vantor: " + Dir + "/missing\\n.img: no such file, block device or drive letter\n");

    // The real program: its output and status.
    std::string command = "XDG_STATE_HOME=" + ShellQuoted(State) + " TZ=UTC0 " VANTOR_BINARY +
                          std::string(" --journal ") + ShellQuoted(Image) + "; echo status $?";
    EXPECT_EQ(CommandOutput(command), lines + "status 0\n");
    command = "XDG_STATE_HOME=" + ShellQuoted(Dir + "/elsewhere") + " " VANTOR_BINARY +
              std::string(" --journal ") + ShellQuoted(Image) + " 2>/dev/null; echo status $?";
    EXPECT_EQ(CommandOutput(command), "status 1\n");
}

// A record as the journal's first format stored it, with a CRC and no
// key: anyone who can put bytes into a sector can make one.
std::string Version1Record(const JournalRecord& r) {
    std::string out;
    auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>(value >> (8 * i));
    };
    const JournalTarget& t = r.Target;
    size_t n = r.Before.size();
    out = "\x89VJNL\r\n\x1A";
    put(84 + 2 * n + t.Path.size() + t.ImagePath.size() + 4, 4);
    put(1, 2);
    put(static_cast<uint8_t>(r.Kind), 1);
    put(t.Storage.BlockDevice ? 1 : 0, 1);
    put(r.Sequence, 8);
    put(r.Undoes, 8);
    put(static_cast<uint64_t>(r.Time), 8);
    put(r.Sector, 8);
    put(t.Storage.Device, 8);
    put(t.Storage.Inode, 8);
    put(t.Offset, 8);
    put(n, 2);
    put(0, 2);
    put(t.Path.size(), 4);
    put(t.ImagePath.size(), 4);
    out.append(r.Before.begin(), r.Before.end());
    out.append(r.After.begin(), r.After.end());
    out += t.Path + t.ImagePath;
    put(DosCrc32(reinterpret_cast<const uint8_t*>(out.data()), out.size()), 4);
    return out;
}

// Image A's sector 1 is written through a loop device (it then holds
// zeros); the device is detached and image B, zeros there too, attached in
// its place. B is another medium: nothing of A's is offered or listed.
TEST_F(Undo, AReattachedLoopDeviceIsAnotherMedium) {
    std::string a = Original;
    std::fill(a.begin() + 512, a.begin() + 1024, '\0');
    a[512] = 0x41;
    WriteFileBytes(Image, a);
    std::string other = Dir + "/other.img", b(4 * 512, '\0');
    WriteFileBytes(other, b);
    LoopDevice loop;
    if (!loop.Attach(Image)) GTEST_SKIP() << loop.Why;
    std::string device = loop.Path;
    RunScript(P, {device}, WriteSector(1, "00"));
    ASSERT_EQ(ReadFileBytes(Image).substr(512, 512), std::string(512, '\0'));
    ASSERT_EQ(ListOf(device).Code, 0);

    // The run left the device open; closed, it can be detached at once.
    DosCloseAll();
    loop.Detach();
    std::string attached;
    for (int attempt = 0; attempt < 20 && attached != "attached\n"; ++attempt) {
        if (attempt > 0) usleep(50000);
        attached = CommandOutput("losetup " + ShellQuoted(device) + " " + ShellQuoted(other) +
                                 " 2>&1 && echo attached");
    }
    if (attached != "attached\n") GTEST_SKIP() << device << " was taken meanwhile: " << attached;
    loop.Path = device;
    int bells = 0, afterCtrlU = 0;
    ScriptResult run = RunScript(P, {device},
                                 {{{KeyCtrlU}, [&] { bells = HeadlessBellCount(); }},
                                  {{'y'}, [&] { afterCtrlU = HeadlessBellCount(); }},
                                  {{}, nullptr}});
    EXPECT_FALSE(UndoQuestionShown(run.Screens[1]));
    EXPECT_EQ(afterCtrlU, bells + 1) << "nothing to undo";
    EXPECT_TRUE(ReadFileBytes(other) == b);
    Listed listed = ListOf(device);
    EXPECT_EQ(listed.Code, 1);
    EXPECT_EQ(listed.Out, "");
}

// An image handed over holds a whole journal record in sector 3, made to
// undo into sector 2. An ordinary write of sector 3 puts it into the
// journal inside the record's bytes; then the journal is cut short or one
// bit of it flips. The planted record is never listed and never undone.
TEST_F(Undo, ARecordPlantedInAJournalledSectorIsNeverListedOrUndone) {
    DosFile file;
    JournalTarget target;
    ASSERT_EQ(DosOpenFile(Image, DosAccess::ReadOnly, file), DosOk);
    ASSERT_EQ(FileJournalTarget(Image, file, target), DosOk);
    DosCloseFile(file);
    JournalRecord forged;
    forged.Sequence = 1000;
    forged.Time = ChristmasEve;
    forged.Sector = 2;
    forged.Before.assign(16, 'E');
    forged.After.assign(Original.begin() + 1024, Original.begin() + 1040);
    forged.Target = target;
    // As the first format stored it, and as this one does with a key of
    // the planter's own.
    JournalKey theirs;
    theirs.fill(0x5A);
    std::vector<uint8_t> keyed = EncodeJournalRecord(forged, theirs);
    std::string planted = Version1Record(forged) + std::string(keyed.begin(), keyed.end());
    ASSERT_LT(planted.size(), 480u);
    std::string handedOver = Original;
    handedOver.replace(3 * 512 + 16, planted.size(), planted);

    struct Case {
        const char* What;
        std::function<void(const std::string& journal)> Damage;
    };
    std::vector<Case> cases = {
        {"the journal cut short",
         [](const std::string& journal) { fs::resize_file(journal, fs::file_size(journal) - 40); }},
        {"the journal cut inside the planted records",
         [](const std::string& journal) { fs::resize_file(journal, 84 + 512 + 300); }},
        {"one bit of its time flipped",
         [](const std::string& journal) {
             std::string bytes = ReadFileBytes(journal);
             bytes[33] = static_cast<char>(bytes[33] ^ 0x04);
             WriteFileBytes(journal, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(State);
        WriteFileBytes(Image, handedOver);
        RunScript(P, {Image}, WriteSector(3, "41"));
        std::string written = ReadFileBytes(Image);
        ASSERT_EQ(written[3 * 512], 0x41);
        c.Damage(JournalFile());

        ScriptResult run =
            RunScript(P, {Image}, {{{KeyCtrlU}, nullptr}, {{'y'}, nullptr}, {{}, nullptr}});
        EXPECT_FALSE(UndoQuestionShown(run.Screens[1]));
        EXPECT_TRUE(ReadFileBytes(Image) == written);
        EXPECT_EQ(ListOf(Image).Out.find("sector 2"), std::string::npos);
    }
}

// A file at the journal's name that is not a journal of this program's: a
// hard link to a file of the user's, or a file that holds no record. It is
// not written, cut or read as a journal: the write asks "Write anyway?".
TEST_F(Undo, AFileAtTheJournalsNameThatIsNoJournalIsNeverWritten) {
    for (bool hardLink : {true, false}) {
        SCOPED_TRACE(hardLink ? "a hard link" : "a file holding no record");
        fs::remove_all(State);
        WriteFileBytes(Image, Original);
        RunScript(P, {Image}, WriteSector(1, "41"));
        std::string journal = JournalFile(), precious = Dir + "/precious.txt";
        const std::string text = "the user's only copy\n";
        fs::remove(journal);
        if (hardLink) {
            WriteFileBytes(precious, text);
            fs::create_hard_link(precious, journal);
        } else {
            WriteFileBytes(journal, text);
        }
        std::string before = ReadFileBytes(Image);
        ScriptResult run = RunScript(P, {Image}, Then(WriteSector(2, "42"), {{{'n'}, nullptr}}));
        EXPECT_EQ(ScreenText(run.Screens[2], 12, 26, 30), "No undo record could be saved.");
        std::string why =
            hardLink ? "a journal file has another link" : "a journal file holds no record";
        EXPECT_EQ(ScreenText(run.Screens[2], 14, 26, static_cast<int>(why.size())), why);
        EXPECT_EQ(ReadFileBytes(journal), text);
        if (hardLink) {
            EXPECT_EQ(ReadFileBytes(precious), text);
        }
        EXPECT_TRUE(ReadFileBytes(Image) == before);
    }
}

// The question names the journal directory and the system's words: a
// read-only and a full file system. A long path shows its end, so that the
// window keeps its frame.
TEST_F(Undo, TheQuestionSaysWhyNoRecordCouldBeSaved) {
    struct Case {
        const char* What;
        bool Full;
        std::string Words;
    };
    for (const Case& c : {Case{"read-only", false, "read-only file system"},
                          Case{"full", true, "no space left on device"}}) {
        SCOPED_TRACE(c.What);
        SmallTmpfs tmpfs;
        if (!tmpfs.Mount(Dir + "/" + c.What, "64k")) GTEST_SKIP() << tmpfs.Why;
        std::string state = tmpfs.Path + "/a-state-directory-with-a-name-too-long-to-show";
        fs::create_directories(state);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        WriteFileBytes(Image, Original);
        ASSERT_TRUE(c.Full ? tmpfs.Fill() : tmpfs.MakeReadOnly());
        ScriptResult run = RunScript(P, {Image}, Then(WriteSector(1, "41"), {{{'n'}, nullptr}}));
        setenv("XDG_STATE_HOME", State.c_str(), 1);
        const Screen& asked = run.Screens[2];
        EXPECT_EQ(ScreenText(asked, 12, 26, 30), "No undo record could be saved.");
        std::string where = state + "/vantor/journal";
        EXPECT_EQ(ScreenText(asked, 13, 26, 34), "~" + where.substr(where.size() - 32) + " ");
        EXPECT_EQ(ScreenText(asked, 14, 26, 34), c.Words + std::string(34 - c.Words.size(), ' '));
        EXPECT_EQ(ScreenText(asked, 16, 26, 13), "Write anyway?");
        // The frame is whole: its right edge on every row of the window.
        for (int row = 11; row <= 19; ++row)
            EXPECT_EQ(ScreenText(asked, row, 60, 1), ScreenText(asked, 11, 60, 1)) << row;
        EXPECT_TRUE(ReadFileBytes(Image) == Original);
    }
}

// A record whose bytes never reached the target (a crash between the
// record and the write: the sector holds what it held before) is listed
// as such, and not undone.
TEST_F(Undo, JournalMarksARecordWhoseBytesNeverReachedTheTarget) {
    RunScript(P, {Image}, Then(WriteSector(1, "41", ChristmasEve), WriteSector(2, "42", NewYear)));
    std::string crashed = Original;
    crashed[1024] = 0x42;
    WriteFileBytes(Image, crashed); // sector 1 never written
    Listed listed = ListOf(Image);
    EXPECT_EQ(listed.Out, "2027-01-02 10:00:00  sector 2\n"
                          "2026-12-24 08:15:02  sector 1  not written\n");
    ScriptResult run =
        RunScript(P, {Image},
                  {{{KeyCtrlU}, nullptr}, {{'y'}, nullptr}, {{KeyCtrlU}, nullptr}, {{}, nullptr}});
    EXPECT_EQ(ScreenText(run.Screens[1], 13, 26, 11), "sector 2 of");
    EXPECT_FALSE(UndoQuestionShown(run.Screens[3])) << "the write that never happened is passed";
    EXPECT_TRUE(ReadFileBytes(Image) == Original);
}

} // namespace
