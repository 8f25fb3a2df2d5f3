// The bytes this back end sends itself for a frame, from what the terminal
// is known to show.
#include "platform/terminal/terminal_output.h"

#include <utility>

#include "platform/pc/cp437.h"

namespace {

// The CGA colours, as RGB.
constexpr int CgaRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// The nearest entries of the xterm 256-colour palette (its 6 x 6 x 6 cube
// and grey ramp): brown is AF5F00, the two greys A8A8A8 and 585858.
constexpr int Xterm256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                              240, 63, 83, 87, 203, 207, 227, 231};
// The ANSI colour of each CGA colour (CGA counts blue, green, red; ANSI
// counts red, green, blue); brown becomes dark yellow, the nearest there is.
constexpr int Ansi16[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The bytes of one frame as they are put together, with the terminal's
// state that they change.
struct FrameWriter {
    TerminalOutput& Output;
    std::string Bytes;

    void Number(int n) { Bytes += std::to_string(n); }

    void Move(int row, int column) {
        if (row == Output.OutRow && column == Output.OutColumn) return;
        if (row == Output.OutRow && column > Output.OutColumn) {
            Bytes += "\033[";
            if (column - Output.OutColumn > 1) Number(column - Output.OutColumn);
            Bytes += 'C';
        } else {
            Bytes += "\033[";
            Number(row + 1);
            Bytes += ';';
            Number(column + 1);
            Bytes += 'H';
        }
        Output.OutRow = row;
        Output.OutColumn = column;
    }

    void Colour(bool foreground, int colour) {
        Bytes += "\033[";
        switch (Output.Palette) {
        case TerminalPalette::Direct:
            Bytes += foreground ? "38;2;" : "48;2;";
            Number(colour >> 16 & 0xFF);
            Bytes += ';';
            Number(colour >> 8 & 0xFF);
            Bytes += ';';
            Number(colour & 0xFF);
            break;
        case TerminalPalette::Xterm256:
            Bytes += foreground ? "38;5;" : "48;5;";
            Number(colour);
            break;
        default: // the ANSI colours: 30-37 and 90-97, 40-47 and 100-107
            Number((colour < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100)) + (colour & 7));
            break;
        }
        Bytes += 'm';
    }

    // Sets the terminal's rendition to a foreground and background (CGA
    // colours 0-15) and blink, sending only what differs from what it has.
    void Rendition(int foreground, int background, bool blink) {
        bool bold = BoldForBright(Output.Palette, foreground, background);
        int wantForeground = TerminalColour(Output.Palette, foreground);
        int wantBackground = TerminalColour(Output.Palette, background);
        if (!Output.SgrKnown || (Output.SgrBold && !bold) || (Output.SgrBlink && !blink)) {
            Bytes += "\033[0m";
            Output.SgrKnown = true;
            Output.SgrForeground = Output.SgrBackground = -1;
            Output.SgrBold = Output.SgrBlink = false;
        }
        if (bold && !Output.SgrBold) Bytes += "\033[1m";
        if (blink && !Output.SgrBlink) Bytes += "\033[5m";
        Output.SgrBold = bold;
        Output.SgrBlink = blink;
        if (wantForeground != Output.SgrForeground) Colour(true, wantForeground);
        if (wantBackground != Output.SgrBackground) Colour(false, wantBackground);
        Output.SgrForeground = wantForeground;
        Output.SgrBackground = wantBackground;
    }

    void Character(uint32_t c) {
        if (c < 0x80) {
            Bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            Bytes += static_cast<char>(0xC0 | c >> 6);
            Bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            Bytes += static_cast<char>(0xE0 | c >> 12);
            Bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            Bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
        // Past the last column the cursor's place depends on the terminal.
        if (++Output.OutColumn >= Output.Columns) Output.OutRow = Output.OutColumn = -1;
    }

    // The area around the screen, in the border colour.
    void Border(int border) {
        for (int row = 0; row < Output.Lines; ++row) {
            bool inside = row >= Output.Top && row < Output.Top + ScreenRows;
            for (int column = 0; column < Output.Columns; ++column) {
                if (inside && column == Output.Left) column += ScreenColumns;
                if (column >= Output.Columns) continue;
                Move(row, column);
                Rendition(7, border, false);
                Character(' ');
            }
        }
    }

    // The cells that differ from what the terminal shows. The cells of one
    // attribute go out together, the cursor stepping over the others: the
    // grid alternates two colours at every byte, and a step of the cursor
    // costs less than a change of colour.
    void Cells(const uint8_t* cells) {
        int changed[ScreenCells];
        int count = 0;
        for (int i = FirstShownCell(Output); i < ScreenCells; ++i) {
            bool shown = Output.ShownValid && Output.Shown[2 * i] == cells[2 * i] &&
                         Output.Shown[2 * i + 1] == cells[2 * i + 1];
            if (!shown) changed[count++] = i;
        }
        for (int k = 0; k < count; ++k) {
            if (changed[k] < 0) continue;
            uint8_t attribute = cells[2 * changed[k] + 1];
            Rendition(attribute & 0x0F, attribute >> 4 & 7, (attribute & 0x80) != 0);
            for (int m = k; m < count; ++m) {
                int i = changed[m];
                if (i < 0 || cells[2 * i + 1] != attribute) continue;
                uint8_t character = cells[2 * i];
                Move(Output.Top + i / ScreenColumns, Output.Left + i % ScreenColumns);
                Character(UnicodeFromCp437(character));
                Output.Shown[2 * i] = character;
                Output.Shown[2 * i + 1] = attribute;
                changed[m] = -1;
            }
        }
        Output.ShownValid = true;
    }

    void Cursor(const CursorWanted& cursor) {
        if (cursor.Visible) {
            Move(cursor.Row, cursor.Column);
            if (Output.ShownCursorMode != 1) Bytes += "\033[?25h";
            if (Output.HasCursorStyles &&
                (cursor.Style != Output.ShownStyle || Output.ShownCursorMode != 1)) {
                const std::optional<std::string>& style = cursor.Style == CursorStyle::Block
                                                              ? Output.BlockCursor
                                                              : Output.UnderlineCursor;
                if (style) {
                    Bytes += *style;
                    Output.CursorStyleChanged = true;
                }
                Output.ShownStyle = cursor.Style;
            }
            Output.ShownCursorMode = 1;
        } else if (Output.ShownCursorMode != 0) {
            Bytes += "\033[?25l";
            Output.ShownCursorMode = 0;
        }
    }
};

} // namespace

int TerminalColour(TerminalPalette palette, int cga) {
    switch (palette) {
    case TerminalPalette::Direct:
        return CgaRgb[cga];
    case TerminalPalette::Xterm256:
        return Xterm256[cga];
    case TerminalPalette::Sixteen:
        return Ansi16[cga];
    default:
        return Ansi16[cga & 7];
    }
}

bool BoldForBright(TerminalPalette palette, int& foreground, int& background) {
    if (palette != TerminalPalette::Eight) return false;
    bool bold = (foreground & 8) != 0;
    foreground &= 7;
    background &= 7;
    return bold;
}

CursorWanted CursorOnTerminal(const TerminalOutput& output, int row, int column, uint16_t shape) {
    CursorWanted cursor;
    const int firstRow = output.Top < 0 ? -output.Top : 0; // the first row shown
    cursor.Row = output.Top + (row < firstRow      ? firstRow
                               : row >= ScreenRows ? ScreenRows - 1
                                                   : row);
    cursor.Column = output.Left + (column < 0                ? 0
                                   : column >= ScreenColumns ? ScreenColumns - 1
                                                             : column);
    cursor.Visible = (shape & 0x2000) == 0;
    cursor.Style = (shape >> 8 & 0x1F) < 6 ? CursorStyle::Block : CursorStyle::Underline;
    return cursor;
}

int FirstShownCell(const TerminalOutput& output) {
    return output.Top < 0 ? -output.Top * ScreenColumns : 0;
}

void PlaceScreen(TerminalOutput& output, int height, int width) {
    output.Lines = height;
    output.Columns = width;
    output.TooSmall = height < LeastLines || width < ScreenColumns;
    output.Top = output.TooSmall ? 0 : height < ScreenRows ? -1 : (height - ScreenRows) / 2;
    output.Left = output.TooSmall ? 0 : (width - ScreenColumns) / 2;
    output.ShownValid = false;
    output.ShownBorder = -1;
}

void ForgetTerminalState(TerminalOutput& output) {
    output.OutRow = output.OutColumn = -1;
    output.SgrKnown = false;
    output.ShownCursorMode = -1;
}

std::string FrameBytes(TerminalOutput& output, const Frame& frame) {
    FrameWriter writer{output, {}};
    if (frame.Border != output.ShownBorder) {
        writer.Border(frame.Border);
        output.ShownBorder = frame.Border;
    }
    writer.Cells(frame.Cells);
    writer.Cursor(frame.Cursor);
    return std::move(writer.Bytes);
}
