// The bytes the terminal back end sends for a frame, worked out from cell
// arrays alone: what changed goes out, in the fewest colour changes, at the
// right place, with the cursor as the BIOS data wants it.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/terminal_output.h"

namespace {

struct Cells {
    uint8_t Bytes[ScreenBytes];
    explicit Cells(uint8_t attribute = 0x07) {
        for (int i = 0; i < ScreenCells; ++i)
            Put(i / ScreenColumns, i % ScreenColumns, ' ', attribute);
    }
    void Put(int row, int column, uint8_t character, uint8_t attribute) {
        Bytes[2 * (row * ScreenColumns + column)] = character;
        Bytes[2 * (row * ScreenColumns + column) + 1] = attribute;
    }
};

TerminalOutput OutputOn(TerminalPalette palette, int height = 25, int width = 80) {
    TerminalOutput output;
    output.Palette = palette;
    output.Direct = true;
    PlaceScreen(output, height, width);
    return output;
}

std::string Show(TerminalOutput& output, const Cells& cells, int border = 0,
                 CursorWanted cursor = {}) {
    return FrameBytes(output, Frame{cells.Bytes, border, cursor});
}

TEST(TerminalOutput, SendsEveryCellOnceThenOnlyWhatChanged) {
    TerminalOutput output = OutputOn(TerminalPalette::Xterm256);
    Cells cells;
    // Control codes go out as their glyphs, never as the controls.
    cells.Put(0, 0, 0x1B, 0x07);
    cells.Put(0, 1, 0x07, 0x07);
    cells.Put(0, 2, 0x00, 0x07);
    std::string expected = "\033[0m\033[38;5;248m\033[48;5;16m";
    for (int row = 0; row < ScreenRows; ++row) {
        expected += "\033[" + std::to_string(row + 1) + ";1H";
        expected += row == 0 ? "←• " + std::string(77, ' ') : std::string(80, ' ');
    }
    expected += "\033[?25l"; // the cursor hidden, as nothing was known of it
    EXPECT_EQ(Show(output, cells), expected);

    EXPECT_EQ(Show(output, cells), "");
    cells.Put(10, 40, 'Q', 0x07);
    EXPECT_EQ(Show(output, cells), "\033[11;41HQ");
    // The cursor stands after the Q: the next cell to its right is a step.
    cells.Put(10, 44, 'R', 0x07);
    EXPECT_EQ(Show(output, cells), "\033[3CR");
}

// One cell changed on a screen of a known colour: only the part of the
// rendition that differs goes out, in the terminal's own colours.
TEST(TerminalOutput, SendsOnlyThePartOfTheColourThatChanged) {
    struct Case {
        TerminalPalette Palette;
        uint8_t Before, After;
        const char* Rendition;
    } cases[] = {
        {TerminalPalette::Xterm256, 0x07, 0x06, "\033[38;5;130m"}, // brown, not dark yellow
        {TerminalPalette::Xterm256, 0x07, 0x17, "\033[48;5;19m"},
        {TerminalPalette::Xterm256, 0x07, 0x87, "\033[5m"}, // blink
        {TerminalPalette::Xterm256, 0x87, 0x07, "\033[0m\033[38;5;248m\033[48;5;16m"},
        {TerminalPalette::Direct, 0x07, 0x1F, "\033[38;2;255;255;255m\033[48;2;0;0;170m"},
        {TerminalPalette::Sixteen, 0x07, 0x1E, "\033[93m\033[44m"},
        // Eight colours: a bright foreground is bold, and leaving bold
        // resets the rendition.
        {TerminalPalette::Eight, 0x07, 0x1E, "\033[1m\033[33m\033[44m"},
        {TerminalPalette::Eight, 0x0F, 0x07, "\033[0m\033[37m\033[40m"},
        {TerminalPalette::Eight, 0x07, 0x0F, "\033[1m"},
    };
    for (const Case& c : cases) {
        TerminalOutput output = OutputOn(c.Palette);
        Cells cells(c.Before);
        Show(output, cells);
        cells.Put(0, 0, 'x', c.After);
        EXPECT_EQ(Show(output, cells), std::string(c.Rendition) + "\033[1;1Hx")
            << std::hex << int{c.Before} << " -> " << int{c.After};
    }
}

// The grid alternates two colours at every byte: each colour is sent once,
// its cells reached by stepping the cursor over the others.
TEST(TerminalOutput, CellsOfOneColourGoOutTogether) {
    TerminalOutput output = OutputOn(TerminalPalette::Xterm256);
    Cells cells(0x1F);
    Show(output, cells);
    for (int column = 0; column < 6; ++column)
        cells.Put(2, column, static_cast<uint8_t>('a' + column), column % 2 ? 0x1B : 0x1F);
    EXPECT_EQ(Show(output, cells), "\033[3;1Ha\033[Cc\033[Ce"
                                   "\033[38;5;87m\033[3;2Hb\033[Cd\033[Cf");
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// On a larger terminal the screen stands in the middle and the rest is
// the border colour, sent again only when the colour changes.
TEST(TerminalOutput, CentresTheScreenInTheBorderColour) {
    TerminalOutput output = OutputOn(TerminalPalette::Xterm256, 27, 82);
    Cells cells;
    cells.Put(0, 0, 'x', 0x07);
    std::string first = Show(output, cells, 1);
    // Row 0 whole, then the columns left and right of the screen.
    EXPECT_EQ(first.rfind("\033[1;1H\033[0m\033[38;5;248m\033[48;5;19m" + std::string(82, ' ') +
                              "\033[2;1H \033[80C \033[3;1H ",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("\033[48;5;16m\033[2;2Hx"), std::string::npos) << first;
    EXPECT_EQ(Show(output, cells, 1), "");

    cells.Put(0, 0, 'y', 0x07);
    std::string next = Show(output, cells, 4);
    EXPECT_EQ(next.rfind("\033[1;1H\033[48;5;124m ", 0), 0u) << next;
    EXPECT_TRUE(EndsWith(next, "\033[48;5;16m\033[2;2Hy")) << next;
}

// The cursor's place, visibility and shape are sent when they change; a
// cursor shown again gets its shape again (showing it resets the blink).
TEST(TerminalOutput, SendsTheCursorAsItChanges) {
    TerminalOutput output = OutputOn(TerminalPalette::Xterm256);
    output.HasCursorStyles = true;
    output.BlockCursor = "\033[1 q";
    output.UnderlineCursor = "\033[3 q";
    Cells cells;
    Show(output, cells);
    EXPECT_FALSE(output.CursorStyleChanged);
    const CursorWanted hidden{5, 10, false, CursorStyle::Underline};
    const CursorWanted underline{5, 10, true, CursorStyle::Underline};
    const CursorWanted moved{7, 0, true, CursorStyle::Underline};
    const CursorWanted block{7, 0, true, CursorStyle::Block};
    const struct {
        CursorWanted Cursor;
        const char* Bytes;
    } steps[] = {
        {underline, "\033[6;11H\033[?25h\033[3 q"},
        {underline, ""},
        {moved, "\033[8;1H"},
        {block, "\033[1 q"},
        {hidden, "\033[?25l"},
        {hidden, ""},
        {block, "\033[?25h\033[1 q"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(Show(output, cells, 0, step.Cursor), step.Bytes);
    EXPECT_TRUE(output.CursorStyleChanged) << "the terminal's own shape is to come back";
}

// On 24 lines the screen's first row (the frame's top line and title) is
// left out and every other row is shown, one line up; its cells never go
// out, so a change there sends nothing. Narrower or lower is too small.
TEST(TerminalOutput, TwentyFourLinesShowEveryRowButTheFirst) {
    struct Case {
        int Height, Width;
        bool TooSmall;
        int Top, Left;
    } sizes[] = {
        {25, 80, false, 0, 0}, {24, 80, false, -1, 0}, {24, 100, false, -1, 10},
        {23, 80, true, 0, 0},  {24, 79, true, 0, 0},   {30, 80, false, 2, 0},
    };
    for (const Case& c : sizes) {
        TerminalOutput output = OutputOn(TerminalPalette::Xterm256, c.Height, c.Width);
        EXPECT_EQ(output.TooSmall, c.TooSmall) << c.Width << " x " << c.Height;
        EXPECT_EQ(output.Top, c.Top) << c.Width << " x " << c.Height;
        EXPECT_EQ(output.Left, c.Left) << c.Width << " x " << c.Height;
    }

    TerminalOutput output = OutputOn(TerminalPalette::Xterm256, 24, 80);
    Cells cells;
    cells.Put(0, 5, 'T', 0x07);  // the title row
    cells.Put(1, 0, 'S', 0x07);  // the sector line
    cells.Put(24, 0, 'K', 0x07); // the key bar
    std::string first = Show(output, cells);
    EXPECT_EQ(first.find('T'), std::string::npos) << "the first row went out";
    EXPECT_NE(first.find("\033[1;1HS"), std::string::npos) << "row 2 is not on line 1";
    EXPECT_NE(first.find("\033[24;1HK"), std::string::npos) << "row 25 is not on line 24";
    EXPECT_EQ(first.find("\033[25;"), std::string::npos) << "a line past the terminal";

    cells.Put(0, 6, 'U', 0x07);
    EXPECT_EQ(Show(output, cells), "");
    cells.Put(12, 40, 'Q', 0x07);
    EXPECT_EQ(Show(output, cells), "\033[12;41HQ");
    // The cursor stands on the line of its row; on the row not shown, on
    // the first line.
    EXPECT_EQ(CursorOnTerminal(output, 13, 10, 0x0607).Row, 12);
    EXPECT_EQ(CursorOnTerminal(output, 0, 10, 0x0607).Row, 0);
}

} // namespace
