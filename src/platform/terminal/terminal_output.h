// The output part of the terminal back end: what the terminal is known to
// show, and the bytes that bring it to show a new frame of the video memory.
//
// The colour screen is sent by this back end itself rather than through
// ncurses, which sends foreground and background again at every change of
// colour pair. The grid changes colour at every byte, and only the part of
// the colour that changed (usually the foreground) need go out. FrameBytes
// is that output: a function of the frame and of what the terminal is known
// to show, touching nothing else, so that it is tested on cell arrays alone.
// The terminals it does not serve (monochrome, a character set without
// UTF-8) are drawn through ncurses (terminal_curses_output.h) from the same
// record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/pc.h"

// How the terminal shows the sixteen CGA colours.
enum class TerminalPalette { Monochrome, Eight, Sixteen, Xterm256, Direct };

enum class CursorStyle { Unknown, Block, Underline };

// The cursor as the terminal is to show it: its place on the terminal,
// whether it shows, and its shape.
struct CursorWanted {
    int Row = 0, Column = 0;
    bool Visible = false;
    CursorStyle Style = CursorStyle::Unknown;
};

// One frame: the video memory's cells, the border colour (0-15) and the
// cursor.
struct Frame {
    const uint8_t* Cells = nullptr; // ScreenBytes bytes, laid out as the video memory
    int Border = 0;
    CursorWanted Cursor;
};

// How a CP437 byte goes out through ncurses: as a character of the
// terminal's character set, or (Alternate) as the character of its
// line-drawing set that stands for the byte's glyph.
struct Glyph {
    wchar_t Character = L' ';
    bool Alternate = false;
};

struct TerminalOutput {
    // The terminal, as found when it was taken over.
    TerminalPalette Palette = TerminalPalette::Monochrome;
    bool Direct = false; // FrameBytes serves it; otherwise ncurses does
    // DECSCUSR's sequences for a blinking block and a blinking underline,
    // as the PC's cursor; HasCursorStyles false without DECSCUSR.
    bool HasCursorStyles = false;
    std::optional<std::string> BlockCursor, UnderlineCursor;

    // Its size, and where the 80 x 25 screen stands on it: the terminal's
    // row and column of the screen's first cell. On 24 lines Top is -1: the
    // screen's first row (the frame's top line and title) is not shown, and
    // every other row is.
    int Lines = 0, Columns = 0;
    int Top = 0, Left = 0;
    bool TooSmall = false; // too small for the screen: only a notice shows

    // What the terminal shows now.
    uint8_t Shown[ScreenBytes] = {};
    bool ShownValid = false; // false: every cell is sent again
    int ShownBorder = -1;
    int ShownCursorMode = -1; // curs_set's mode (hidden, normal, very visible); -1: not known
    int ShownCursorRow = -1, ShownCursorColumn = -1; // where ncurses was told it stands
    CursorStyle ShownStyle = CursorStyle::Unknown;
    // A cursor shape was sent: the terminal's own comes back at the end.
    bool CursorStyleChanged = false;
    uint64_t LastFrame = 0; // when the last frame went out (monotonic ms)

    // Where the terminal's cursor stands and its graphic rendition, as the
    // bytes sent by FrameBytes left them; -1 and SgrKnown false: not known.
    int OutRow = -1, OutColumn = -1;
    bool SgrKnown = false;
    int SgrForeground = -1, SgrBackground = -1;
    bool SgrBold = false, SgrBlink = false;

    // The ncurses path: each CP437 byte's glyph, and the colour pairs taken
    // as the (foreground, background) combinations occur (0: none yet).
    Glyph Glyphs[256];
    int Pairs[16 * 16] = {};
    int NextPair = 1;
};

// The terminal's colour for a CGA colour (0-15) in its palette: an RGB
// value, an xterm palette index or an ANSI colour.
int TerminalColour(TerminalPalette palette, int cga);
// On an 8-colour terminal a bright foreground is shown as bold: true then,
// with both colours brought into the eight the terminal has.
bool BoldForBright(TerminalPalette palette, int& foreground, int& background);

// The cursor of the BIOS data (position counted from 0 on the screen,
// shape word) as the terminal shows it: on the screen where it stands on
// the terminal, hidden by bit 5 of the start line, a block for a start
// line below 6, else an underline.
CursorWanted CursorOnTerminal(const TerminalOutput& output, int row, int column, uint16_t shape);

// The smallest terminal the screen is shown on: 80 x 24, one row short.
inline constexpr int LeastLines = ScreenRows - 1;

// Works out where the screen stands on a terminal of height lines and width
// columns, and that every cell must be sent again.
void PlaceScreen(TerminalOutput& output, int height, int width);

// The first cell of the video memory that the terminal shows: on 24 lines
// the cells of the first row are never sent.
int FirstShownCell(const TerminalOutput& output);

// Nothing is known any more of where the terminal's cursor stands, of its
// rendition and of its cursor's mode (ncurses has written to it).
void ForgetTerminalState(TerminalOutput& output);

// The bytes that make the terminal show the frame: the border where its
// colour changed, the cells that differ from what it shows, then the
// cursor. output is brought up to date with what the bytes do.
std::string FrameBytes(TerminalOutput& output, const Frame& frame);
