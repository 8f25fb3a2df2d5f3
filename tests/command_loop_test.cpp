// The read-mode command loop: keys without a command, the found-bytes
// highlight, the question before quitting and the exit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "read_mode_script.h"

namespace {

// Drives the read-mode loop with scripted keys and checks both the screen and the program's state.
// A script is a list of batches: a batch's hook runs while the program waits, before that batch's
// keys are taken, so it sees the effect of the earlier ones. Screen 0 of a run is the one before
// the first key, and screen 1 shows what the first batch did. The checks go from ignored keys
// through the found highlight and the quit question to the state the exit leaves behind.
std::string ThreeSectorFile() {
    std::string path = TempDir() + "/three.bin";
    WriteFileBytes(path, PatternBytes(3 * 512));
    return path;
}

// Paints two cells as a search marks a found byte.
void MarkFoundByte(Program& p) {
    PaintRegion(5, 7, 1, 2, AttrFound(p.Palette));
    p.View.FoundShown = true;
}

} // namespace

TEST(CommandLoop, KeyWithoutACommandBeepsAndChangesNothing) {
    Program p;
    std::string path = ThreeSectorFile();
    // Plain characters and extended keys are both tried. An extended key is 256 plus its scan
    // code, so Alt-X is 256 + 45 = 301 and F11 is 256 + 133 = 389.
    for (KeyCode key : {KeyCode('a'), KeyCode('Y'), KeyCode(301) /* Alt-X */,
                        KeyCode(389) /* F11 */, KeyCode(KeyShiftF1)}) {
        ScriptResult run = RunScript(p, {path}, {{{key}, nullptr}});
        ASSERT_EQ(run.Screens.size(), 2u);
        EXPECT_EQ(run.Screens[1], run.Screens[0]) << key;
        EXPECT_EQ(HeadlessBellCount(), 1) << key;
        EXPECT_EQ(p.View.CurrentSector, 0);
        EXPECT_FALSE(run.Result.Ended) << key;
    }
}

TEST(CommandLoop, ClearingKeysRemoveTheFoundHighlightOthersKeepIt) {
    Program p;
    std::string path = ThreeSectorFile();
    struct Case {
        KeyCode Key;
        bool Clears;
    } cases[] = {
        {KeyHome, true},   {KeyEnd, true},  {KeyPgUp, true},      {KeyPgDn, true},
        {KeyUp, true},     {KeyDown, true}, {KeyF4, true},        {KeyShiftF4, true},
        {KeyF6, true},     {KeyF8, true},   {KeyShiftF8, true},   {KeyLeft, false},
        {KeyRight, false}, {KeyTab, false}, {KeyShiftTab, false},
    };
    for (const Case& c : cases) {
        // Filled by the hook that paints and read by the next one, so the check compares with the
        // attribute really painted.
        uint8_t found = 0;
        // The first PgDn leads from sector 0 to sector 1, the middle one, so that keys going back
        // and keys going forward both have a sector to go to.
        ScriptResult run = RunScript(p, {path},
                                     {{{KeyPgDn}, nullptr},
                                      {{c.Key},
                                       [&] {
                                           MarkFoundByte(p);
                                           found = AttrFound(p.Palette);
                                       }},
                                      {{}, [&] {
                                           EXPECT_EQ(p.View.FoundShown, !c.Clears) << c.Key;
                                           EXPECT_EQ(AttrAt(5, 7) == found, !c.Clears) << c.Key;
                                           if (c.Clears) {
                                               // Differing from the found colour is not enough; the
                                               // cell must be back in the main window's colour.
                                               EXPECT_EQ(AttrAt(5, 7), AttrMain(p.Palette));
                                           }
                                       }}});
        EXPECT_GE(run.Screens.size(), 3u) << c.Key;
    }
}

TEST(CommandLoop, RightKeepsThePaintedCellsUntilPgDn) {
    Program p;
    std::string path = ThreeSectorFile();
    // The hook paints before Right is taken, so screen 1 shows sector 1 with the mark still on it,
    // and screen 2 shows sector 2 without it. Right changes the sector but leaves the highlight;
    // PgDn changes the sector and clears it.
    ScriptResult run =
        RunScript(p, {path}, {{{KeyRight}, [&] { MarkFoundByte(p); }}, {{KeyPgDn}, nullptr}});
    ASSERT_EQ(run.Screens.size(), 3u);
    EXPECT_EQ(ScreenText(run.Screens[1], 2, 27, 13), "Sector:     1");
    EXPECT_EQ(ScreenAttr(run.Screens[1], 5, 7), AttrFound(p.Palette));
    EXPECT_EQ(ScreenText(run.Screens[2], 2, 27, 13), "Sector:     2");
    EXPECT_EQ(ScreenAttr(run.Screens[2], 5, 7), AttrMain(p.Palette));
    EXPECT_FALSE(p.View.FoundShown);
}

// Runs four quit keys against six answers, 24 runs in all; only y and Y may end the program, while
// n, Enter, Esc and q count as no.
TEST(ConfirmQuit, EachQuitKeyNamesItselfAndOnlyYesQuits) {
    Program p;
    std::string path = ThreeSectorFile();
    struct Quit {
        KeyCode Key;
        const char* Name;
    } quits[] = {
        {KeyEsc, " Esc "}, {KeyF9, " F9 "}, {KeyCtrlC, " Ctrl-C "}, {KeyCtrlBreak, " Ctrl-Break "}};
    for (const Quit& q : quits) {
        for (KeyCode answer : {KeyCode('y'), KeyCode('Y'), KeyCode('n'), KeyCode(KeyEnter),
                               KeyCode(KeyEsc), KeyCode('q')}) {
            bool yes = answer == 'y' || answer == 'Y';
            ScriptResult run =
                RunScript(p, {path}, {{{q.Key}, nullptr}, {{answer}, [] {
                                                               // This hook runs while the question waits for its
                                                               // answer. The question fills columns 23 to 35 of row
                                                               // 14, and the cursor stands at column 37.
                                                               EXPECT_TRUE(CursorVisible());
                                                               int row, column;
                                                               GetCursorPos(row, column);
                                                               EXPECT_EQ(row, 14);
                                                               EXPECT_EQ(column, 37);
                                                           }}});
            // Screen 1 is indexed next, so a shorter run must stop the test here; EXPECT would go
            // on and read past the end.
            ASSERT_GE(run.Screens.size(), 2u);
            const Screen& asked = run.Screens[1];
            std::string name = q.Name;
            // The name's own blanks count and carry the file name colour: " Esc " is 5 long, so it
            // covers columns 22 to 26 and the dialog colour starts at column 27.
            int length = static_cast<int>(name.size());
            EXPECT_EQ(ScreenText(asked, 10, 21, 17), "[ Interruption! ]");
            EXPECT_EQ(ScreenText(asked, 12, 22, length + 17), name + "has been struck. ");
            EXPECT_EQ(ScreenAttr(asked, 12, 22), AttrFilename(p.Palette));
            EXPECT_EQ(ScreenAttr(asked, 12, 22 + length - 1), AttrFilename(p.Palette));
            EXPECT_EQ(ScreenAttr(asked, 12, 22 + length), AttrDialog(p.Palette));
            EXPECT_EQ(ScreenText(asked, 14, 23, 13), "Quit Vantor? ");
            EXPECT_EQ(ScreenAttr(asked, 14, 23), AttrDialog(p.Palette));
            EXPECT_EQ(run.Result.Ended, yes) << name << answer;
            if (yes) {
                EXPECT_EQ(run.Result.ExitCode, 0);
            } else {
                ASSERT_EQ(run.Screens.size(), 3u);
                EXPECT_EQ(run.Screens[2], run.Screens[0]) << name << answer;
                EXPECT_FALSE(CursorVisible());
                EXPECT_EQ(OpenWindowCount(p.Windows), 0);
            }
        }
    }
}

TEST(ConfirmQuit, NoConfirmQuitsAtOnce) {
    Program p;
    std::string path = ThreeSectorFile();
    for (KeyCode key : {KeyEsc, KeyF9, KeyCtrlC, KeyCtrlBreak}) {
        // The switch is set in the hook, once the program is up and before the key is taken, so
        // that the key already finds it on.
        ScriptResult run = RunScript(p, {path}, {{{key}, [&] { p.Settings.NoConfirm = true; }}});
        EXPECT_TRUE(run.Result.Ended) << key;
        EXPECT_EQ(run.Result.ExitCode, 0);
        ASSERT_EQ(run.Screens.size(), 2u); // no question waited for a key
        EXPECT_EQ(ScreenText(run.Screens[1], 12, 22, 5), "     ");
    }
}

TEST(ExitProgram, PutsTheMachineBackAsItWasFound) {
    Program p;
    std::string path = ThreeSectorFile();
    std::string elsewhere = TempDir();
    DosFile target;
    // The hook runs while the file is still open: it keeps the handle so that its closing can be
    // checked after the exit, and changes the directory so that going back to the start directory
    // is a real change.
    ScriptResult run = RunScript(p, {path}, {{{KeyEsc, 'y'}, [&] {
                                                  target = p.Target.TargetFile;
                                                  DosChangeDirectory(elsewhere);
                                              }}});
    ASSERT_TRUE(run.Result.Ended);
    EXPECT_EQ(run.Result.ExitCode, 0);
    EXPECT_FALSE(DosFileIsOpen(target));
    std::string now;
    DosGetCurrentDirectory(now);
    EXPECT_EQ(now, p.Session.StartDirectory);
    EXPECT_EQ(ReadColourSelect(), p.Session.SavedBorder);
    EXPECT_EQ(GetCursorShape(), p.Session.SavedCursorShape);
    // Only the low four bits, the foreground colour, stay; the background becomes black. A saved
    // 1Fh, for example, gives 0Fh.
    uint8_t cleared = p.Session.SavedTextAttribute & 0x0F;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(CharAt(row, column), ' ') << row << "," << column;
            ASSERT_EQ(AttrAt(row, column), cleared) << row << "," << column;
        }
    }
    int row, column;
    GetCursorPos(row, column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
}

TEST(CommandLoop, CtrlZReadsTheSectorAgainAndComesBackInColour) {
    Program p;
    std::string path = ThreeSectorFile();
    // Del: monochrome; Ctrl-Z, then Esc and Q leave the customisation screen
    // keeping the settings; meanwhile the screen has borrowed the buffer.
    ScriptResult run = RunScript(
        p, {path}, {{{KeyDel}, nullptr}, {{KeyCtrlZ, KeyEsc, 'Q'}, [&] {
                                              EXPECT_FALSE(p.Palette.ColourMode);
                                              // Spoils the shared buffer while the program waits
                                              // for Ctrl-Z, so the comparison below can only hold
                                              // if the sector has been read from the file again.
                                              std::memset(p.View.SectorBuffer, 0x5A, SectorSize);
                                          }}});
    ASSERT_TRUE(run.Result.KeysRanOut);
    EXPECT_TRUE(p.Palette.ColourMode);
    EXPECT_EQ(AttrMain(p.Palette), p.Settings.Colours[SlotMain - 1]);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.View.SectorBuffer), SectorSize),
              PatternBytes(512));
    EXPECT_EQ(TextAt(2, 27, 22), "Sector:     0 of     2");
    EXPECT_EQ(AttrAt(3, 7), AttrMain(p.Palette));
    EXPECT_EQ(OpenWindowCount(p.Windows), 0);
}

// A termination signal reads as Esc wherever the program waits: whatever
// runs backs out without a change, the loop ends and the program's exit
// runs once, with 128 + the signal's number, at once (no pause, no
// sound), writing nothing.
TEST(ExitProgram, ATerminationSignalBacksOutOfWhateverRunsAndEndsOnce) {
    Program p;
    struct Case {
        const char* Name;
        std::vector<KeyCode> Keys;
    } cases[] = {
        {"read mode", {}},
        {"the seek prompt", {KeyF4, '2'}},
        {"edit mode, a byte changed", {KeyF3, 'A', 'B'}},
        {"the write question", {KeyF3, 'A', 'B', KeyF4}},
        {"the quit question", {KeyEsc}},
        {"the help window", {KeyF10}},
        {"the recovery file prompt", {KeyF1}},
        {"the print question", {KeyCtrlP}},
        {"the customisation screen", {KeyCtrlZ}},
        {"a colour picked", {KeyCtrlZ, KeyDown, KeyDown, KeyEnter}},
        {"the target prompt after F5", {KeyF5}},
        {"the directory browser", {KeyF5, KeyEnter}},
    };
    for (const Case& c : cases) {
        std::string path = ThreeSectorFile();
        uint64_t raisedAt = 0;
        int bellsAtRaise = 0;
        std::vector<Batch> batches;
        if (!c.Keys.empty()) batches.push_back({c.Keys, nullptr});
        // A batch without keys: its hook runs at the wait that the case's keys led to. Clock and
        // bell count are read just before the signal is raised, since the keys themselves may have
        // beeped or taken time.
        batches.push_back({{}, [&] {
                               raisedAt = MillisecondsNow();
                               bellsAtRaise = HeadlessBellCount();
                               RaiseTerminationForTest();
                           }});
        ScriptResult run = RunScript(p, {path}, batches);
        EXPECT_TRUE(run.Result.Ended) << c.Name;
        EXPECT_EQ(run.Result.ExitCode, 128 + SIGTERM) << c.Name;
        // Timed waits move the test clock on, so an unchanged time means that no pause came after
        // the signal.
        EXPECT_EQ(MillisecondsNow(), raisedAt) << c.Name << ": a pause after the signal";
        EXPECT_EQ(HeadlessBellCount(), bellsAtRaise) << c.Name << ": a sound after the signal";
        // Even with a byte changed to ABh or the write question open, the file keeps its 1536
        // bytes as they were.
        EXPECT_EQ(ReadFileBytes(path), PatternBytes(3 * 512)) << c.Name;
        EXPECT_EQ(RowText(2), std::string(80, ' ')) << c.Name << ": the screen is cleared";
        EXPECT_EQ(GetCursorShape(), p.Session.SavedCursorShape) << c.Name;
    }
}
