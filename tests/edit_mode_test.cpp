// Edit mode driven through the whole program: a file is opened from the
// command line, read-mode keys lead to a sector, F3 enters edit mode and the
// script's keys run until the program waits for one more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "display/main_screen.h"
#include "display/status_line.h"
#include "harness.h"
#include "key_stages.h"
#include "read_mode_script.h"
#include "shell/command_loop.h"

namespace {

// Columns and row of byte k (from 1) in the grid.
int RowOf(int k) {
    return (k - 1) / 24 + 3;
}
int DigitColumnOf(int k) {
    return 2 * ((k - 1) % 24) + 7;
}
int CharColumnOf(int k) {
    return (k - 1) % 24 + 56;
}

std::string HexByte(char b) {
    static const char digits[] = "0123456789ABCDEF";
    uint8_t v = static_cast<uint8_t>(b);
    return {digits[v >> 4], digits[v & 15]};
}

int CursorRow() {
    int row, column;
    GetCursorPos(row, column);
    return row;
}
int CursorColumn() {
    int row, column;
    GetCursorPos(row, column);
    return column;
}

class EditModeTest : public ::testing::Test {
  protected:
    Program P;

    std::string Path;

    // Opens a file holding bytes, read mode waiting for a key.
    void Open(const std::string& bytes, std::vector<std::string> options = {}) {
        Path = TempDir() + "/target.bin";
        WriteFileBytes(Path, bytes);
        options.push_back(Path);
        RunResult r = RunProgram(P, options);
        ASSERT_TRUE(r.KeysRanOut);
    }

    // Runs read-mode keys (and edit-mode keys after F3) until the script
    // ends.
    RunResult Press(std::initializer_list<KeyCode> keys) { return PressInLoop(P, keys); }

    std::string ModeWord() { return TextAt(2, 64, 6); }
    std::string SectorLabel() { return TextAt(24, 49, 5); }

    // The attribute that all three cells of byte k share, or -1.
    int ByteAttr(int k) {
        uint8_t a = AttrAt(RowOf(k), DigitColumnOf(k));
        if (AttrAt(RowOf(k), DigitColumnOf(k) + 1) != a || AttrAt(RowOf(k), CharColumnOf(k)) != a)
            return -1;
        return a;
    }
};

TEST_F(EditModeTest, EntryPutsTheCursorOnTheFirstDigitAndLabelsTheAbsoluteOffset) {
    Open(PatternBytes(3 * 512));
    Press({KeyPgDn, KeyPgDn, KeyF3});
    EXPECT_EQ(ModeWord(), " Edit ");
    EXPECT_EQ(TextAt(24, 25, 30), " Abs.:     1024  Sector:    0 ");
    EXPECT_EQ(AttrAt(24, 26), AttrDialog(P.Palette));
    EXPECT_EQ(AttrAt(24, 32), AttrFilename(P.Palette));
    EXPECT_EQ(TextAt(25, 3, 8), " Tab:Hex");
    EXPECT_EQ(ByteAttr(1), AttrEditCursor(P.Palette));
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(CursorColumn(), 7);
    EXPECT_TRUE(CursorVisible());
    EXPECT_EQ(GetCursorShape(), CursorBlock);
    // The grid's own bytes on row 24 are untouched.
    EXPECT_EQ(TextAt(24, 7, 2), HexByte(PatternBytes(3 * 512)[1024 + 504]));

    Open(PatternBytes(3 * 512));
    Press({KeyShiftF7, KeyPgDn, KeyPgDn, KeyF3, KeyRight, KeyRight});
    EXPECT_EQ(TextAt(24, 25, 30), " Abs.: 00000401  Sector: 0001 ");
}

TEST_F(EditModeTest, FourThenOneMakes41AndMovesToTheNextByte) {
    Open(std::string(512, '\0'));
    Press({KeyF3, '4'});
    EXPECT_EQ(P.View.SectorBuffer[0], 0x40);
    EXPECT_EQ(TextAt(3, 7, 2), "40");
    EXPECT_EQ(CursorColumn(), 8); // the second digit
    EXPECT_EQ(ByteAttr(1), AttrEditCursor(P.Palette));

    Open(std::string(512, '\0'));
    Press({KeyF3, '4', '1'});
    EXPECT_EQ(P.View.SectorBuffer[0], 0x41);
    EXPECT_EQ(TextAt(3, 7, 2), "41");
    EXPECT_EQ(CharAt(3, 56), 'A');
    EXPECT_EQ(ByteAttr(1), AttrChanged(P.Palette));
    EXPECT_EQ(CursorColumn(), 9);
    EXPECT_EQ(ByteAttr(2), AttrEditCursor(P.Palette));
    EXPECT_EQ(SectorLabel(), "    1");
    EXPECT_EQ(TextAt(24, 32, 8), "       1");
}

TEST_F(EditModeTest, HexTypingTakesDigitsOfEitherCaseAndIgnoresOtherKeys) {
    struct Case {
        KeyCode Key;
        int Byte; // the first byte after the key, on a byte that held 00h
    };
    const Case cases[] = {{'a', 0xA0}, {'A', 0xA0}, {'f', 0xF0},     {'9', 0x90}, {'G', 0x00},
                          {' ', 0x00}, {'!', 0x00}, {KeyPgDn, 0x00}, {200, 0x00}};
    for (const Case& c : cases) {
        Open(std::string(512, '\0'));
        Press({KeyF3, c.Key});
        EXPECT_EQ(P.View.SectorBuffer[0], c.Byte) << "key " << c.Key;
        EXPECT_EQ(CursorColumn(), c.Byte ? 8 : 7) << "key " << c.Key;
        EXPECT_EQ(TextAt(3, 7, 1), c.Byte ? std::string(1, "0123456789ABCDEF"[c.Byte >> 4]) : "0");
    }
}

TEST_F(EditModeTest, CharacterTypingStoresCodes32To127Only) {
    Open(std::string(512, '\0'));
    Press({KeyF3, KeyTab, '0', 'F', 'a', KeyCtrlA, 200, '~', 127});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(P.View.SectorBuffer), 5), "0Fa~\x7F");
    EXPECT_EQ(P.View.SectorBuffer[5], 0);
    EXPECT_EQ(TextAt(3, 7, 10), "3046617E7F");
    EXPECT_EQ(TextAt(3, 56, 5), "0Fa~\x7F");
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(ByteAttr(k), AttrChanged(P.Palette)) << k;
    EXPECT_EQ(CursorColumn(), CharColumnOf(6));
}

TEST_F(EditModeTest, BytesOutsideThePrintableRangeShowAsDotsUnlessNonAsciiIsOn) {
    Open(std::string(512, '\0'));
    Press({KeyF3, '8', '0', '0', 'D', '2', '0'});
    EXPECT_EQ(TextAt(3, 56, 3), ".. ");

    Open(std::string(512, '\0'));
    Press({KeyF7, KeyF3, '8', '0', '0', 'D'});
    EXPECT_EQ(CharAt(3, 56), 0x80);
    EXPECT_EQ(CharAt(3, 57), 0x0D);
}

// Movement is read back from the cursor and the "Sector:" label.
TEST_F(EditModeTest, ArrowsWrapAroundTheValidBytesAndRefuseRowsOutsideThem) {
    struct Case {
        const char* What;
        std::vector<KeyCode> Keys; // after F3
        int Byte;
        int Column; // of the hardware cursor
    };
    const int last = 512;
    const std::vector<Case> cases = {
        {"left from byte 1", {KeyLeft}, last, DigitColumnOf(last) + 1},
        {"right from last", {KeyEnd, KeyRight, KeyRight}, 1, 7},
        {"left in ascii", {KeyTab, KeyLeft}, last, CharColumnOf(last)},
        {"right in ascii", {KeyTab, KeyEnd, KeyRight}, 1, CharColumnOf(1)},
        {"up on byte 24", {KeyEnd, KeyHome, KeyUp, KeyRight, KeyUp}, 1, 7},
        {"down on last row", {KeyEnd, KeyDown}, last, DigitColumnOf(last)},
        {"down then up", {KeyDown, KeyRight, KeyDown, KeyUp}, 25, DigitColumnOf(25)},
        {"tab drops the low digit", {KeyRight, KeyTab, KeyTab}, 1, 7},
    };
    for (const Case& c : cases) {
        Open(PatternBytes(512));
        Keys({KeyF3});
        for (KeyCode k : c.Keys)
            Keys({k});
        RunSteps(P, CommandLoop);
        EXPECT_EQ(std::stoi(SectorLabel()), c.Byte - 1) << c.What;
        EXPECT_EQ(CursorRow(), RowOf(c.Byte)) << c.What;
        EXPECT_EQ(CursorColumn(), c.Column) << c.What;
    }
}

TEST_F(EditModeTest, UpOnAnyByteOfTheFirstRowStays) {
    Open(PatternBytes(512));
    Keys({KeyF3});
    for (int i = 1; i < 24; ++i)
        Keys({KeyTab, KeyRight, KeyTab});
    Keys({KeyUp});
    RunSteps(P, CommandLoop);
    EXPECT_EQ(SectorLabel(), "   23");
}

TEST_F(EditModeTest, APartialSectorKeepsTheCursorOnItsValidBytes) {
    // Sector 1 of a 1,000-byte file holds 488 bytes.
    Open(PatternBytes(1000));
    Press({KeyPgDn, KeyF3, KeyEnd});
    EXPECT_EQ(SectorLabel(), "  487");
    EXPECT_EQ(CursorRow(), 23);
    EXPECT_EQ(CursorColumn(), 21);

    Open(PatternBytes(1000));
    Press({KeyPgDn, KeyF3, KeyEnd, KeyRight, KeyRight});
    EXPECT_EQ(SectorLabel(), "    0");

    // Byte 470 is on row 22; a row down would pass byte 488, although row
    // 23 holds bytes. Byte 464 can go down to 488.
    Open(PatternBytes(1000));
    Keys({KeyPgDn, KeyF3, KeyEnd, KeyUp});
    for (int i = 0; i < 12; ++i)
        Keys({KeyRight});
    Press({KeyDown});
    EXPECT_EQ(SectorLabel(), "  469");
    Open(PatternBytes(1000));
    Press({KeyPgDn, KeyF3, KeyEnd, KeyUp, KeyDown});
    EXPECT_EQ(SectorLabel(), "  487");

    // Typing on the last valid byte continues at the first.
    Open(PatternBytes(1000));
    Press({KeyPgDn, KeyF3, KeyEnd, '4', '1'});
    EXPECT_EQ(P.View.SectorBuffer[487], 0x41);
    EXPECT_EQ(SectorLabel(), "    0");
    EXPECT_EQ(CursorColumn(), 7);
    EXPECT_EQ(P.View.SectorBuffer[488], 0); // nothing past the valid bytes
}

TEST_F(EditModeTest, ABytesColourComesBackWhenTheCursorLeavesIt) {
    Open(PatternBytes(512));
    const int even = AttrAt(3, 7), odd = AttrAt(3, 9);
    ASSERT_NE(even, odd);
    Press({KeyF3, KeyRight, KeyRight});
    EXPECT_EQ(ByteAttr(1), even);
    EXPECT_EQ(ByteAttr(2), AttrEditCursor(P.Palette));

    // A changed byte keeps the changed colour; the next unchanged one gets
    // its own back; a byte typed on in two steps is one change.
    Open(PatternBytes(512));
    Press({KeyF3, KeyRight, KeyRight, '4', '1', '7', KeyRight, KeyRight, KeyRight});
    EXPECT_EQ(ByteAttr(1), even);
    EXPECT_EQ(ByteAttr(2), AttrChanged(P.Palette));
    EXPECT_EQ(ByteAttr(3), AttrChanged(P.Palette));
    EXPECT_EQ(ByteAttr(4), odd);
    EXPECT_EQ(ByteAttr(5), AttrEditCursor(P.Palette));

    // Record colours come back too (records of 3 bytes from offset 0).
    Open(PatternBytes(512));
    Press({KeyCtrlR, '3', KeyEnter});
    const int record = ByteAttr(4);
    Press({KeyF3, KeyDown, KeyUp, KeyRight, KeyRight, KeyRight, KeyRight, KeyRight, KeyRight,
           KeyRight, KeyRight});
    EXPECT_EQ(ByteAttr(4), record);
}

TEST_F(EditModeTest, EscRestoresTheExactScreenAndTheTargetsBytes) {
    const std::string bytes = PatternBytes(2048, 3);
    Open(bytes);
    Press({KeyPgDn, KeyCtrlR, '1', '0', '0', KeyEnter});
    const std::vector<uint8_t> before = ScreenImage();
    for (KeyCode leave : {KeyEsc, KeyF3}) {
        Press({KeyF3, '4', '1', KeyTab, 'x', 'y', KeyDown, KeyF10, 'q', leave});
        EXPECT_TRUE(ScreenImage() == before) << "leaving with " << leave;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(P.View.SectorBuffer), 512),
                  bytes.substr(512, 512));
        EXPECT_FALSE(CursorVisible());
        EXPECT_EQ(ReadFileBytes(Path), bytes);
    }
}

TEST_F(EditModeTest, F4AnsweredNoKeepsEditingAndYesWritesOnlyThatSector) {
    const std::string bytes = PatternBytes(1536, 5);
    Open(bytes);
    RunStages(
        {
            // The answers come after the question is on the screen.
            {{KeyPgDn, KeyF3, KeyRight, KeyRight, '4', '1', KeyF4}, nullptr},
            {{'n'},
             [&] {
                 EXPECT_EQ(ReadFileBytes(Path), bytes);
                 EXPECT_EQ(ModeWord(), " Edit ");
                 EXPECT_EQ(ByteAttr(2), AttrChanged(P.Palette));
                 EXPECT_EQ(ByteAttr(3), AttrEditCursor(P.Palette));
                 EXPECT_EQ(CursorColumn(), DigitColumnOf(3));
             }},
            {{KeyF4}, nullptr},
            {{'y'},
             [&] {
                 std::string expected = bytes;
                 expected[513] = 0x41;
                 EXPECT_EQ(ReadFileBytes(Path), expected);
                 EXPECT_EQ(ModeWord(), " Read ");
                 EXPECT_EQ(TextAt(25, 3, 8), " F1:Save");
                 // The grid is drawn again in its normal colours; the label is
                 // gone.
                 EXPECT_EQ(ByteAttr(2), AttrAt(3, 9));
                 EXPECT_NE(ByteAttr(2), AttrChanged(P.Palette));
                 EXPECT_EQ(TextAt(24, 25, 30), std::string(30, ' '));
                 EXPECT_FALSE(CursorVisible());
             }},
        },
        [&] { CommandLoop(P); });
}

TEST_F(EditModeTest, WritingThePartialLastSectorKeepsTheFileSize) {
    const std::string bytes = PatternBytes(1000, 9);
    Open(bytes);
    RunStages({{{KeyEnd, KeyF3, KeyEnd, 'f', 'e', KeyF4}, nullptr}, {{'Y'}, nullptr}},
              [&] { CommandLoop(P); });
    std::string expected = bytes;
    expected[999] = static_cast<char>(0xFE);
    EXPECT_EQ(ReadFileBytes(Path), expected);

    // With NoConfirm no question is asked.
    Open(bytes);
    P.Settings.NoConfirm = true;
    Press({KeyF3, 'c', 'c', KeyF4});
    expected = bytes;
    expected[0] = static_cast<char>(0xCC);
    EXPECT_EQ(ReadFileBytes(Path), expected);
    EXPECT_EQ(ModeWord(), " Read ");
}

TEST_F(EditModeTest, AReadOnlyTargetRefusesTheWriteAndKeepsTheChanges) {
    const std::string bytes = PatternBytes(1024);
    Open(bytes, {"--read-only"});
    Press({KeyF3, '4', '1', KeyF4});
    EXPECT_EQ(ReadFileBytes(Path), bytes);
    EXPECT_EQ(ModeWord(), " Edit ");
    EXPECT_EQ(TextAt(3, 7, 2), "41");
    EXPECT_EQ(ByteAttr(1), AttrChanged(P.Palette));
    EXPECT_EQ(ByteAttr(2), AttrEditCursor(P.Palette));
}

TEST_F(EditModeTest, AnEmptySectorCannotBeEdited) {
    Open("");
    const std::vector<uint8_t> before = ScreenImage();
    int bells = HeadlessBellCount();
    Press({KeyF3});
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_TRUE(ScreenImage() == before);
    EXPECT_EQ(ReadFileBytes(Path), "");
}

TEST_F(EditModeTest, HelpWindowClosesOnAnyKeyWithTheCursorWhereItWas) {
    Open(std::string(512, '\0'));
    Press({KeyF3, KeyRight, KeyF10});
    EXPECT_NE(RowText(5).find("Edit Mode Help"), std::string::npos);
    EXPECT_EQ(TextAt(7, 17, 46), "Home: Go to first byte    End: Go to last byte");
    EXPECT_EQ(AttrAt(7, 17), AttrHelpBright(P.Palette));
    EXPECT_EQ(AttrAt(7, 21), AttrHelp(P.Palette));
    EXPECT_EQ(TextAt(9, 17, 44), "* Arrow keys move the     * Use 0-9 & A-F to");
    EXPECT_EQ(TextAt(18, 22, 34), "[*] Press any key to exit Help [*]");
    EXPECT_FALSE(CursorVisible());

    Open(std::string(512, '\0'));
    Press({KeyF3, KeyRight, KeyF10, '7'});
    EXPECT_EQ(P.View.SectorBuffer[0], 0);
    EXPECT_EQ(CursorColumn(), 8);
    EXPECT_EQ(ByteAttr(1), AttrEditCursor(P.Palette));
    EXPECT_EQ(TextAt(7, 17, 4), "0000");
}

// The screen must never go on showing bytes that the buffer no longer
// holds: when the sector reads differently after Esc, the grid shows what
// was read.
TEST_F(EditModeTest, ASectorThatReadsDifferentlyAfterEscIsDrawnFromTheBuffer) {
    Open(PatternBytes(1024, 1));
    Press({KeyPgDn});
    bool cut = false;
    SetIdleHook([&] {
        if (cut) return;
        cut = true;
        std::filesystem::resize_file(Path, 512);
        Keys({KeyEsc});
    });
    Press({KeyF3, '4', '1'});
    SetIdleHook(nullptr);
    ASSERT_TRUE(cut);
    EXPECT_EQ(ModeWord(), " Read ");
    EXPECT_EQ(P.View.SectorBuffer[0], 0);
    // The file no longer holds sector 1: it shows empty.
    EXPECT_EQ(P.View.SectorLength, 0);
    EXPECT_EQ(TextAt(3, 7, 4), "    ");
    EXPECT_EQ(TextAt(3, 56, 2), "  ");
    EXPECT_EQ(ByteAttr(1), AttrMain(P.Palette));
}

// A disk sector that cannot be read again after Esc leaves a zero-filled
// buffer: the grid shows those zeros, not the bytes from before the edit,
// so that a later write cannot send bytes the user never saw.
TEST_F(EditModeTest, ADiskSectorThatFailsToReadAfterEscShowsTheZeroedBuffer) {
    const std::string dir = TempDir();
    std::string image = PatternBytes(4 * 512, 2);
    image[11] = 0x00;
    image[12] = 0x02; // 512 bytes a sector
    image[19] = 0x04;
    image[20] = 0x00; // 4 sectors
    WriteFileBytes(dir + "/disk.img", image);
    WriteFileBytes(dir + "/mtoolsrc", "drive a: file=\"" + dir + "/disk.img\"\n");
    const char* savedRc = std::getenv("MTOOLSRC");
    const std::string saved = savedRc ? savedRc : "";
    setenv("MTOOLSRC", (dir + "/mtoolsrc").c_str(), 1);

    ASSERT_TRUE(RunProgram(P, {"A:"}).KeysRanOut);
    Press({KeyPgDn, KeyPgDn, KeyPgDn});
    ASSERT_EQ(P.View.CurrentSector, 3);
    ASSERT_EQ(TextAt(3, 7, 2), HexByte(image[1536]));
    bool cut = false;
    SetIdleHook([&] {
        if (cut) return;
        cut = true;
        std::filesystem::resize_file(dir + "/disk.img", 512);
        Keys({KeyEsc});
    });
    Press({KeyF3, '4', '1'});
    SetIdleHook(nullptr);
    if (savedRc) {
        setenv("MTOOLSRC", saved.c_str(), 1);
    } else {
        unsetenv("MTOOLSRC");
    }
    ASSERT_TRUE(cut);
    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
    EXPECT_EQ(TextAt(3, 7, 6), "000000");
    EXPECT_EQ(ByteAttr(1), AttrMain(P.Palette));
    EXPECT_EQ(P.View.SectorBuffer[0], 0);
}

// Offsets of targets beyond 99,999,999 bytes are shown whole, and the label
// makes room without covering a byte of row 24.
TEST_F(EditModeTest, LargeTargetsShowTheExactAbsoluteOffset) {
    struct Case {
        uint64_t Size;
        bool Hex;
        bool Last;          // on the last sector, else on sector 0
        std::string Offset; // of the sector's byte 1
        int SectorColumn;   // of the number after "Sector:"
        std::string Sector;
    };
    const Case cases[] = {
        {200'000'000'000ull, false, true, "199999999488", 50, "    0"},
        {200'000'000'000ull, false, false, "           0", 50, "    0"},
        {200'000'000'000ull, true, true, "2E90EDCE00", 48, " 0000"},
        {200'000'000'000ull, true, false, "0000000000", 48, " 0000"},
        {3'000'000'000'000ull, false, true, "2999999999488", 72, "    0"},
    };
    for (const Case& c : cases) {
        Path = TempDir() + "/large.bin";
        WriteFileBytes(Path, "");
        std::filesystem::resize_file(Path, c.Size);
        ASSERT_TRUE(RunProgram(P, {Path}).KeysRanOut);
        if (c.Hex) Press({KeyShiftF7});
        if (c.Last) Press({KeyEnd});
        const std::string bytesRow = TextAt(24, 7, 16) + TextAt(24, 56, 8);
        Press({KeyF3});
        EXPECT_NE(RowText(24).find("Abs.: " + c.Offset), std::string::npos) << RowText(24);
        EXPECT_EQ(TextAt(24, c.SectorColumn - 7, 12), "Sector:" + c.Sector) << RowText(24);
        EXPECT_EQ(TextAt(24, 7, 16) + TextAt(24, 56, 8), bytesRow);
        EXPECT_EQ(AttrAt(24, 22), AttrAt(24, 22 - 4)); // byte 511's colour untouched
    }
}

} // namespace

namespace {

// Row 24's label keeps "Abs.:" before "Sector:" and stays off the cells of
// bytes 504-511 at every size, in both bases; row 2 keeps its fields apart
// in edit mode too.
TEST_F(EditModeTest, LabelsKeepTheirOrderAtEverySize) {
    const int64_t sizes[] = {65535, 10'000'000'000, 100'000'000'000, int64_t{1} << 40,
                             std::numeric_limits<int64_t>::max()};
    for (int64_t last : sizes) {
        for (bool hex : {false, true}) {
            Open(PatternBytes(512));
            // As a target of that many sectors would be shown.
            P.Settings.HexValues = hex;
            P.Target.LastSector = last;
            DrawMainScreen(P);
            ShowStatusLine(P, P.View.CurrentSector);
            const std::string bytesRow = TextAt(24, 7, 16) + TextAt(24, 56, 8);
            Press({KeyF3});
            const std::string row = RowText(24);
            size_t abs = row.find("Abs.: ");
            size_t sector = row.find("Sector: ");
            ASSERT_NE(abs, std::string::npos) << row;
            ASSERT_NE(sector, std::string::npos) << row;
            EXPECT_LT(abs, sector) << row;
            EXPECT_EQ(TextAt(24, 7, 16) + TextAt(24, 56, 8), bytesRow) << row;
            // Sector 0, byte 1: both numbers read 0.
            EXPECT_EQ(row[row.find_first_not_of(' ', abs + 5)], '0') << row;
            EXPECT_EQ(row[row.find_first_not_of(' ', sector + 7)], '0') << row;
            EXPECT_NE(RowText(2).find("Mode: Edit"), std::string::npos) << RowText(2);
            EXPECT_EQ(CharAt(2, 58), ' ') << RowText(2);
            Press({KeyEsc});
        }
    }
}

} // namespace
