// Reading, writing and moving through the sectors of a file target.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "display/number_forms.h"
#include "edit/write_sector.h"
#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"
#include "read_mode_script.h"
#include "target/sector_access.h"

namespace {

// Each call reuses the one path, so a case starts from fresh contents. A test rebuilds the
// expected bytes later by calling PatternBytes with the same size and seed.
std::string FileOf(size_t size, int seed = 0) {
    std::string path = TempDir() + "/target.bin";
    WriteFileBytes(path, PatternBytes(size, seed));
    return path;
}

// The sector shown when the keys of Open ran out, as it was read.
uint8_t AsRead[SectorSize];

// Runs the program on path and presses keys; the state stays for the test.
ScriptResult Open(Program& p, const std::string& path, std::vector<KeyCode> keys = {},
                  std::vector<std::string> options = {}) {
    options.push_back(path);
    ScriptResult run = RunScript(p, options, {{std::move(keys), nullptr}});
    std::memcpy(AsRead, p.View.SectorBuffer, SectorSize);
    return run;
}

void WriteAsRead(Program& p) {
    WriteCurrentSector(p, AsRead);
}

// Writes the current sector with the given answer queued.
ScriptResult WriteWithAnswer(Program& p, std::vector<KeyCode> answer) {
    p.View.SectorWritten = false;
    return RunScriptSteps([&] { WriteAsRead(p); }, {{std::move(answer), nullptr}});
}

} // namespace

TEST(SectorAccess, PartialAndFullLastSectors) {
    Program p;
    struct Case {
        size_t Size;
        int64_t Last;
        bool Full;
        int LastLength;
    } cases[] = {
        {1000, 1, false, 488}, {1024, 1, true, 512}, {1025, 2, false, 1},
        {512, 0, true, 512},   {1, 0, false, 1},     {0, 0, false, 0},
    };
    for (const Case& c : cases) {
        std::string path = FileOf(c.Size, 3);
        ScriptResult run = Open(p, path, {KeyEnd});
        ASSERT_TRUE(run.Result.KeysRanOut) << c.Size;
        EXPECT_EQ(p.Target.LastSector, c.Last) << c.Size;
        EXPECT_EQ(p.Target.LastSectorFull, c.Full) << c.Size;
        EXPECT_EQ(p.View.CurrentSector, c.Last) << c.Size;
        EXPECT_EQ(p.View.SectorLength, c.LastLength) << c.Size;
        std::string bytes = PatternBytes(c.Size, 3);
        for (int i = 0; i < SectorSize; ++i) {
            size_t at = static_cast<size_t>(c.Last) * SectorSize + i;
            uint8_t expected = at < c.Size ? static_cast<uint8_t>(bytes[at]) : 0;
            ASSERT_EQ(p.View.SectorBuffer[i], expected) << c.Size << " offset " << i;
        }
    }
}

TEST(SectorAccess, LargeFileKeepsEverySectorReachable) {
    Program p;
    // 40 MiB, sparse: 81,920 sectors, not cut to 16 bits.
    std::string path = TempDir() + "/large.img";
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, 40ull << 20);
    {
        // A mark in the last sector.
        int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "LAST", 4, (40ll << 20) - 512), 4);
        close(fd);
    }
    ScriptResult run = Open(p, path, {KeyEnd});
    EXPECT_EQ(p.Target.LastSector, 81919);
    EXPECT_EQ(p.View.CurrentSector, 81919);
    EXPECT_EQ(TextAt(3, 56, 4), "LAST");
    EXPECT_EQ(TextAt(2, 27, 22), "Sector: 81919 of 81919");
    EXPECT_EQ(TextAt(2, 70, 5), "(EOF)");
}

TEST(Navigation, MovesAndRefusalsAtBothEnds) {
    Program p;
    std::string path = FileOf(3 * 512); // sectors 0-2
    struct Case {
        std::vector<KeyCode> Keys;
        int64_t Sector;
        int Bells;
    } cases[] = {
        {{KeyHome}, 0, 1},
        {{KeyPgUp}, 0, 1},
        {{KeyUp}, 0, 1},
        {{KeyLeft}, 0, 1},
        {{KeyShiftTab}, 0, 1},
        {{KeyPgDn}, 1, 0},
        {{KeyDown, KeyRight, KeyTab}, 2, 1},
        {{KeyEnd}, 2, 0},
        {{KeyEnd, KeyEnd}, 2, 1},
        {{KeyEnd, KeyPgDn}, 2, 1},
        {{KeyEnd, KeyPgUp, KeyLeft}, 0, 0},
        {{KeyEnd, KeyHome, KeyShiftTab}, 0, 1},
    };
    for (const Case& c : cases) {
        ScriptResult run = Open(p, path, c.Keys);
        ASSERT_TRUE(run.Result.KeysRanOut);
        EXPECT_EQ(p.View.CurrentSector, c.Sector) << c.Keys.size() << " keys from " << c.Keys[0];
        EXPECT_EQ(HeadlessBellCount(), c.Bells) << c.Keys.size() << " keys from " << c.Keys[0];
        // The screen shows the sector that was read.
        EXPECT_EQ(TextAt(2, 27, 22), "Sector:     " + std::to_string(c.Sector) + " of     2");
    }
}

TEST(WriteSector, OnlyYesWritesAndTheFileNeverGrows) {
    Program p;
    struct Case {
        std::vector<KeyCode> Answer;
        bool Written;
    } cases[] = {
        {{'Y'}, true},       {{'y'}, true},     {{'n'}, false}, {{'N'}, false},
        {{KeyEnter}, false}, {{KeyEsc}, false}, {{' '}, false},
    };
    for (const Case& c : cases) {
        std::string path = FileOf(1000);
        Open(p, path, {KeyPgDn});
        std::memset(p.View.SectorBuffer, 0xEE, SectorSize);
        ScriptResult run = WriteWithAnswer(p, c.Answer);
        EXPECT_EQ(p.View.SectorWritten, c.Written) << c.Answer[0];
        std::string expected = PatternBytes(1000);
        if (c.Written) std::fill(expected.begin() + 512, expected.end(), '\xEE');
        EXPECT_EQ(ReadFileBytes(path), expected) << c.Answer[0];
        EXPECT_EQ(OpenWindowCount(p.Windows), 0);
    }
}

TEST(WriteSector, FullLastSectorWritesAll512Bytes) {
    Program p;
    std::string path = FileOf(1024);
    Open(p, path, {KeyEnd});
    std::memset(p.View.SectorBuffer, 0x11, SectorSize);
    WriteWithAnswer(p, {'y'});
    std::string expected = PatternBytes(1024);
    std::fill(expected.begin() + 512, expected.end(), '\x11');
    EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(WriteSector, ConfirmationWindow) {
    Program p;
    std::string path = FileOf(2048);
    Open(p, path, {KeyPgDn});
    ScriptResult run = WriteWithAnswer(p, {'n'});
    ASSERT_GE(run.Screens.size(), 1u);
    const Screen& asked = run.Screens[0];
    EXPECT_EQ(ScreenText(asked, 10, 21, 20), "[ WRITE the Sector ]");
    EXPECT_EQ(ScreenText(asked, 12, 26, 24), "ARE YOU SURE you want to");
    EXPECT_EQ(ScreenText(asked, 14, 26, 28), "make these changes to sector");
    EXPECT_EQ(ScreenText(asked, 16, 26, 13), "number     1?");
    EXPECT_EQ(ScreenText(asked, 18, 26, 14), "<Y>es or <N>o:");
    EXPECT_EQ(ScreenAttr(asked, 18, 26), AttrFilename(p.Palette));
    EXPECT_EQ(ScreenAttr(asked, 18, 27), AttrDialog(p.Palette));
    EXPECT_EQ(ScreenAttr(asked, 18, 28), AttrFilename(p.Palette));
    EXPECT_EQ(ScreenAttr(asked, 18, 36), AttrDialog(p.Palette));
}

TEST(WriteSector, NoConfirmWritesAtOnce) {
    Program p;
    std::string path = FileOf(1024);
    Open(p, path);
    p.Settings.NoConfirm = true;
    std::memset(p.View.SectorBuffer, 0x22, SectorSize);
    KeyQueueClear();
    Keys({'n'}); // not a question's answer: stays in the keyboard buffer
    p.View.SectorWritten = false;
    RunResult result = RunSteps(p, WriteAsRead);
    EXPECT_FALSE(result.KeysRanOut);
    EXPECT_TRUE(p.View.SectorWritten);
    EXPECT_EQ(KeyQueueSize(), 1u);
    EXPECT_EQ(ReadFileBytes(path).substr(0, 512), std::string(512, '\x22'));
}

TEST(WriteSector, FailedWriteIsReportedAndNotCountedAsWritten) {
    Program p;
    std::string path = FileOf(1024);
    Open(p, path);
    // The target's handle now refuses writes, as a failing device would.
    int readOnly = open(path.c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    ASSERT_GE(dup2(readOnly, p.Target.TargetFile.Handle), 0);
    close(readOnly);
    Screen before = ScreenImage();
    std::memset(p.View.SectorBuffer, 0x33, SectorSize);
    ScriptResult run = WriteWithAnswer(p, {'y'});
    EXPECT_FALSE(p.View.SectorWritten);
    EXPECT_EQ(ReadFileBytes(path), PatternBytes(1024));
    ASSERT_TRUE(AnyScreenShows(run.PauseScreens, 2, 64, "Write Error!"));
    for (const Screen& s : run.PauseScreens) {
        if (ScreenText(s, 2, 64, 12) == "Write Error!") {
            EXPECT_EQ(ScreenAttr(s, 2, 64), static_cast<uint8_t>(AttrFilename(p.Palette) + 128));
        }
    }
    // Three seconds, then row 2 as it was.
    EXPECT_GE(MillisecondsNow(), 2000u);
    EXPECT_EQ(ScreenImage(), before);
}

TEST(WriteSector, ReadOnlyRunRefusesEveryWrite) {
    Program p;
    std::string path = FileOf(1024);
    ScriptResult opened = Open(p, path, {}, {"--read-only"});
    EXPECT_TRUE(p.Target.TargetReadOnly);
    // No message for a run the user asked to be read-only.
    EXPECT_FALSE(AnyScreenShows(opened.PauseScreens, 12, 28, "This is a Read-Only file!") ||
                 AnyScreenShows(opened.Screens, 12, 28, "This is a Read-Only file!"));
    p.Settings.NoConfirm = true;
    std::memset(p.View.SectorBuffer, 0x44, SectorSize);
    ScriptResult run = WriteWithAnswer(p, {});
    EXPECT_FALSE(p.View.SectorWritten);
    EXPECT_EQ(ReadFileBytes(path), PatternBytes(1024));
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 28, "This is a Read-Only file!"));
}

// F3 A B F4 y typed in one burst: the y came before the question could be
// seen, so it does not answer it; a y typed once the question is drawn does.
TEST(WriteSector, KeysTypedBeforeTheQuestionDoNotAnswerIt) {
    Program p;
    std::string path = FileOf(1024);
    std::string whileAsked;
    ScriptResult run = RunScript(p, {path},
                                 {{{KeyF3, 'A', 'B', KeyF4, 'y'}, nullptr},
                                  {{'y'}, [&] { whileAsked = ReadFileBytes(path); }},
                                  {{}, nullptr}});
    EXPECT_EQ(whileAsked, PatternBytes(1024));
    EXPECT_EQ(ScreenText(run.Screens[1], 10, 21, 20), "[ WRITE the Sector ]");
    std::string expected = PatternBytes(1024);
    expected[0] = '\xAB';
    EXPECT_EQ(ReadFileBytes(path), expected);
    EXPECT_EQ(ScreenText(run.Screens.back(), 2, 64, 6), " Read ");
}

// Another writer changes the sector between F3 and the answer Y: nothing is
// written, the message says why, and edit mode goes on with the edit on the
// screen; Esc then shows the other writer's bytes. A sector that cannot be
// read again is a write error, nothing written.
TEST(WriteSector, AnotherWritersChangeIsNeverUndone) {
    Program p;
    const std::string changed = "Sector changed on the target since it was read: nothing written";
    struct Case {
        const char* Name;
        bool Drive;
        bool NoConfirm;
        bool Unreadable; // the read before the write fails instead
    } cases[] = {
        {"file", false, false, false},
        {"drive", true, false, false},
        {"file without the question", false, true, false},
        {"unreadable", false, false, true},
    };
    for (const Case& c : cases) {
        std::string dir = TempDir();
        std::string image = dir + "/target.img";
        const std::string bytes = PatternBytes(4 * 512, 1);
        WriteFileBytes(image, bytes);
        SavedVariable home("HOME"), config("MTOOLSRC");
        setenv("HOME", dir.c_str(), 1);
        WriteFileBytes(dir + "/mtoolsrc", "drive b: file=\"" + image + "\"\n");
        setenv("MTOOLSRC", (dir + "/mtoolsrc").c_str(), 1);

        // The other writer's bytes 0 and 1 of sector 1.
        std::string theirs = bytes;
        theirs[512] = 'Z';
        theirs[513] = 'Z';
        auto otherWriter = [&] {
            if (c.Unreadable) {
                DosInjectReadFault(image, 512);
            } else {
                WriteFileBytes(image, theirs);
            }
        };
        // Byte 6 of sector 1 becomes 99h; the other writer comes before F4.
        std::vector<Batch> script = {
            {{KeyPgDn, KeyF3, KeyRight, KeyRight, KeyRight, KeyRight, KeyRight, KeyRight, KeyRight,
              KeyRight, KeyRight, KeyRight, '9', '9'},
             [&] { p.Settings.NoConfirm = c.NoConfirm; }},
            {{KeyF4}, otherWriter},
        };
        if (!c.NoConfirm) script.push_back({{'y'}, nullptr});
        script.push_back({{KeyEsc}, [] { DosClearInjectedFaults(); }});
        ScriptResult run = RunScript(p, {c.Drive ? "b:" : image}, std::move(script));
        home.Restore();
        config.Restore();
        DosClearInjectedFaults();

        EXPECT_EQ(ReadFileBytes(image), c.Unreadable ? bytes : theirs) << c.Name;
        EXPECT_EQ(AnyScreenShows(run.PauseScreens, 12, 9, changed), !c.Unreadable) << c.Name;
        EXPECT_EQ(AnyScreenShows(run.PauseScreens, 2, 64, "Write Error!"), c.Unreadable) << c.Name;
        // Still in edit mode, the edit on the screen in the changed colour,
        // the bytes around it as this program read them.
        const Screen& editing = run.Screens[run.Screens.size() - 2];
        EXPECT_EQ(ScreenText(editing, 2, 64, 6), " Edit ") << c.Name;
        EXPECT_EQ(ScreenText(editing, 3, 17, 2), "99") << c.Name;
        EXPECT_EQ(ScreenAttr(editing, 3, 17), AttrChanged(p.Palette)) << c.Name;
        auto hexOf = [&](size_t at) { return HexText(static_cast<uint8_t>(bytes[at]), 1); };
        EXPECT_EQ(ScreenText(editing, 3, 7, 4), hexOf(512) + hexOf(513)) << c.Name;
        // Esc reads the sector as the target holds it.
        const Screen& after = run.Screens.back();
        EXPECT_EQ(ScreenText(after, 2, 64, 6), " Read ") << c.Name;
        EXPECT_EQ(ScreenText(after, 3, 56, 2), c.Unreadable ? ".." : "ZZ") << c.Name;
        EXPECT_EQ(ScreenText(after, 3, 17, 2), hexOf(517)) << c.Name;
    }
}

// Another program makes the file longer or shorter between keys: each move,
// each seek and each return from edit mode takes the size as it is then.
TEST(Navigation, FollowsAFileThatGrowsOrShrinks) {
    Program p;
    std::string path = FileOf(3 * 512); // sectors 0-2
    auto sizeTo = [&](uintmax_t size) {
        return [&path, size] { std::filesystem::resize_file(path, size); };
    };
    std::vector<Batch> script = {
        {{KeyEnd}, nullptr},
        {{KeyPgDn}, sizeTo(6 * 512)},      // 1: grown, the last no longer last
        {{KeyEnd}, nullptr},               // 2
        {{KeyPgUp}, sizeTo(4 * 512 + 10)}, // 3: from past the new end
        {{KeyHome, KeyF3, '1', '2'}, nullptr},
        {{KeyEsc}, sizeTo(2 * 512 + 10)}, // 5: cut while editing
        {{KeyF3, '3', '4', KeyF4}, nullptr},
        {{'y'}, sizeTo(5 * 512 + 1)}, // 7: grown while asked
        {{KeyF4}, sizeTo(8 * 512)},
        {Typed("99"), nullptr}, // 9: the seek's range
    };
    ScriptResult run = RunScript(p, {path}, std::move(script));
    auto numbers = [&](size_t after) { return ScreenText(run.Screens[after + 1], 2, 27, 22); };
    EXPECT_EQ(numbers(1), "Sector:     3 of     5");
    EXPECT_EQ(numbers(2), "Sector:     5 of     5");
    EXPECT_EQ(numbers(3), "Sector:     4 of     4");
    EXPECT_EQ(numbers(5), "Sector:     0 of     2");
    EXPECT_EQ(ScreenText(run.Screens[6], 2, 64, 6), " Read ");
    EXPECT_EQ(numbers(7), "Sector:     0 of     5");
    EXPECT_EQ(numbers(9), "Sector:     7 of     7");
    EXPECT_EQ(TextAt(2, 70, 5), "(EOF)");
    // The cut took away bytes; what grew back afterwards is zeros.
    std::string expected = PatternBytes(2 * 512 + 10);
    expected.resize(8 * 512, '\0');
    expected[0] = '\x34';
    EXPECT_TRUE(ReadFileBytes(path) == expected);
}
