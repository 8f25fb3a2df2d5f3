// The status line, the gauge, the key bars, the sounds and the message box.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "custom/settings_block.h"
#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "display/toggles.h"
#include "harness.h"
#include "platform/pc/pc.h"
#include "read_mode_script.h"

namespace {

// Puts a Program into a known read-mode state without running start-up. The built-in settings come
// first, because the palette is made from them and because they would overwrite the decimal base
// chosen after them.
void ReadModeColours(Program& p) {
    FreshPlatform();
    SetBuiltInSettings(p.Settings);
    SetColours(p.Palette, p.Settings, true);
    p.Settings.HexValues = false;
    p.Target.TargetName = "DATA.BIN";
    p.Session.RecoveryOpen = false;
}

// Rows 2 and on filled with the dark shade in AttrHeading, then light.
int FilledGaugeCells(const Palette& palette) {
    // The gauge has 23 cells, rows 2 to 24, while GaugeLevel runs from 0 to 22. A level therefore
    // shows as level + 1 filled cells, and even the lowest level fills one.
    int filled = 0;
    for (int row = 2; row <= 24; ++row) {
        if (CharAt(row, 2) == 0xB2 && AttrAt(row, 2) == AttrHeading(palette)) {
            // The filled cells must form one run from the top. If row 5 is filled after only two
            // others, the count is 2 where 3 is expected, and the check fails.
            EXPECT_EQ(filled, row - 2) << "a filled cell below an empty one at row " << row;
            ++filled;
        } else {
            EXPECT_EQ(CharAt(row, 2), 0xB0) << "row " << row;
            EXPECT_EQ(AttrAt(row, 2), AttrMain(palette)) << "row " << row;
        }
    }
    return filled;
}

} // namespace

TEST(GaugeLevel, StaysWithinTheGaugeAtBothEndsAndForHugeTargets) {
    // The levels agree with (Sector + 1) * 22 / (Last + 1) rounded down: sector 26 of 99 gives 27
    // * 22 / 100, which is 5. With the largest numbers that product does not fit into 64 bits, so
    // those rows guard against overflow. Sector -1 must give 0, not a negative level.
    struct Case {
        int64_t Sector, Last;
        int Level;
    } cases[] = {
        {0, 0, 22},
        {0, 1, 11},
        {1, 1, 22},
        {0, 719, 0},
        {26, 99, 5},
        {0, 65535, 0},
        {32767, 65535, 11},
        {65535, 65535, 22},
        {0, 2097151, 0},
        {2097151, 2097151, 22},
        {std::numeric_limits<int64_t>::max() - 1, std::numeric_limits<int64_t>::max() - 1, 22},
        {std::numeric_limits<int64_t>::max() / 2, std::numeric_limits<int64_t>::max() - 1, 11},
        {-1, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GaugeLevel(c.Sector, c.Last), c.Level) << c.Sector << " of " << c.Last;
}

TEST(StatusLine, NumbersIndicatorAndGauge) {
    // Both numbers share one width, at least five characters, and hex numbers are padded with
    // zeros after a leading blank: 26 of 99 shows as 001A and 0063. When the first sector is also
    // the last, (TOF) wins. Sector 81918 of 81919 is one short of the end, so one gauge cell stays
    // empty.
    struct Case {
        int64_t Sector, Last;
        bool Hex;
        const char* Numbers;
        const char* Indicator;
        int Filled;
    } cases[] = {
        {0, 0, false, "Sector:     0 of     0", "(TOF)", 23},
        {0, 1, false, "Sector:     0 of     1", "(TOF)", 12},
        {1, 1, false, "Sector:     1 of     1", "(EOF)", 23},
        {0, 719, false, "Sector:     0 of   719", "(TOF)", 1},
        {26, 99, true, "Sector:  001A of  0063", "     ", 6},
        {65535, 65535, false, "Sector: 65535 of 65535", "(EOF)", 23},
        {81918, 81919, false, "Sector: 81918 of 81919", "     ", 22},
        // Larger targets: both numbers take the last one's width.
        {5, 2097151, false, "Sector:       5 of 2097151", "     ", 1},
        {5, 2097151, true, "Sector:  000005 of  1FFFFF", "     ", 1},
    };
    for (const Case& c : cases) {
        Program p;
        ReadModeColours(p);
        p.Settings.HexValues = c.Hex;
        p.View.CurrentSector = c.Sector;
        p.Target.LastSector = c.Last;
        DrawMainScreen(p);
        // The status line as the read-mode loop draws it: ShownSector
        // follows what it shows.
        DrawReadScreen(p, Outcome::Drawing(RedrawStatusLine));
        std::string numbers = c.Numbers;
        // The text is "Sector: " (8), a number, " of " (4) and a number, so its width is 12 + 2 *
        // w. For 22 characters w is 5, and the check of " of " below looks at column 27 + 8 + 5 +
        // 1, its letter o.
        int width = static_cast<int>(numbers.size());
        EXPECT_EQ(TextAt(2, 27, width), numbers);
        EXPECT_EQ(AttrAt(2, 27), AttrDialog(p.Palette));                            // "Sector: "
        EXPECT_EQ(AttrAt(2, 27 + 8), AttrFilename(p.Palette));                      // first number
        EXPECT_EQ(AttrAt(2, 27 + width - 1), AttrFilename(p.Palette));              // last number
        EXPECT_EQ(AttrAt(2, 27 + 8 + (width - 12) / 2 + 1), AttrDialog(p.Palette)); // " of "
        // Everything up to the mode label at column 59 must be blank: 10 cells after 22
        // characters, 6 after 26.
        EXPECT_EQ(TextAt(2, 27 + width, 59 - 27 - width), std::string(59 - 27 - width, ' '));
        EXPECT_EQ(TextAt(2, 59, 5), "Mode:");
        EXPECT_EQ(TextAt(2, 64, 6), " Read ");
        EXPECT_EQ(TextAt(2, 70, 5), c.Indicator);
        // The brackets have the dialog colour and the letters the file name's. A blank indicator
        // has neither to check.
        if (c.Indicator[0] == '(') {
            EXPECT_EQ(AttrAt(2, 70), AttrDialog(p.Palette));
            EXPECT_EQ(AttrAt(2, 71), AttrFilename(p.Palette));
            EXPECT_EQ(AttrAt(2, 74), AttrDialog(p.Palette));
        }
        EXPECT_EQ(FilledGaugeCells(p.Palette), c.Filled) << numbers;
        EXPECT_EQ(p.View.ShownSector, c.Sector);
    }
}

TEST(StatusLine, NarrowerNumbersLeaveNothingBehind) {
    Program p;
    ReadModeColours(p);
    p.Target.LastSector = 0x123456; // 7 hex characters, 7 decimal digits
    p.View.CurrentSector = 3;
    p.Settings.HexValues = true;
    DrawMainScreen(p);
    ShowStatusLine(p, p.View.CurrentSector);
    // The text shrinks from 26 characters to 22, so the line has to blank the four cells that the
    // wider numbers used.
    p.Target.LastSector = 1000;
    p.Settings.HexValues = false;
    ShowStatusLine(p, p.View.CurrentSector);
    EXPECT_EQ(TextAt(2, 27, 32), "Sector:     3 of  1000          ");
}

TEST(StatusLine, HugeDiskNumbersStayClearOfTheModeLabel) {
    Program p;
    ReadModeColours(p);
    p.Target.TargetName = "/dev/disk/by-id/a-very-long-device-name";
    p.Target.LastSector = 99999999999; // 11 digits: a 51 TB device
    p.View.CurrentSector = 0;
    DrawMainScreen(p);
    ShowStatusLine(p, p.View.CurrentSector);
    // The text needs 12 + 2 * 11 = 34 characters. From column 27 it would reach column 60 and
    // cover the start of "Mode:" at 59, so it has to begin further left.
    int column = SectorNumbersColumn(p.Target.LastSector);
    EXPECT_LT(column, 27);
    EXPECT_EQ(TextAt(2, column, 34), "Sector:           0 of 99999999999");
    EXPECT_EQ(TextAt(2, 59, 5), "Mode:");
    EXPECT_EQ(CharAt(2, column - 1), ' '); // the name gave way
}

TEST(KeyBars, ReadAndEditBarsFillColumns3To78) {
    Program p;
    ReadModeColours(p);
    ShowReadKeys(p.Palette);
    // In a C++ string a \x escape takes every hex digit that follows it. The labels after \x10
    // begin with H and T, which end it; one beginning with A to F would be swallowed.
    EXPECT_EQ(TextAt(25, 3, 76),
              " F1:Save F2:Write F3:Edit F4:Seek F5:New F6:\x10Hex F7:ASCII F8:\x10Text F10:Help ");
    EXPECT_EQ(AttrAt(25, 4), AttrFilename(p.Palette));  // F of F1
    EXPECT_EQ(AttrAt(25, 6), AttrDialog(p.Palette));    // its colon
    EXPECT_EQ(AttrAt(25, 70), AttrFilename(p.Palette)); // F of F10
    EXPECT_EQ(AttrAt(25, 78), AttrDialog(p.Palette));
    ShowEditKeys(p.Palette);
    // The blank after \x1D is needed for the escape as well as for the look: without it the A of
    // ASCII would become part of the number.
    EXPECT_EQ(TextAt(25, 3, 76),
              " Tab:Hex \x1D ASCII  F3:Return to Read mode  F4:Write sector to disk  F10:Help ");
    EXPECT_EQ(AttrAt(25, 12), AttrFilename(p.Palette)); // the arrow
    EXPECT_EQ(AttrAt(25, 13), AttrDialog(p.Palette));
}

TEST(Signals, BeepAndToneRingAndKeepTheirDurations) {
    FreshPlatform();
    // The exact durations below hold only on a clock that moves with the program's own waits and
    // not with real time.
    uint64_t start = MillisecondsNow();
    Beep();
    EXPECT_EQ(HeadlessBellCount(), 1);
    EXPECT_EQ(MillisecondsNow() - start, 10u);
    start = MillisecondsNow();
    Tone(3);
    EXPECT_EQ(HeadlessBellCount(), 4);
    EXPECT_EQ(MillisecondsNow() - start, 570u);
    // No tones means no bell: the count stays at 1 + 3 = 4.
    Tone(0);
    EXPECT_EQ(HeadlessBellCount(), 4);
}

TEST(MessageBox, CentresTheTextWaitsAndRestoresTheScreen) {
    Program p;
    ReadModeColours(p);
    DrawMainScreen(p);
    Screen before = ScreenImage();
    // An odd length cannot be centred exactly in 80 columns: 25 characters take columns 28 to 52.
    // Inside the frame at 26 and 55 that leaves one blank on the left and two on the right.
    const std::string text = "File not found:  try agai"; // 25 characters
    ScriptResult run = RunScriptSteps(
        [&] { MessageBox(p.Windows, text, AttrMain(p.Palette), AttrHeading(p.Palette), 3, 3); },
        {});
    // The script holds no keys, so a box that read one would run out of them. It must close by
    // time alone.
    EXPECT_FALSE(run.Result.KeysRanOut);
    ASSERT_FALSE(run.PauseScreens.empty());
    // The last pause is the wait with the box still open; after the run the screen is already
    // restored.
    const Screen& shown = run.PauseScreens.back();
    EXPECT_EQ(ScreenText(shown, 12, 28, 25), text);
    EXPECT_EQ(ScreenAttr(shown, 12, 28), AttrHeading(p.Palette));
    EXPECT_EQ(ScreenText(shown, 10, 26, 1), "\xD5"); // corners of frame style 3
    EXPECT_EQ(ScreenText(shown, 10, 55, 1), "\xB8");
    EXPECT_EQ(ScreenText(shown, 14, 26, 1), "\xD4");
    EXPECT_EQ(ScreenText(shown, 14, 55, 1), "\xBE");
    EXPECT_EQ(ScreenAttr(shown, 10, 26), AttrMain(p.Palette));
    EXPECT_EQ(HeadlessBellCount(), 3);
    EXPECT_GE(MillisecondsNow(), 570u + 2000u); // the tones, then 2 to 3 seconds
    EXPECT_EQ(ScreenImage(), before);
    EXPECT_TRUE(CursorVisible());
}

namespace {

// The words of row 2 between the gauge and the frame.
std::vector<std::string> Row2Words() {
    // Splitting at blanks is what finds fields that touch: two without a blank between them become
    // one word, and the count falls short.
    std::vector<std::string> words;
    std::istringstream row(TextAt(2, 3, 77));
    for (std::string word; row >> word;)
        words.push_back(word);
    return words;
}

// Takes off leading blanks only, the padding of a right-aligned number; a text of nothing but
// blanks becomes empty.
std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? "" : text.substr(start);
}

} // namespace

// Every field of row 2 keeps a blank before the next at every size, in
// both bases, also after the base is switched: the name gives way first.
TEST(StatusLine, EveryFieldOfRow2StaysApartAtEverySize) {
    const std::string name = "/data/images/evidence-disk.img";
    // In decimal these have 5, 11, 12, 13 and 19 digits. The widest makes the numbers 12 + 2 * 19
    // = 50 characters, which leaves 6 of the 56 columns from 3 to 58 for the name and the blanks.
    const int64_t sizes[] = {65535, 10'000'000'000, 100'000'000'000, int64_t{1} << 40,
                             std::numeric_limits<int64_t>::max()};
    for (int64_t last : sizes) {
        // hex is the base at the time of the check. With switched, the screen is first drawn in
        // the other base and then toggled, so what the first drawing left behind would show.
        for (bool hex : {false, true}) {
            for (bool switched : {false, true}) {
                Program p;
                ReadModeColours(p);
                p.Target.TargetName = name;
                p.Settings.HexValues = switched ? !hex : hex;
                p.Target.LastSector = last;
                // The last sector gives both numbers their full digits and makes the indicator
                // (EOF). A sector in the middle has a blank indicator and would yield seven words.
                p.View.CurrentSector = last;
                DrawMainScreen(p);
                ShowStatusLine(p, p.View.CurrentSector);
                if (switched) DrawReadScreen(p, ToggleHexValues(p)); // as the loop draws it
                std::vector<std::string> words = Row2Words();
                std::string lastText = Trimmed(WordText(last, p.Settings.HexValues));
                // This must stop the test, since the checks below index the words up to 7.
                ASSERT_EQ(words.size(), 8u) << TextAt(2, 1, 80);
                EXPECT_NE(name.find(words[0]), std::string::npos) << words[0];
                // What remains of the name must be its end: it is shortened from the front, and at
                // least one character stays even at the largest size.
                EXPECT_EQ(name.substr(name.size() - words[0].size()), words[0]) << words[0];
                EXPECT_EQ(words[1], "Sector:");
                EXPECT_EQ(words[2], lastText);
                EXPECT_EQ(words[3], "of");
                EXPECT_EQ(words[4], lastText);
                EXPECT_EQ(words[5], "Mode:");
                EXPECT_EQ(words[6], "Read");
                EXPECT_EQ(words[7], "(EOF)");
            }
        }
    }
}
