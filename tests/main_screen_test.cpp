// The read-mode screen: frame, title, name line, offsets and the grid.
#include <gtest/gtest.h>

#include <cstring>

#include "custom/settings_block.h"
#include "display/main_screen.h"
#include "display/status_line.h"
#include "harness.h"

namespace {

void FreshScreen(Program& p, const std::string& name = "DATA.BIN") {
    FreshPlatform();
    SetBuiltInSettings(p.Settings);
    SetColours(p.Palette, p.Settings, true);
    p.Settings.HexValues = false;
    p.Target.TargetName = name;
    p.Session.RecoveryOpen = false;
    p.Display.ShowNonAscii = false;
    p.Display.HighlightRecords = false;
    p.Display.RecordParity = false;
    p.View.CurrentSector = 0;
    p.Target.LastSector = 1;
    p.View.SectorLength = SectorSize;
    for (int i = 0; i < SectorSize; ++i)
        p.View.SectorBuffer[i] = static_cast<uint8_t>(i);
}

// The row, hexadecimal column and character column of sector offset i.
int RowOf(int i) {
    // A row holds 24 bytes. Offset 487 is 20 * 24 + 7, which gives row 23, hexadecimal column 21
    // and character column 63.
    return 3 + i / 24;
}
int HexColumnOf(int i) {
    return 7 + 2 * (i % 24);
}
int CharColumnOf(int i) {
    return 56 + i % 24;
}

} // namespace

TEST(ShownName, ShortNamesWholeLongOnesByTheirLastPart) {
    struct Case {
        const char* Name;
        const char* Shown;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"}, // exactly 20
        {"C:/DATABASE/ARCHIVE/FILE.DAT", "FILE.DAT"},
        {"/home/user/images/floppy.img", "floppy.img"},
        {"a-name-of-twenty-five-chr", "e-of-twenty-five-chr"}, // no "/": the last 20
        {"/srv/a-file-name-that-is-much-too-long.img", "is-much-too-long.img"},
        {"", ""},
        // Names are UTF-8: each character shows as its PC character, "?"
        // where the set has none and for a byte that is no character, and
        // the limit counts characters.
        {"/srv/caf\xC3\xA9.bin", "/srv/caf\x82.bin"},
        {"x\xFF\xE2\x82\xAC.bin", "x??.bin"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "0123456789",
         "\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82"
         "0123456789"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownName(c.Name), c.Shown) << c.Name;
}

TEST(MainScreen, FrameTitleNameLineAndOffsets) {
    Program p;
    FreshScreen(p, "/home/user/images/floppy.img");
    DrawMainScreen(p);
    EXPECT_EQ(CharAt(1, 1), 0xD5);
    EXPECT_EQ(CharAt(1, 80), 0xB8);
    EXPECT_EQ(CharAt(25, 1), 0xD4);
    EXPECT_EQ(CharAt(25, 80), 0xBE);
    EXPECT_EQ(CharAt(12, 1), 0xB3);
    EXPECT_EQ(TextAt(1, 33, 14), "[ Vantor 6.6 ]");
    EXPECT_EQ(AttrAt(1, 33), AttrMain(p.Palette));
    EXPECT_EQ(AttrAt(1, 35), AttrHeading(p.Palette));
    EXPECT_EQ(AttrAt(1, 46), AttrMain(p.Palette));
    EXPECT_EQ(TextAt(2, 2, 16), "   floppy.img   ");
    for (int column = 2; column <= 58; ++column)
        EXPECT_EQ(AttrAt(2, column), AttrFilename(p.Palette));
    EXPECT_EQ(TextAt(2, 59, 5), "Mode:");
    EXPECT_EQ(AttrAt(2, 59), AttrDialog(p.Palette));
    EXPECT_EQ(TextAt(2, 76, 3), "   ");
    EXPECT_EQ(TextAt(3, 3, 4), "  0\xFA");
    EXPECT_EQ(TextAt(4, 3, 4), " 24\xFA");
    EXPECT_EQ(TextAt(24, 3, 4), "504\xFA");
    EXPECT_EQ(AttrAt(24, 3), AttrHeading(p.Palette));

    p.Settings.HexValues = true;
    DrawOffsets(p.Settings.HexValues, p.Palette);
    EXPECT_EQ(TextAt(3, 3, 4), "000\xFA");
    EXPECT_EQ(TextAt(4, 3, 4), "018\xFA");
    EXPECT_EQ(TextAt(24, 3, 4), "1F8\xFA");
}

TEST(MainScreen, RecoveryIndicatorWhileTheFileIsOpen) {
    Program p;
    FreshScreen(p);
    p.Session.RecoveryOpen = true;
    DrawMainScreen(p);
    EXPECT_EQ(TextAt(2, 76, 3), "[S]");
    EXPECT_EQ(AttrAt(2, 76), AttrDialog(p.Palette));
    EXPECT_EQ(AttrAt(2, 77), AttrFilename(p.Palette));
    EXPECT_EQ(AttrAt(2, 78), AttrDialog(p.Palette));
}

TEST(Grid, BaseColoursOfEveryPosition) {
    Program p;
    FreshScreen(p);
    PaintGrid(p.Palette);
    for (int i = 0; i < 528; ++i) {
        uint8_t expected = i % 2 == 0 ? AttrMain(p.Palette) : AttrHeading(p.Palette);
        ASSERT_EQ(AttrAt(RowOf(i), HexColumnOf(i)), expected) << i;
        ASSERT_EQ(AttrAt(RowOf(i), HexColumnOf(i) + 1), expected) << i;
        ASSERT_EQ(AttrAt(RowOf(i), CharColumnOf(i)), expected) << i;
    }
    for (int row = 3; row <= 24; ++row)
        EXPECT_EQ(AttrAt(row, 55), AttrHeading(p.Palette));
}

TEST(Grid, DigitsCharactersAndBlankPositions) {
    Program p;
    FreshScreen(p);
    p.View.CurrentSector = 1;
    p.View.SectorLength = 488; // the last sector of a 1,000-byte file
    DrawGrid(p);
    // Byte 487 is the last shown: row 23, position 7.
    EXPECT_EQ(TextAt(23, 21, 2), "E7");
    EXPECT_EQ(TextAt(23, 23, 33), std::string(33, ' '));
    EXPECT_EQ(CharAt(23, 63), '.');
    EXPECT_EQ(TextAt(23, 64, 16), std::string(16, ' '));
    EXPECT_EQ(TextAt(24, 7, 73), std::string(73, ' '));
    // Printable bytes 20h-7Fh show themselves, the rest as a dot.
    EXPECT_EQ(TextAt(3, 7, 48), "000102030405060708090A0B0C0D0E0F1011121314151617");
    EXPECT_EQ(TextAt(3, 56, 24), std::string(24, '.'));
    EXPECT_EQ(TextAt(4, 64, 16), " !\"#$%&'()*+,-./"); // bytes 32-47
    EXPECT_EQ(CharAt(RowOf(0x41), CharColumnOf(0x41)), 'A');
    EXPECT_EQ(CharAt(RowOf(0x7F), CharColumnOf(0x7F)), 0x7F);
    EXPECT_EQ(CharAt(RowOf(0x80), CharColumnOf(0x80)), '.');
    EXPECT_EQ(CharAt(RowOf(0x1F), CharColumnOf(0x1F)), '.');
    EXPECT_EQ(CharAt(3, 55), ' ');
    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
    EXPECT_EQ(TextAt(2, 70, 5), "(EOF)");

    p.Display.ShowNonAscii = true;
    DrawGrid(p);
    EXPECT_EQ(CharAt(RowOf(0x80), CharColumnOf(0x80)), 0x80);
    EXPECT_EQ(CharAt(RowOf(0x01), CharColumnOf(0x01)), 0x01);

    // An empty file: every position blank.
    p.View.SectorLength = 0;
    DrawGrid(p);
    for (int row = 3; row <= 24; ++row)
        EXPECT_EQ(TextAt(row, 7, 73), std::string(73, ' '));
}

TEST(Grid, DrawingChangesOnlyCharacters) {
    Program p;
    FreshScreen(p);
    PaintGrid(p.Palette);
    PaintRegion(5, 9, 1, 2, AttrFound(p.Palette)); // a found byte stays painted
    DrawGrid(p);
    EXPECT_EQ(AttrAt(5, 9), AttrFound(p.Palette));
    EXPECT_EQ(AttrAt(5, 11), AttrMain(p.Palette));
}

TEST(Grid, RecordHighlightFollowsRecordsAcrossSectors) {
    Program p;
    FreshScreen(p);
    p.Display.HighlightRecords = true;
    p.Display.RecordLength = 100;
    p.View.CurrentSector = 1; // offsets 512-1023: records begin at 88, 188, ...
    p.Display.RecordParity = false;
    // The grid as the read-mode loop draws it: the record colour carries
    // over from one drawing to the next.
    const Outcome Grid = Outcome::Drawing(RedrawGrid);
    DrawReadScreen(p, Grid);
    auto colour = [](int i) { return AttrAt(RowOf(i), HexColumnOf(i)); };
    const int starts[] = {88, 188, 288, 388, 488};
    // Before offset 88: the piece of the record begun in sector 0, in the
    // colour the previous drawing ended with (parity false: AttrMain).
    EXPECT_EQ(colour(0), AttrMain(p.Palette));
    EXPECT_EQ(colour(87), AttrMain(p.Palette));
    uint8_t expected = AttrHeading(p.Palette);
    for (int start : starts) {
        EXPECT_EQ(colour(start), expected) << start;
        EXPECT_EQ(AttrAt(RowOf(start), CharColumnOf(start)), expected) << start;
        EXPECT_NE(colour(start - 1), expected) << start;
        expected =
            expected == AttrHeading(p.Palette) ? AttrMain(p.Palette) : AttrHeading(p.Palette);
    }
    EXPECT_TRUE(p.Display.RecordParity); // five starts flipped it five times

    // Records of one sector: each drawing flips the colour once.
    p.Display.RecordLength = 512;
    p.View.CurrentSector = 7;
    p.Display.RecordParity = false;
    DrawReadScreen(p, Grid);
    EXPECT_EQ(colour(0), AttrHeading(p.Palette));
    EXPECT_EQ(colour(511), AttrHeading(p.Palette));
    DrawReadScreen(p, Grid);
    EXPECT_EQ(colour(0), AttrMain(p.Palette));
    EXPECT_EQ(colour(511), AttrMain(p.Palette));
}
