// The read-mode help window and the display switches, driven through the
// whole program on a file opened from the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "key_stages.h"
#include "read_mode_script.h"
#include "shell/command_loop.h"
#include "ui/line_editor.h"

namespace {

// Drives the real command loop against one program value and judges the result from the screen's
// cells and the program's state. Open starts the program on a freshly made target, and Press then
// feeds more keys to the same P, so the sector and the switches carry over from one Press to the
// next. Most tests therefore save ScreenImage before a switch and compare it after switching back.
class TogglesTest : public ::testing::Test {
  protected:
    Program P;

    std::string Path;

    // ASSERT_TRUE needs a function that returns void, and a failure here leaves Open only: the
    // calling test goes on.
    void Open(const std::string& bytes) { ASSERT_TRUE(RunOnNewTarget(P, bytes, Path).KeysRanOut); }

    // An empty list is useful too: it runs the loop on what Keys has queued before.
    RunResult Press(std::initializer_list<KeyCode> keys) { return PressInLoop(P, keys); }

    // The attribute of sector offset i's first digit cell.
    uint8_t ByteAttr(int i) { return AttrAt(3 + i / 24, 7 + 2 * (i % 24)); }
    // Both helpers take offsets 0 to 511, 24 bytes a row from row 3. Offset 88 is 3 * 24 + 16: row
    // 6, digits from column 39, character at column 72.
    uint8_t CharAttr(int i) { return AttrAt(3 + i / 24, 56 + i % 24); }
};

TEST_F(TogglesTest, DelShowsMonochromeAttributesAndInsBringsBackTheColours) {
    Open(PatternBytes(2048));
    const std::vector<uint8_t> colour = ScreenImage();
    Press({KeyDel});
    // Slots count from 1 and index MonochromeAttributes directly, while Settings.Colours counts
    // from 0, hence the "- 1" in the last check.
    for (int slot = 1; slot <= ColourSlotCount; ++slot)
        EXPECT_EQ(SlotAttr(P.Palette, slot), MonochromeAttributes[slot]) << slot;
    EXPECT_EQ(ReadColourSelect() & 0x0F, 0);
    EXPECT_EQ(AttrAt(1, 1), MonochromeAttributes[SlotMain]);
    EXPECT_EQ(AttrAt(2, 5), MonochromeAttributes[SlotFilename]);
    EXPECT_EQ(AttrAt(3, 9), MonochromeAttributes[SlotHeading]);
    EXPECT_EQ(AttrAt(25, 5), MonochromeAttributes[SlotFilename]);
    // Ins twice keeps colour: it sets the attributes, it does not switch.
    Press({KeyIns, KeyIns});
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of two screens.
    EXPECT_TRUE(ScreenImage() == colour);
    EXPECT_EQ(SlotAttr(P.Palette, SlotMain), P.Settings.Colours[SlotMain - 1]);
}

TEST_F(TogglesTest, F7ShowsNonCharacterBytesAndTwiceGivesTheGridBack) {
    std::string bytes(512, 'x');
    // 0D and 80 show as dots until F7 is pressed. 7F shows as itself in both states, so it marks
    // the upper edge of what counts as a character.
    bytes[0] = 0x0D;
    bytes[1] = static_cast<char>(0x80);
    bytes[2] = 0x7F;
    Open(bytes);
    const std::vector<uint8_t> before = ScreenImage();
    EXPECT_EQ(TextAt(3, 56, 4), "..\x7Fx");
    Press({KeyF7});
    EXPECT_EQ(TextAt(3, 56, 4), "\x0D\x80\x7Fx");
    EXPECT_EQ(TextAt(3, 7, 6), "0D807F");
    Press({KeyF7});
    EXPECT_TRUE(ScreenImage() == before);
}

TEST_F(TogglesTest, ShiftF7SwitchesTheNumbersButNotTheBytes) {
    Open(PatternBytes(300 * 512));
    Keys({});
    // From sector 0, 26 steps reach sector 26, which is 1A in hexadecimal; the last of the 300
    // sectors, 299, is 12B.
    for (int i = 0; i < 26; ++i)
        Keys({KeyPgDn});
    Press({});
    const std::vector<uint8_t> decimal = ScreenImage();
    ASSERT_EQ(TextAt(2, 27, 22), "Sector:    26 of   299");
    ASSERT_EQ(TextAt(4, 3, 4), " 24\xFA");
    // Columns 7 to 79 take in the digits and the characters but leave out the offset column, which
    // does change.
    const std::string gridRow = TextAt(10, 7, 73);
    Press({KeyShiftF7});
    EXPECT_EQ(TextAt(2, 27, 22), "Sector:  001A of  012B");
    // Each row starts 24 bytes further on: 24 is 018, 48 is 030, and row 24 starts at 21 * 24 =
    // 504, which is 1F8.
    EXPECT_EQ(TextAt(3, 3, 4), "000\xFA");
    EXPECT_EQ(TextAt(4, 3, 4), "018\xFA");
    EXPECT_EQ(TextAt(5, 3, 4), "030\xFA");
    EXPECT_EQ(TextAt(24, 3, 4), "1F8\xFA");
    EXPECT_EQ(TextAt(10, 7, 73), gridRow);
    Press({KeyShiftF7});
    EXPECT_TRUE(ScreenImage() == decimal);
}

// Records of 100 bytes on sector 1 (offsets 512-1023) begin at sector
// offsets 88, 188, 288, 388 and 488.
TEST_F(TogglesTest, CtrlRPaintsRecordsFromTheirOffsetInTheTarget) {
    Open(PatternBytes(2048));
    Press({KeyPgDn});
    const std::vector<uint8_t> plain = ScreenImage();
    Press({KeyCtrlR});
    EXPECT_NE(RowText(10).find("Highlight Records"), std::string::npos);
    EXPECT_EQ(TextAt(12, 22, 20), "Enter Record Length:");
    EXPECT_EQ(AttrAt(12, 43), AttrFilename(P.Palette));

    // Opened afresh because the keys ran out with the prompt still unanswered. The bytes and the
    // PgDn are the same, so plain remains the reference.
    Open(PatternBytes(2048));
    Press({KeyPgDn, KeyCtrlR, '1', '0', '0', KeyEnter});
    EXPECT_TRUE(P.Display.HighlightRecords);
    std::vector<int> changes;
    for (int i = 1; i < 512; ++i) {
        if (ByteAttr(i) != ByteAttr(i - 1)) changes.push_back(i);
        EXPECT_EQ(CharAttr(i), ByteAttr(i)) << i;
    }
    // Only a change of attribute is noted, so neighbouring records must differ. The first 88 bytes
    // belong to the record that began at offset 500 of the target, in sector 0.
    EXPECT_EQ(changes, (std::vector<int>{88, 188, 288, 388, 488}));
    // With highlighting on, Ctrl-R switches it off at once, without a prompt.
    Press({KeyCtrlR});
    EXPECT_FALSE(P.Display.HighlightRecords);
    EXPECT_TRUE(ScreenImage() == plain);
}

TEST_F(TogglesTest, ALengthBelowOneOrEscLeavesHighlightingOff) {
    struct Case {
        const char* What;
        bool Hex;
        std::vector<KeyCode> Keys;
    };
    // 8000 and FFFF are below one only as signed 16-bit numbers: -32768 and -1. Esc drops a 24
    // that Enter would have accepted.
    const std::vector<Case> cases = {
        {"empty", false, {KeyEnter}},
        {"zero", false, {'0', KeyEnter}},
        {"negative", false, {'-', '5', KeyEnter}},
        {"invalid", false, {'1', 'x', KeyEnter}},
        {"esc", false, {'2', '4', KeyEsc}},
        {"hex 8000", true, {'8', '0', '0', '0', KeyEnter}},
        {"hex FFFF", true, {'F', 'F', 'F', 'F', KeyEnter}},
    };
    for (const Case& c : cases) {
        Open(PatternBytes(1024));
        if (c.Hex) Press({KeyShiftF7});
        // Taken after Shift-F7, so that the hexadecimal numbers are part of the expected screen.
        const std::vector<uint8_t> before = ScreenImage();
        Keys({KeyCtrlR});
        for (KeyCode k : c.Keys)
            Keys({k});
        Press({});
        EXPECT_FALSE(P.Display.HighlightRecords) << c.What;
        EXPECT_TRUE(ScreenImage() == before) << c.What;
    }

    // Hexadecimal entries are read in hexadecimal.
    Open(PatternBytes(1024));
    // 18 is read as 16 + 8 = 24. The last case left the numbers hexadecimal, so this also needs
    // Open to begin in decimal again; otherwise Shift-F7 would switch the wrong way.
    Press({KeyShiftF7, KeyCtrlR, '1', '8', KeyEnter});
    EXPECT_TRUE(P.Display.HighlightRecords);
    EXPECT_EQ(P.Display.RecordLength, 24);
}

TEST_F(TogglesTest, TheThirdPromptStartsWithTheLengthTypedAtTheFirst) {
    Open(PatternBytes(1024));
    // The first Ctrl-R asks and takes 100, the second switches highlighting off, the third asks
    // again. One CommandLoop call spans both stages, so the prompt is still open when the first
    // check looks at it. EmptyMark after "100" proves that nothing more is in the field.
    RunStages({{{KeyCtrlR, '1', '0', '0', KeyEnter, KeyCtrlR, KeyCtrlR},
                [] { EXPECT_EQ(TextAt(12, 43, 4), std::string("100") + EmptyMark); }},
               // Enter takes it again.
               {{KeyEnter},
                [&] {
                    EXPECT_TRUE(P.Display.HighlightRecords);
                    EXPECT_EQ(P.Display.RecordLength, 100);
                }}},
              [&] { CommandLoop(P); });
}

TEST_F(TogglesTest, ReadHelpShowsTheKeysUntilAKeyThatIsNotRunAsACommand) {
    Open(PatternBytes(1024));
    const std::vector<uint8_t> before = ScreenImage();
    Press({KeyF10});
    EXPECT_NE(RowText(3).find("Read Mode Command Keys"), std::string::npos);
    struct Line {
        int Row, Column;
        std::string Text;
    };
    const Line lines[] = {
        {5, 9, "PgUp: Read the PREVIOUS sector     Home: Go to the FIRST sector"},
        {6, 9, "PgDn: Read the NEXT sector          End: Go to the LAST sector"},
        {8, 14, "F1: Open/Close Recovery File     Ins: Color ON"},
        {11, 14, "F5: Select another FILE or DISK   F6: Find HEX sequence"},
        {13, 13, "Shift-F2: Save a RANGE of sectors to the Recovery File"},
        {17, 12, "Ctrl-P: Print individual sector or entire file/disk"},
        {19, 12, "Ctrl-Z: Configure colors, confirmation on/off for Vantor"},
        {20, 29, "F9 or Esc: QUIT Vantor"},
        {21, 29, "F10: Help (this window)"},
        {23, 24, "[*] Press any key to exit Help [*]"},
    };
    for (const Line& l : lines)
        EXPECT_EQ(TextAt(l.Row, l.Column, static_cast<int>(l.Text.size())), l.Text) << l.Row;
    // Key names are bright and the rest is normal: PgUp fills columns 9 to 12, its colon is at 13,
    // and Home starts 35 characters after PgUp, at 44. In the last line the bracket is normal and
    // the star bright.
    EXPECT_EQ(AttrAt(5, 9), AttrHelpBright(P.Palette));
    EXPECT_EQ(AttrAt(5, 13), AttrHelp(P.Palette));
    EXPECT_EQ(AttrAt(5, 44), AttrHelpBright(P.Palette));
    EXPECT_EQ(AttrAt(23, 24), AttrHelp(P.Palette));
    EXPECT_EQ(AttrAt(23, 25), AttrHelpBright(P.Palette));

    // F3 only closes the window: edit mode is not entered.
    Open(PatternBytes(1024));
    Press({KeyF10, KeyF3});
    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
    EXPECT_TRUE(ScreenImage() == before);
}

} // namespace
