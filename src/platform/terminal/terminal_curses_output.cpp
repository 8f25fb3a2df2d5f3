// The output through ncurses: the colours and glyphs the terminal is found
// to have, the cells of the terminals ncurses draws, and the notice of a
// terminal too small for the screen.
#include "platform/terminal/terminal_curses_output.h"

#include <curses.h>
#include <term.h>

#include <langinfo.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"

namespace {

// The line-drawing character that stands for a CP437 glyph, or nullptr.
// Double and mixed lines become the single lines of the same shape; the
// shades and blocks the terminal's board and block.
const cchar_t* AlternateOf(unsigned char code) {
    // clang-format off
    switch (code) {
    case 0xB3: case 0xBA:
        return WACS_VLINE;
    case 0xC4: case 0xCD:
        return WACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6:
        return WACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB7: case 0xB8:
        return WACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: case 0x1C:
        return WACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBD: case 0xBE:
        return WACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7:
        return WACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6:
        return WACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2:
        return WACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0:
        return WACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8:
        return WACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2:
        return WACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE:
        return WACS_BLOCK;
    case 0x18: case 0x1E:
        return WACS_UARROW;
    case 0x19: case 0x1F:
        return WACS_DARROW;
    case 0x1A: case 0x10:
        return WACS_RARROW;
    case 0x1B: case 0x11:
        return WACS_LARROW;
    case 0x07: case 0xF9: case 0xFA:
        return WACS_BULLET;
    case 0x04:
        return WACS_DIAMOND;
    case 0xF8:
        return WACS_DEGREE;
    case 0xF1:
        return WACS_PLMINUS;
    case 0xF2:
        return WACS_GEQUAL;
    case 0xF3:
        return WACS_LEQUAL;
    case 0xE3:
        return WACS_PI;
    case 0x9C:
        return WACS_STERLING;
    default:
        return nullptr;
    }
    // clang-format on
}

// The locale says which characters the terminal shows: its character set
// has a character when it can be written in it and takes one column.
bool CharacterSetHas(char32_t c) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, static_cast<wchar_t>(c), &state) != static_cast<size_t>(-1) &&
           wcwidth(static_cast<wchar_t>(c)) == 1;
}

int PairOf(TerminalOutput& output, int foreground, int background) {
    int& pair = output.Pairs[foreground * 16 + background];
    if (pair == 0) {
        // A terminal with few pairs has run out: its default colours.
        if (output.NextPair >= COLOR_PAIRS) return 0;
        pair = output.NextPair++;
        init_extended_pair(pair, TerminalColour(output.Palette, foreground),
                           TerminalColour(output.Palette, background));
    }
    return pair;
}

// How a monochrome display shows an attribute: black on white (70h) in
// reverse, black on black (00h, and 08h, 80h, 88h) not at all, foreground 1
// underlined, bit 3 bold, bit 7 blinking; any other colour is plain. The
// colour bytes therefore look alike there, and the monochrome attributes
// are the ones that tell found and changed bytes apart.
attr_t MonochromeAttributes(uint8_t attribute, bool& invisible) {
    int foreground = attribute & 7, background = attribute >> 4 & 7;
    invisible = foreground == 0 && background == 0;
    if (invisible) return A_NORMAL;
    attr_t a = attribute & 0x80 ? A_BLINK : A_NORMAL;
    if (foreground == 0 && background == 7) {
        a |= A_REVERSE;
    } else if (foreground == 1) {
        a |= A_UNDERLINE;
    }
    if (attribute & 8) a |= A_BOLD;
    return a;
}

void PutCell(TerminalOutput& output, int row, int column, uint8_t character, uint8_t attribute) {
    const Glyph& glyph = output.Glyphs[character];
    wchar_t text[CCHARW_MAX + 1] = {glyph.Character, L'\0'};
    attr_t a = A_NORMAL;
    int pair = 0;
    bool invisible = false;
    if (output.Palette == TerminalPalette::Monochrome) {
        a = MonochromeAttributes(attribute, invisible);
        if (invisible) text[0] = L' ';
    } else {
        int foreground = attribute & 0x0F, background = attribute >> 4 & 7;
        if (attribute & 0x80) a |= A_BLINK;
        if (BoldForBright(output.Palette, foreground, background)) a |= A_BOLD;
        pair = PairOf(output, foreground, background);
    }
    if (glyph.Alternate && !invisible) {
        // The line-drawing character as ncurses has it for this terminal:
        // in its alternate set, or the ASCII stand-in when it has none.
        attr_t alternate = A_NORMAL;
        short ignored = 0;
        getcchar(AlternateOf(character), text, &alternate, &ignored, nullptr);
        a |= alternate;
    }
    cchar_t cell;
    setcchar(&cell, text, a, 0, &pair);
    mvwadd_wch(stdscr, row, column, &cell);
}

// The area around the screen, in the border colour.
void PaintBorder(TerminalOutput& output, int border) {
    cchar_t blank;
    int pair = 0;
    if (output.Palette != TerminalPalette::Monochrome) {
        pair = PairOf(output, 7, output.Palette == TerminalPalette::Eight ? border & 7 : border);
    }
    setcchar(&blank, L" ", A_NORMAL, 0, &pair);
    for (int row = 0; row < output.Lines; ++row) {
        bool inside = row >= output.Top && row < output.Top + ScreenRows;
        for (int column = 0; column < output.Columns; ++column) {
            if (inside && column == output.Left) column += ScreenColumns;
            if (column < output.Columns) mvwadd_wch(stdscr, row, column, &blank);
        }
    }
}

// Hands ncurses the cells that differ from what the terminal shows; true
// when any did.
bool PutChangedCells(TerminalOutput& output, const uint8_t* cells) {
    bool changed = false;
    for (int i = FirstShownCell(output); i < ScreenCells; ++i) {
        uint8_t character = cells[2 * i], attribute = cells[2 * i + 1];
        if (output.ShownValid && output.Shown[2 * i] == character &&
            output.Shown[2 * i + 1] == attribute)
            continue;
        PutCell(output, output.Top + i / ScreenColumns, output.Left + i % ScreenColumns, character,
                attribute);
        output.Shown[2 * i] = character;
        output.Shown[2 * i + 1] = attribute;
        changed = true;
    }
    output.ShownValid = true;
    return changed;
}

// The terminal's sequence for a cursor style, if it has one.
const std::optional<std::string>& CursorStyleText(const TerminalOutput& output, CursorStyle style) {
    return style == CursorStyle::Block ? output.BlockCursor : output.UnderlineCursor;
}

void SendCursorStyle(TerminalOutput& output, CursorStyle style, int outputFd) {
    const std::optional<std::string>& sequence = CursorStyleText(output, style);
    if (!output.HasCursorStyles || !sequence) return;
    if (write(outputFd, sequence->data(), sequence->size()) ==
        static_cast<ssize_t>(sequence->size())) {
        output.CursorStyleChanged = true;
    }
}

// Places the cursor as wanted; true when the terminal must be told.
// sendStyle: the shape must follow the update (it goes straight to the
// terminal, after the update has flushed ncurses' output).
bool PlaceCursor(TerminalOutput& output, const CursorWanted& cursor, bool cellsWritten,
                 bool& sendStyle) {
    const int row = cursor.Row, column = cursor.Column;
    const bool visible = cursor.Visible;
    const CursorStyle style = cursor.Style;
    // curs_set's modes: hidden, normal, very visible. Without DECSCUSR the
    // very visible cursor stands for the block.
    int mode = !visible ? 0 : !output.HasCursorStyles && style == CursorStyle::Block ? 2 : 1;

    bool changed = false;
    if (mode != output.ShownCursorMode) {
        curs_set(mode);
        leaveok(stdscr, mode == 0 ? TRUE : FALSE);
        changed = true;
    }
    if (visible && (cellsWritten || changed || row != output.ShownCursorRow ||
                    column != output.ShownCursorColumn)) {
        wmove(stdscr, row, column);
        output.ShownCursorRow = row;
        output.ShownCursorColumn = column;
        changed = true;
    }
    // Making the cursor visible again (xterm's cnorm) also stops its blinking.
    sendStyle = visible && output.HasCursorStyles &&
                (style != output.ShownStyle || mode != output.ShownCursorMode);
    if (sendStyle) output.ShownStyle = style;
    output.ShownCursorMode = mode;
    return changed;
}

// A text broken at its spaces into lines of at most width columns; a word
// longer than a line is broken where the line ends.
std::vector<std::string> WrappedLines(const std::string& text, size_t width) {
    std::vector<std::string> wrapped;
    std::string line;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        std::string word = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.size() + 1 + word.size() <= width) {
            line += ' ' + word;
            continue;
        }
        if (!line.empty()) wrapped.push_back(line);
        for (line = word; line.size() > width; line.erase(0, width))
            wrapped.push_back(line.substr(0, width));
    }
    if (!line.empty()) wrapped.push_back(line);
    return wrapped;
}

// The notice, wrapped to the terminal; a shorter one where it does not fit,
// cut at the last row when even the shortest does not.
void ShowTooSmallNotice(TerminalOutput& output) {
    // ncurses does not know what this back end sent: it clears everything.
    if (output.Direct) clearok(curscr, TRUE);
    werase(stdscr);
    const size_t height = LINES < 1 ? 1 : static_cast<size_t>(LINES);
    const size_t width = COLS < 1 ? 1 : static_cast<size_t>(COLS);
    const std::string least = std::to_string(ScreenColumns) + " x " + std::to_string(LeastLines);
    const std::string notices[] = {
        "Please make the terminal at least " + least + " (it is " + std::to_string(COLS) + " x " +
            std::to_string(LINES) + "). Esc or Ctrl-C quits.",
        "At least " + least + ", please. Esc or Ctrl-C quits.",
        "At least " + least + ". Esc quits.",
        least,
    };
    std::vector<std::string> notice;
    for (const std::string& text : notices) {
        notice = WrappedLines(text, width);
        if (notice.size() <= height) break;
    }
    for (size_t row = 0; row < notice.size() && row < height; ++row)
        mvwaddnstr(stdscr, static_cast<int>(row), 0, notice[row].c_str(), COLS);
    leaveok(stdscr, TRUE);
    curs_set(0);
    wrefresh(stdscr);
    ForgetTerminalState(output);
    output.ShownCursorMode = 0;
}

} // namespace

bool NoColourRequested() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

bool Utf8Locale() {
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

TerminalPalette StartColours() {
    if (!has_colors() || NoColourRequested() || start_color() == ERR || COLORS < 8) {
        return TerminalPalette::Monochrome;
    }
    // Every cell has its own pair; pair 0 as the terminal's own colours
    // saves resending white on black after each update.
    use_default_colors();
    if (COLORS >= 0x1000000) return TerminalPalette::Direct;
    if (COLORS >= 256) return TerminalPalette::Xterm256;
    if (COLORS >= 16) return TerminalPalette::Sixteen;
    return TerminalPalette::Eight;
}

void ChooseGlyphs(TerminalOutput& output, bool utf8) {
    for (int code = 0; code < 256; ++code) {
        auto byte = static_cast<unsigned char>(code);
        char32_t c = UnicodeFromCp437(byte);
        Glyph& glyph = output.Glyphs[code];
        glyph = Glyph{static_cast<wchar_t>(c), false};
        if (utf8 || c < 0x80 || CharacterSetHas(c)) continue;
        glyph.Alternate = AlternateOf(byte) != nullptr;
        glyph.Character = static_cast<wchar_t>(AsciiLookAlike(byte));
    }
}

void ShowThroughCurses(TerminalOutput& output, const Frame& frame, int outputFd) {
    bool changed = false;
    if (frame.Border != output.ShownBorder) {
        PaintBorder(output, frame.Border);
        output.ShownBorder = frame.Border;
        changed = true;
    }
    bool cellsWritten = PutChangedCells(output, frame.Cells);
    bool sendStyle = false;
    changed |= PlaceCursor(output, frame.Cursor, changed || cellsWritten, sendStyle);
    if (changed || cellsWritten) wrefresh(stdscr);
    if (sendStyle) SendCursorStyle(output, output.ShownStyle, outputFd);
}

void LayOutScreen(TerminalOutput& output) {
    PlaceScreen(output, LINES, COLS);
    if (output.TooSmall) ShowTooSmallNotice(output);
}

void TakeNewSize(TerminalOutput& output) {
    clearok(curscr, TRUE); // whatever the terminal made of its old contents
    if (output.Direct) {
        // ncurses clears the screen now, so that nothing of its own (the
        // notice) comes back later over what this back end sends.
        werase(stdscr);
        wrefresh(stdscr);
        ForgetTerminalState(output);
    }
    LayOutScreen(output);
}
