/*
 * Drives the text-screen routines and checks the result by reading cells, cursor, clock and key
 * queue back from the PC platform layer. Before each test the fixture resets the platform and
 * initialises the toolkit on an empty window stack, so the tests share no state and may run in any
 * order. Rows and columns count from 1 on a screen of 25 by 80, and a cell is a character with an
 * attribute byte. The box and window tests build on the plain writing and filling tests; the last
 * ones cover key codes and waits, where the order of queued keys and clock readings matters.
 */
#include <gtest/gtest.h>

#include "harness.h"
#include "platform/pc/pc.h"
#include "ui/screen_writer.h"

namespace {

class ScreenWriter : public ::testing::Test {
  protected:
    WindowStack Windows;

    // The platform is reset first and the toolkit initialised on top of it. Tests rely on the
    // blanks in attribute 0x07 that this leaves in untouched cells.
    void SetUp() override {
        FreshPlatform();
        ToolkitInit(Windows);
    }
};

TEST_F(ScreenWriter, MarkedTextSwitchesAttributeAndTakesNoCellForTheEscape) {
    // A 0xFF byte makes the next byte the attribute for what follows, and neither takes a cell:
    // these six bytes fill columns 10 to 13, with 0x1F from column 12 on.
    const std::string text = {'A', 'B', '\xFF', '\x1F', 'C', 'D'};
    WriteMarked(3, 10, 0x1E, text);
    EXPECT_EQ(TextAt(3, 10, 4), "ABCD");
    EXPECT_EQ(AttrAt(3, 10), 0x1E);
    EXPECT_EQ(AttrAt(3, 11), 0x1E);
    EXPECT_EQ(AttrAt(3, 12), 0x1F);
    EXPECT_EQ(AttrAt(3, 13), 0x1F);
    EXPECT_EQ(CharAt(3, 14), ' ');
    EXPECT_EQ(AttrAt(3, 14), 0x07);
    EXPECT_EQ(MarkedLength(text), 4);
}

TEST_F(ScreenWriter, EscapesAtTheEndAndEmptyTextsWriteNothingMore) {
    const auto before = ScreenImage();
    WriteMarked(5, 5, 0x1E, "");
    WriteAt(5, 5, 0x1E, "");
    WriteChars(5, 5, "");
    WriteCentered(5, 0x1E, "");
    EXPECT_EQ(ScreenImage(), before);
    EXPECT_EQ(MarkedLength(""), 0);

    // An escape with no text after it colours nothing, so column 6 keeps 0x07. In the next call
    // 0xFF is the last byte, with no attribute to read: it is dropped and not counted in the
    // length.
    WriteMarked(5, 5, 0x1E, std::string{'X', '\xFF', '\x4F'});
    WriteMarked(6, 5, 0x1E, std::string{'Y', '\xFF'});
    EXPECT_EQ(TextAt(5, 5, 2), "X ");
    EXPECT_EQ(AttrAt(5, 6), 0x07);
    EXPECT_EQ(TextAt(6, 5, 2), "Y ");
    EXPECT_EQ(MarkedLength(std::string{'Y', '\xFF'}), 1);
}

TEST_F(ScreenWriter, WriteAtShowsFFAsACharacterAndWriteCharsKeepsAttributes) {
    WriteAt(1, 1, 0x4F, std::string{'\xFF', 'Z'});
    EXPECT_EQ(CharAt(1, 1), 0xFF);
    EXPECT_EQ(AttrAt(1, 2), 0x4F);
    // Only characters are replaced here, so the 0x4F checked below is left from the WriteAt call
    // above.
    WriteChars(1, 1, "ab");
    EXPECT_EQ(TextAt(1, 1, 2), "ab");
    EXPECT_EQ(AttrAt(1, 1), 0x4F);
}

TEST_F(ScreenWriter, CentredTextStartsAtColumn40LessHalfItsVisibleLength) {
    // Eleven characters: 40 - 11 / 2 = 35 in integer division, so column 34 stays blank.
    WriteCentered(4, 0x07, "ABCDEFGHIJK");
    EXPECT_EQ(TextAt(4, 35, 11), "ABCDEFGHIJK");
    EXPECT_EQ(CharAt(4, 34), ' ');
}

TEST_F(ScreenWriter, TextsRunOnToTheNextRowAndStopAtTheLastCell) {
    WriteAt(1, 79, 0x07, "abc");
    EXPECT_EQ(TextAt(1, 79, 2), "ab");
    EXPECT_EQ(CharAt(2, 1), 'c');
    WriteAt(25, 79, 0x07, "xyz"); // the third character would be past the screen
    EXPECT_EQ(TextAt(25, 79, 2), "xy");
    // The region starts in the last cell, so four of its five columns lie beyond the screen and
    // must be dropped.
    FillRegion(25, 80, 1, 5, 0x70, '#');
    EXPECT_EQ(CharAt(25, 80), '#');
}

TEST_F(ScreenWriter, RegionsWithNoColumnsWriteNothing) {
    const auto before = ScreenImage();
    FillRegion(3, 3, 4, 0, 0x70, '#');
    PaintRegion(3, 3, 4, 0, 0x70);
    EXPECT_EQ(ScreenImage(), before);
    FillRegion(3, 3, 2, 3, 0x70, '#');
    // Painting changes attributes alone; the '#' from the fill must survive.
    PaintRegion(3, 4, 1, 1, 0x1E);
    EXPECT_EQ(TextAt(3, 3, 4), "### ");
    EXPECT_EQ(TextAt(4, 3, 3), "###");
    EXPECT_EQ(AttrAt(3, 4), 0x1E);
    EXPECT_EQ(CharAt(3, 4), '#');
}

TEST_F(ScreenWriter, BoxHasItsFrameInteriorAndShadow) {
    FillRegion(1, 1, 25, 80, 0x1E, '.');
    // Height and width are distances to the opposite edges, not cell counts: the bottom row is 7 +
    // 4 = 11 and the right column 4 + 72 = 76. The interior is therefore 3 rows of 71 columns.
    DrawBox(Windows, 7, 4, 4, 72, 0x4E, FrameDoubleTop, true);
    EXPECT_EQ(CharAt(7, 4), 0xD5);
    EXPECT_EQ(CharAt(7, 76), 0xB8);
    EXPECT_EQ(CharAt(11, 4), 0xD4);
    EXPECT_EQ(CharAt(11, 76), 0xBE);
    for (int c = 5; c <= 75; ++c) {
        ASSERT_EQ(CharAt(7, c), 0xCD);
        ASSERT_EQ(CharAt(11, c), 0xCD);
    }
    for (int r = 8; r <= 10; ++r) {
        EXPECT_EQ(CharAt(r, 4), 0xB3);
        EXPECT_EQ(CharAt(r, 76), 0xB3);
        EXPECT_EQ(TextAt(r, 5, 71), std::string(71, ' '));
        EXPECT_EQ(AttrAt(r, 40), 0x4E);
    }
    // The shadow: columns 2 and 3 of rows 8 to 12, and row 12 from column
    // 4 to 74, characters left as they were.
    for (int r = 8; r <= 12; ++r) {
        EXPECT_EQ(AttrAt(r, 2), 0x07);
        EXPECT_EQ(AttrAt(r, 3), 0x07);
        EXPECT_EQ(CharAt(r, 2), '.');
    }
    // These cells border the shadow: it starts one row below the top edge, reaches no further left
    // than column 2 and ends two columns short of the right edge.
    EXPECT_EQ(AttrAt(7, 2), 0x1E);
    EXPECT_EQ(AttrAt(12, 1), 0x1E);
    EXPECT_EQ(AttrAt(12, 4), 0x07);
    EXPECT_EQ(AttrAt(12, 74), 0x07);
    EXPECT_EQ(AttrAt(12, 75), 0x1E);
}

TEST_F(ScreenWriter, ShadowIsLeftOutAtTheEdgesAndStyleZeroFillsOnlyTheInterior) {
    FillRegion(1, 1, 25, 80, 0x1E, '.');
    // A shadow needs two columns to the left and one row below. At column 2 only one column is
    // free, and the next box would need row 26; in both cases the side shadow is left out whole,
    // not clipped.
    DrawBox(Windows, 3, 2, 3, 10, 0x4E, FrameSingle, true);
    DrawBox(Windows, 20, 40, 5, 10, 0x4E, FrameSingle, true); // row + height = 25
    EXPECT_EQ(AttrAt(4, 1), 0x1E);
    EXPECT_EQ(AttrAt(21, 38), 0x1E);
    // With no frame the edge cells keep what was there: only rows 11 to 12 and columns 21 to 29
    // are filled, and the corner (13, 30) keeps its dot.
    DrawBox(Windows, 10, 20, 3, 10, 0x30, FrameNone, false);
    EXPECT_EQ(CharAt(10, 20), '.');
    EXPECT_EQ(AttrAt(10, 20), 0x1E);
    EXPECT_EQ(CharAt(11, 21), ' ');
    EXPECT_EQ(AttrAt(11, 21), 0x30);
    EXPECT_EQ(CharAt(13, 30), '.');
}

TEST_F(ScreenWriter, MonochromeShadowIsAttribute8) {
    FreshPlatform(7);
    ToolkitInit(Windows);
    DrawBox(Windows, 7, 4, 4, 72, 0x07, FrameSingle, true);
    EXPECT_EQ(AttrAt(8, 2), 0x08);
}

TEST_F(ScreenWriter, WindowTitleSitsInBracketsOnTheTopEdge) {
    // The opening bracket comes one column after the corner and the title at 20 + 3 = 23. Its 13
    // characters end at column 35, so the closing bracket starts at 36. Brackets take the box's
    // attribute, the title its own.
    OpenWindow(Windows, 10, 20, 4, 40, 0x4E, FrameDoubleTop, "SEEK a sector", 0x4F, true, true);
    EXPECT_EQ(TextAt(10, 21, 2), "[ ");
    EXPECT_EQ(TextAt(10, 23, 13), "SEEK a sector");
    EXPECT_EQ(TextAt(10, 36, 2), " ]");
    EXPECT_EQ(AttrAt(10, 21), 0x4E);
    EXPECT_EQ(AttrAt(10, 23), 0x4F);
    EXPECT_EQ(CharAt(10, 20), 0xD5);
    EXPECT_EQ(CharAt(14, 60), 0xBE);
    EXPECT_EQ(OpenWindowCount(Windows), 1);
    CloseWindow(Windows);
    // An empty title draws no brackets, so the edge runs on unbroken.
    OpenWindow(Windows, 10, 20, 4, 40, 0x4E, FrameDoubleTop, "", 0x4F, false, false);
    EXPECT_EQ(CharAt(10, 21), 0xCD);
}

TEST_F(ScreenWriter, GrowingWindowShowsOneFramePerStep) {
    // Frames are paced at 10 ms: (10, 20, 4, 40) grows in five frames, and
    // (22, 2, 3, 77), with its step of 4, in ten.
    uint64_t start = MillisecondsNow();
    OpenWindow(Windows, 10, 20, 4, 40, 0x4E, FrameDoubleTop, "", 0x4F, true, true);
    EXPECT_EQ(MillisecondsNow() - start, 50u);
    start = MillisecondsNow();
    OpenWindow(Windows, 22, 2, 3, 77, 0x4E, FrameDoubleTop, "", 0x4F, false, true);
    EXPECT_EQ(MillisecondsNow() - start, 100u);
    start = MillisecondsNow();
    OpenWindow(Windows, 5, 5, 3, 10, 0x4E, FrameDoubleTop, "", 0x4F, false, false);
    EXPECT_EQ(MillisecondsNow() - start, 0u);
}

TEST_F(ScreenWriter, ClosingWindowsGivesBackScreenCursorAndAttribute) {
    WriteAt(12, 30, 0x1E, "underneath");
    PlaceCursor(5, 6);
    ConsoleSetTextAttribute(0x1F);
    const auto before = ScreenImage();
    OpenWindow(Windows, 10, 20, 6, 40, 0x4E, FrameDoubleTop, "One", 0x4F, true, false);
    // Cursor and attribute are changed between the two windows, so the final checks pass only if
    // closing the outer window restores what was current when it opened.
    PlaceCursor(14, 37);
    ConsoleSetTextAttribute(0x70);
    OpenWindow(Windows, 11, 25, 4, 20, 0x4E, FrameSingle, "Two", 0x4F, true, false);
    EXPECT_EQ(OpenWindowCount(Windows), 2);
    CloseWindow(Windows);
    CloseWindow(Windows);
    EXPECT_EQ(OpenWindowCount(Windows), 0);
    EXPECT_EQ(ScreenImage(), before);
    int row, column;
    GetCursorPos(row, column);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(column, 6);
    EXPECT_EQ(ConsoleTextAttribute(), 0x1F);

    CloseWindow(Windows); // none open: nothing changes
    EXPECT_EQ(OpenWindowCount(Windows), 0);
    EXPECT_EQ(ScreenImage(), before);
}

TEST_F(ScreenWriter, CursorVisibilityKeepsItsScanLines) {
    SetCursorShape(CursorUnderlineColour);
    ShowCursor(false);
    EXPECT_FALSE(CursorVisible());
    ShowCursor(true);
    EXPECT_TRUE(CursorVisible());
    EXPECT_EQ(GetCursorShape(), CursorUnderlineColour);
}

TEST_F(ScreenWriter, KeyCodesAreCharactersOr256PlusScanCode) {
    // A word holds the scan code in its high byte and the character in its low byte. A nonzero
    // character is the code; otherwise it is 256 plus the scan code, as 0x3B00 gives 256 + 59 =
    // 315. The all-zero word is the exception and gives 0, not 256.
    KeyQueuePushWord(0x1E61); // a
    KeyQueuePushWord(0x3B00); // F1
    KeyQueuePushWord(0x0F00); // Shift-Tab
    KeyQueuePushWord(0x2D00); // Alt-X
    KeyQueuePushWord(0x2E03); // Ctrl-C
    KeyQueuePushWord(0x0000); // Ctrl-Break
    EXPECT_EQ(ReadKeyCode(), 97);
    EXPECT_EQ(ReadKeyCode(), 315);
    EXPECT_EQ(ReadKeyCode(), 271);
    EXPECT_EQ(ReadKeyCode(), 301);
    EXPECT_EQ(ReadKeyCode(), 3);
    EXPECT_EQ(ReadKeyCode(), 0);
    Keys({'O'});
    uint16_t scan, character;
    ReadScanKey(scan, character);
    EXPECT_EQ(scan, 0x18);
    EXPECT_EQ(character, 'O');
}

TEST_F(ScreenWriter, WaitSecondsCountsWholeClockSeconds) {
    TestClockSet(12, 59, 58, 40);
    // The wait counts changes of the seconds value: 59, 00 and 01. It ends as the third begins,
    // after 2.6 seconds and not 3.
    WaitSeconds(3);
    TimeOfDay t = GetTimeOfDay();
    EXPECT_EQ(t.hours, 13);
    EXPECT_EQ(t.minutes, 0);
    EXPECT_EQ(t.seconds, 1);
    EXPECT_EQ(t.hundredths, 0);

    uint64_t start = MillisecondsNow();
    WaitSeconds(0);
    EXPECT_EQ(MillisecondsNow(), start);
}

TEST_F(ScreenWriter, AKeyTypedBeforeTheWaitDoesNotShortenItButOneDuringItEndsIt) {
    Keys({'x'});
    uint64_t start = MillisecondsNow();
    WaitSeconds(2);
    // The first counted second may be almost over when the wait starts, so a wait of 2 is sure to
    // last only a little over one second.
    EXPECT_GE(MillisecondsNow() - start, 1000u);
    EXPECT_TRUE(KeyQueueEmpty());

    // Of two keys, the first is the one typed before the call; the second
    // stands for one typed during the wait: it ends the wait and is consumed.
    Keys({'y', 'z'});
    start = MillisecondsNow();
    WaitSeconds(5);
    EXPECT_EQ(MillisecondsNow(), start);
    EXPECT_TRUE(KeyQueueEmpty());
}

} // namespace
