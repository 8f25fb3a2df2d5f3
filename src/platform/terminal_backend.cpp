// The ncursesw terminal back end: shows the video memory on the terminal,
// fills the keyboard queue from what the terminal sends, rings its bell and
// keeps the time.
//
// The screen is shown by difference: a copy of the cells last sent is kept,
// and only cells that differ from it are handed to ncurses, which then sends
// one update. Frames are at most about 30 a second unless the program waits.
#include <curses.h>
#include <term.h>

#include <langinfo.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/key_decoder.h"
#include "platform/platform_internal.h"

namespace {

constexpr uint64_t FrameMs = 33; // about 30 frames a second
constexpr int WakeMs = 100;      // a wait for a key looks at the signals this often

// How the terminal shows the sixteen CGA colours.
enum class Palette { Monochrome, Eight, Sixteen, Xterm256, Direct };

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

enum class CursorStyle { Unknown, Block, Underline };

SCREEN* Screen = nullptr;
int OutputFd = -1;
bool Active = false;
Palette Colours = Palette::Monochrome;
const char* CursorStyleSequence = nullptr; // DECSCUSR, when the terminal has it
bool CursorStyleChanged = false;

// What the terminal shows now.
uint8_t Shown[ScreenBytes];
bool ShownValid = false; // false: every cell is sent again
int ShownBorder = -1;
int ShownCursorMode = -1; // curs_set's mode; -1: not known
int ShownCursorRow = -1, ShownCursorColumn = -1;
CursorStyle ShownStyle = CursorStyle::Unknown;
uint64_t LastFrame = 0;

// Where the screen stands on a larger terminal.
int Top = 0, Left = 0;
bool TooSmall = false;

// Colour pairs, taken as the (foreground, background) combinations occur.
int Pairs[16 * 16];
int NextPair = 1;

KeyDecoder Decoder;

// The colour screen is sent by this back end itself rather than through
// ncurses, which sends foreground and background again at every change of
// colour pair. The grid changes colour at every byte, and only the part of
// the colour that changed (usually the foreground) need go out. ncurses
// keeps the terminal's modes, the keys, the notice and the way out.
bool DirectOutput = false;
std::string Out;
int OutRow = -1, OutColumn = -1; // where the terminal's cursor stands; -1: not known
bool SgrKnown = false;
int SgrForeground = -1, SgrBackground = -1;
bool SgrBold = false, SgrBlink = false;

void ForgetTerminalState() {
    OutRow = OutColumn = -1;
    SgrKnown = false;
    ShownCursorMode = -1;
}

uint64_t LastInput = 0;

uint64_t MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

bool NoColorRequested() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

// A capability of the terminal, or nullptr when it has none.
const char* Capability(const char* name) {
    char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// How a CP437 byte goes out: as a character of the terminal's character
// set, or (Alternate not null) as a character of its line-drawing set.
struct Glyph {
    wchar_t Character;
    const cchar_t* Alternate;
};
Glyph Glyphs[256];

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

// Fills Glyphs for the locale's character set. UTF-8 shows every glyph as
// itself. Any other set (LANG=C over ssh, in a container) shows what it
// has, the frames and blocks through the line-drawing set (ncurses falls
// back to ASCII where the terminal lacks one), and the rest as the nearest
// ASCII character, never as bytes the terminal would show as garbage.
void ChooseGlyphs(bool utf8) {
    for (int code = 0; code < 256; ++code) {
        auto byte = static_cast<unsigned char>(code);
        char32_t c = UnicodeFromCp437(byte);
        Glyph& glyph = Glyphs[code];
        glyph = Glyph{static_cast<wchar_t>(c), nullptr};
        if (utf8 || c < 0x80 || CharacterSetHas(c)) continue;
        glyph.Alternate = AlternateOf(byte);
        glyph.Character = static_cast<wchar_t>(AsciiLookAlike(byte));
    }
}

bool Utf8Locale() {
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Starts the colours when the terminal has them and the user wants them.
Palette PaletteOfTerminal() {
    if (!has_colors() || NoColorRequested() || start_color() == ERR || COLORS < 8) {
        return Palette::Monochrome;
    }
    // Every cell has its own pair; pair 0 as the terminal's own colours
    // saves resending white on black after each update.
    use_default_colors();
    if (COLORS >= 0x1000000) return Palette::Direct;
    if (COLORS >= 256) return Palette::Xterm256;
    if (COLORS >= 16) return Palette::Sixteen;
    return Palette::Eight;
}

int TerminalColour(int cga) {
    switch (Colours) {
    case Palette::Direct:
        return CgaRgb[cga];
    case Palette::Xterm256:
        return Xterm256[cga];
    case Palette::Sixteen:
        return Ansi16[cga];
    default:
        return Ansi16[cga & 7];
    }
}

int PairOf(int foreground, int background) {
    int& pair = Pairs[foreground * 16 + background];
    if (pair == 0) {
        // A terminal with few pairs has run out: its default colours.
        if (NextPair >= COLOR_PAIRS) return 0;
        pair = NextPair++;
        init_extended_pair(pair, TerminalColour(foreground), TerminalColour(background));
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

// On an 8-colour terminal a bright foreground is shown as bold.
bool BoldForBright(int& foreground, int& background) {
    if (Colours != Palette::Eight) return false;
    bool bold = (foreground & 8) != 0;
    foreground &= 7;
    background &= 7;
    return bold;
}

void PutCell(int row, int column, uint8_t character, uint8_t attribute) {
    const Glyph& glyph = Glyphs[character];
    wchar_t text[CCHARW_MAX + 1] = {glyph.Character, L'\0'};
    attr_t a = A_NORMAL;
    int pair = 0;
    bool invisible = false;
    if (Colours == Palette::Monochrome) {
        a = MonochromeAttributes(attribute, invisible);
        if (invisible) text[0] = L' ';
    } else {
        int foreground = attribute & 0x0F, background = attribute >> 4 & 7;
        if (attribute & 0x80) a |= A_BLINK;
        if (BoldForBright(foreground, background)) a |= A_BOLD;
        pair = PairOf(foreground, background);
    }
    if (glyph.Alternate != nullptr && !invisible) {
        // The line-drawing character as ncurses has it for this terminal:
        // in its alternate set, or the ASCII stand-in when it has none.
        attr_t alternate = A_NORMAL;
        short ignored = 0;
        getcchar(glyph.Alternate, text, &alternate, &ignored, nullptr);
        a |= alternate;
    }
    cchar_t cell;
    setcchar(&cell, text, a, 0, &pair);
    mvwadd_wch(stdscr, row, column, &cell);
}

// Calls put(row, column) for every cell of the terminal around the screen.
template <typename Put> void ForEachBorderCell(Put put) {
    for (int row = 0; row < LINES; ++row) {
        bool inside = row >= Top && row < Top + ScreenRows;
        for (int column = 0; column < COLS; ++column) {
            if (inside && column == Left) column += ScreenColumns;
            if (column < COLS) put(row, column);
        }
    }
}

// The area around the screen, in the border colour.
void PaintBorder(int border) {
    cchar_t blank;
    int pair = 0;
    if (Colours != Palette::Monochrome) {
        pair = PairOf(7, Colours == Palette::Eight ? border & 7 : border);
    }
    setcchar(&blank, L" ", A_NORMAL, 0, &pair);
    ForEachBorderCell([&](int row, int column) { mvwadd_wch(stdscr, row, column, &blank); });
}

// The cell already shows on the terminal as the video memory holds it.
bool CellShown(int i) {
    return ShownValid && Shown[2 * i] == VideoMemory[2 * i] &&
           Shown[2 * i + 1] == VideoMemory[2 * i + 1];
}

// Sends the cells that differ from what the terminal shows; true when any did.
bool PutChangedCells() {
    bool changed = false;
    for (int i = 0; i < ScreenCells; ++i) {
        if (CellShown(i)) continue;
        uint8_t character = VideoMemory[2 * i], attribute = VideoMemory[2 * i + 1];
        PutCell(Top + i / ScreenColumns, Left + i % ScreenColumns, character, attribute);
        Shown[2 * i] = character;
        Shown[2 * i + 1] = attribute;
        changed = true;
    }
    ShownValid = true;
    return changed;
}

// The terminal's sequence for a cursor style: a blinking block (1) or a
// blinking underline (3), as the PC's cursor; nullptr without DECSCUSR.
const char* CursorStyleText(CursorStyle style) {
    if (CursorStyleSequence == nullptr) return nullptr;
    return tiparm(CursorStyleSequence, style == CursorStyle::Block ? 1 : 3);
}

// The cursor as the BIOS data says: its place on the terminal, whether it
// shows, and its shape.
struct CursorWanted {
    int Row, Column;
    bool Visible;
    CursorStyle Style;
};

CursorWanted CursorFromBios() {
    int row, column;
    BiosGetCursorPosition(row, column);
    uint16_t shape = BiosCursorShape();
    CursorWanted cursor;
    cursor.Row = Top + (row < 0 ? 0 : row >= ScreenRows ? ScreenRows - 1 : row);
    cursor.Column = Left + (column < 0 ? 0 : column >= ScreenColumns ? ScreenColumns - 1 : column);
    cursor.Visible = (shape & 0x2000) == 0;
    cursor.Style = (shape >> 8 & 0x1F) < 6 ? CursorStyle::Block : CursorStyle::Underline;
    return cursor;
}

void SendCursorStyle(CursorStyle style) {
    const char* sequence = CursorStyleText(style);
    if (sequence == nullptr) return;
    size_t length = std::strlen(sequence);
    if (write(OutputFd, sequence, length) == static_cast<ssize_t>(length)) {
        CursorStyleChanged = true;
    }
}

// Places the cursor as the BIOS data says; true when the terminal must be
// told. sendStyle: the shape must follow the update (it goes straight to
// the terminal, after the update has flushed ncurses' output).
bool PlaceCursor(bool cellsWritten, bool& sendStyle) {
    const CursorWanted cursor = CursorFromBios();
    const int row = cursor.Row, column = cursor.Column;
    const bool visible = cursor.Visible;
    const CursorStyle style = cursor.Style;
    // curs_set's modes: hidden, normal, very visible. Without DECSCUSR the
    // very visible cursor stands for the block.
    int mode = !visible ? 0 : CursorStyleSequence == nullptr && style == CursorStyle::Block ? 2 : 1;

    bool changed = false;
    if (mode != ShownCursorMode) {
        curs_set(mode);
        leaveok(stdscr, mode == 0 ? TRUE : FALSE);
        changed = true;
    }
    if (visible &&
        (cellsWritten || changed || row != ShownCursorRow || column != ShownCursorColumn)) {
        wmove(stdscr, row, column);
        ShownCursorRow = row;
        ShownCursorColumn = column;
        changed = true;
    }
    // Making the cursor visible again (xterm's cnorm) also stops its blinking.
    sendStyle = visible && CursorStyleSequence != nullptr &&
                (style != ShownStyle || mode != ShownCursorMode);
    if (sendStyle) ShownStyle = style;
    ShownCursorMode = mode;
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
void ShowTooSmallNotice() {
    // ncurses does not know what this back end sent: it clears everything.
    if (DirectOutput) clearok(curscr, TRUE);
    werase(stdscr);
    const size_t height = LINES < 1 ? 1 : static_cast<size_t>(LINES);
    const size_t width = COLS < 1 ? 1 : static_cast<size_t>(COLS);
    const std::string notices[] = {
        "Please make the terminal at least 80 x 25 (it is " + std::to_string(COLS) + " x " +
            std::to_string(LINES) + ").",
        "At least 80 x 25, please.",
        "80 x 25",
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
    ForgetTerminalState();
    ShownCursorMode = 0;
}

// Works out where the screen stands; everything is sent again.
void Layout() {
    TooSmall = LINES < ScreenRows || COLS < ScreenColumns;
    Top = TooSmall ? 0 : (LINES - ScreenRows) / 2;
    Left = TooSmall ? 0 : (COLS - ScreenColumns) / 2;
    ShownValid = false;
    ShownBorder = -1;
    if (TooSmall) ShowTooSmallNotice();
}

void OutNumber(int n) {
    Out += std::to_string(n);
}

void OutMove(int row, int column) {
    if (row == OutRow && column == OutColumn) return;
    if (row == OutRow && column > OutColumn) {
        Out += "\033[";
        if (column - OutColumn > 1) OutNumber(column - OutColumn);
        Out += 'C';
    } else {
        Out += "\033[";
        OutNumber(row + 1);
        Out += ';';
        OutNumber(column + 1);
        Out += 'H';
    }
    OutRow = row;
    OutColumn = column;
}

void OutColour(bool foreground, int colour) {
    Out += "\033[";
    switch (Colours) {
    case Palette::Direct:
        Out += foreground ? "38;2;" : "48;2;";
        OutNumber(colour >> 16 & 0xFF);
        Out += ';';
        OutNumber(colour >> 8 & 0xFF);
        Out += ';';
        OutNumber(colour & 0xFF);
        break;
    case Palette::Xterm256:
        Out += foreground ? "38;5;" : "48;5;";
        OutNumber(colour);
        break;
    default: // the ANSI colours: 30-37 and 90-97, 40-47 and 100-107
        OutNumber((colour < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100)) + (colour & 7));
        break;
    }
    Out += 'm';
}

// Sets the terminal's rendition to a foreground and background (CGA
// colours 0-15) and blink, sending only what differs from what it has.
void OutRendition(int foreground, int background, bool blink) {
    bool bold = BoldForBright(foreground, background);
    int wantForeground = TerminalColour(foreground), wantBackground = TerminalColour(background);
    if (!SgrKnown || (SgrBold && !bold) || (SgrBlink && !blink)) {
        Out += "\033[0m";
        SgrKnown = true;
        SgrForeground = SgrBackground = -1;
        SgrBold = SgrBlink = false;
    }
    if (bold && !SgrBold) Out += "\033[1m";
    if (blink && !SgrBlink) Out += "\033[5m";
    SgrBold = bold;
    SgrBlink = blink;
    if (wantForeground != SgrForeground) OutColour(true, wantForeground);
    if (wantBackground != SgrBackground) OutColour(false, wantBackground);
    SgrForeground = wantForeground;
    SgrBackground = wantBackground;
}

void OutCharacter(uint32_t c) {
    if (c < 0x80) {
        Out += static_cast<char>(c);
    } else if (c < 0x800) {
        Out += static_cast<char>(0xC0 | c >> 6);
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | c >> 12);
        Out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    }
    // Past the last column the cursor's place depends on the terminal.
    if (++OutColumn >= COLS) OutRow = OutColumn = -1;
}

void OutFlush() {
    size_t sent = 0;
    while (sent < Out.size()) {
        ssize_t n = write(OutputFd, Out.data() + sent, Out.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // a terminal that takes nothing more is gone
        sent += static_cast<size_t>(n);
    }
    Out.clear();
}

void DirectShow() {
    int border = ReadColourSelect() & 0x0F;
    if (border != ShownBorder) {
        ForEachBorderCell([&](int row, int column) {
            OutMove(row, column);
            OutRendition(7, border, false);
            OutCharacter(' ');
        });
        ShownBorder = border;
    }
    // The cells of one attribute go out together, the cursor stepping over
    // the others: the grid alternates two colours at every byte, and a step
    // of the cursor costs less than a change of colour.
    static int changed[ScreenCells];
    int count = 0;
    for (int i = 0; i < ScreenCells; ++i) {
        if (!CellShown(i)) changed[count++] = i;
    }
    for (int k = 0; k < count; ++k) {
        if (changed[k] < 0) continue;
        uint8_t attribute = VideoMemory[2 * changed[k] + 1];
        OutRendition(attribute & 0x0F, attribute >> 4 & 7, (attribute & 0x80) != 0);
        for (int m = k; m < count; ++m) {
            int i = changed[m];
            if (i < 0 || VideoMemory[2 * i + 1] != attribute) continue;
            uint8_t character = VideoMemory[2 * i];
            OutMove(Top + i / ScreenColumns, Left + i % ScreenColumns);
            OutCharacter(UnicodeFromCp437(character));
            Shown[2 * i] = character;
            Shown[2 * i + 1] = attribute;
            changed[m] = -1;
        }
    }
    ShownValid = true;

    const CursorWanted cursor = CursorFromBios();
    if (cursor.Visible) {
        OutMove(cursor.Row, cursor.Column);
        if (ShownCursorMode != 1) Out += "\033[?25h";
        if (CursorStyleSequence != nullptr &&
            (cursor.Style != ShownStyle || ShownCursorMode != 1)) {
            if (const char* sequence = CursorStyleText(cursor.Style)) {
                Out += sequence;
                CursorStyleChanged = true;
            }
            ShownStyle = cursor.Style;
        }
        ShownCursorMode = 1;
    } else if (ShownCursorMode != 0) {
        Out += "\033[?25l";
        ShownCursorMode = 0;
    }
    OutFlush();
}

void TerminalShow(bool force) {
    if (!Active || TooSmall) return;
    uint64_t now = MonotonicMs();
    if (!force && ShownValid && now - LastFrame < FrameMs) return;
    LastFrame = now;
    if (DirectOutput) {
        DirectShow();
        return;
    }

    bool changed = false;
    int border = ReadColourSelect() & 0x0F;
    if (border != ShownBorder) {
        PaintBorder(border);
        ShownBorder = border;
        changed = true;
    }
    bool cellsWritten = PutChangedCells();
    bool sendStyle = false;
    changed |= PlaceCursor(changed || cellsWritten, sendStyle);
    if (changed || cellsWritten) wrefresh(stdscr);
    if (sendStyle) SendCursorStyle(ShownStyle);
}

// The terminal changed its size: ncurses has taken the new size already.
void Resized() {
    clearok(curscr, TRUE); // whatever the terminal made of its old contents
    if (DirectOutput) {
        // ncurses clears the screen now, so that nothing of its own (the
        // notice) comes back later over what this back end sends.
        werase(stdscr);
        wrefresh(stdscr);
        ForgetTerminalState();
    }
    Layout();
    TerminalShow(true);
}

void PushKeys(const DecodedKeys& keys) {
    // While the screen cannot be seen, keys are not taken either.
    if (TooSmall) return;
    for (int i = 0; i < keys.Count; ++i) {
        KeyQueuePushKey(keys.Codes[i], keys.Characters[i]);
    }
}

// The terminal's input, to tell a wait that timed out from a terminal that
// has gone away: both are ERR to ncurses.
int InputFd = -1;

// True when the terminal has hung up: its input reports a hangup or an
// error. Reading it then gives end-of-file or an error at once, for ever.
bool TerminalHungUp() {
    pollfd input{InputFd, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TerminalPollKeys(int timeoutMs) {
    if (!Active) return;
    uint64_t start = MonotonicMs();
    bool gotKey = false;
    for (;;) {
        if (TerminationPending()) return; // the caller's CheckTermination acts on it
        uint64_t now = MonotonicMs();
        int wait = WakeMs;
        if (gotKey) {
            wait = 0; // take what else has come, then return
        } else if (timeoutMs >= 0) {
            uint64_t passed = now - start;
            wait = passed >= static_cast<uint64_t>(timeoutMs)
                       ? 0
                       : static_cast<int>(timeoutMs - passed);
        }
        if (Decoder.Pending()) {
            uint64_t since = now - LastInput;
            int left = since >= KeyDecoder::EscapeDelayMs
                           ? 0
                           : static_cast<int>(KeyDecoder::EscapeDelayMs - since);
            if (left < wait) wait = left;
        }
        wtimeout(stdscr, wait);
        wint_t input = 0;
        uint64_t waitStart = now;
        int result = wget_wch(stdscr, &input);
        now = MonotonicMs();
        if (result == ERR) {
            if (TerminalHungUp()) {
                // As if SIGHUP had come: the caller's CheckTermination ends
                // the program the way quitting does.
                NoteTerminalHangUp();
                return;
            }
            if (Decoder.Pending() && now - LastInput >= KeyDecoder::EscapeDelayMs) {
                DecodedKeys keys = Decoder.TimedOut();
                PushKeys(keys);
                gotKey |= keys.Count > 0;
            }
            if (Decoder.Pending()) continue;
            bool timedOut = timeoutMs >= 0 && now - start >= static_cast<uint64_t>(timeoutMs);
            if (gotKey || timedOut) return;
            continue;
        }
        if (result == KEY_CODE_YES && input == KEY_RESIZE) {
            Resized();
            continue;
        }
        // The time the input took to come, not the time since the last one
        // was read: an Esc and its letter that came together stay together
        // however late this process got to read the second.
        uint64_t waited = now - waitStart;
        LastInput = now;
        DecodedKeys keys = Decoder.Feed(static_cast<uint32_t>(input), result == KEY_CODE_YES,
                                        waited > 60000 ? 60000u : static_cast<unsigned>(waited));
        PushKeys(keys);
        gotKey |= keys.Count > 0;
    }
}

void TerminalBell() {
    if (Active) beep();
}

void TerminalPause(unsigned milliseconds) {
    // A pause is never a hot loop: what the program drew before it is shown
    // now (the growing window's frames, the message that the pause keeps).
    TerminalShow(true);
    uint64_t end = MonotonicMs() + milliseconds;
    for (uint64_t now = MonotonicMs(); now < end; now = MonotonicMs()) {
        CheckTermination();
        if (Active) {
            TerminalPollKeys(static_cast<int>(end - now));
        } else {
            uint64_t left = end - now;
            timespec t{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
            nanosleep(&t, nullptr);
        }
    }
}

// Sends a capability with its padding, straight to the terminal.
void SendCapability(const char* name) {
    const char* value = Capability(name);
    if (value == nullptr) return;
    static std::string text;
    text.clear();
    tputs(value, 1, [](int c) {
        text += static_cast<char>(c);
        return c;
    });
    if (write(OutputFd, text.data(), text.size()) < 0) {
        // Nothing more can be done for the terminal on the way out.
    }
}

void TerminalStop() {
    if (!Active) return;
    Active = false;
    // The colours this back end sent itself end with the program.
    if (DirectOutput) SendCapability("sgr0");
    curs_set(1);
    endwin();
    if (CursorStyleChanged) {
        // DECSCUSR 0: the terminal's own cursor shape again.
        static const char reset[] = "\033[0 q";
        if (write(OutputFd, reset, sizeof reset - 1) < 0) {
            // Nothing more can be done for the cursor shape on the way out.
        }
        CursorStyleChanged = false;
    }
    // A terminal without an alternate screen (a VT100, the Linux console)
    // keeps what the program showed: it is cleared, the cursor top left.
    if (Capability("rmcup") == nullptr) SendCapability("clear");
    delscreen(Screen);
    Screen = nullptr;
    std::fputs(ConsoleText().c_str(), stderr);
    std::fflush(stderr);
    ConsoleTextClear();
}

TimeOfDay TerminalClock() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    tm local{};
    localtime_r(&t.tv_sec, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<int>(t.tv_nsec / 10000000)};
}

// Every way out gives the terminal back: exit() without DosProgramEnd, and
// an exception nobody caught.
void InstallStopOnExit() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(TerminalStop);
    static std::terminate_handler previous = std::set_terminate([] {
        TerminalStop();
        if (previous) previous();
        std::abort();
    });
}

} // namespace

namespace {

// Refuses a terminal type that the screen cannot be shown on, with a line
// on standard error that names it: one without a description, or one that
// cannot place the cursor (dumb, a printing terminal). Nothing is sent to
// the terminal. colours: the number of colours it has.
bool TerminalTypeUsable(const char* terminalType, int fd, int& colours) {
    int error = 0;
    const char* problem = nullptr;
    if (setupterm(terminalType, fd, &error) != OK) {
        problem = "";
    } else {
        if (Capability("cup") == nullptr) problem = ": it cannot place the cursor";
        colours = tigetnum("colors");
        del_curterm(cur_term);
        cur_term = nullptr;
    }
    if (problem == nullptr) return true;
    const char* name = terminalType ? terminalType : std::getenv("TERM");
    std::fprintf(stderr, "vantor: cannot use the terminal type \"%s\"%s\n",
                 EscapeControlBytes(name ? name : "").c_str(), problem);
    return false;
}

bool TakeOverTerminal(FILE* input, FILE* output, const char* terminalType, bool freshScreen) {
    if (Active) return true;
    int colours = 0;
    if (!TerminalTypeUsable(terminalType, fileno(output), colours)) return false;
    std::setlocale(LC_ALL, "");
    Screen = newterm(terminalType, output, input);
    if (Screen == nullptr) {
        const char* name = terminalType ? terminalType : std::getenv("TERM");
        std::fprintf(stderr, "vantor: cannot use the terminal type \"%s\"\n",
                     EscapeControlBytes(name ? name : "").c_str());
        return false;
    }
    set_term(Screen);
    OutputFd = fileno(output);
    InputFd = fileno(input);
    raw(); // no signal, flow-control or line-editing keys
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    typeahead(-1); // every update is sent whole; frames are few anyway
    set_escdelay(static_cast<int>(KeyDecoder::EscapeDelayMs));

    Colours = PaletteOfTerminal();
    const bool utf8 = Utf8Locale();
    ChooseGlyphs(utf8);
    // Writing the last cell of the last row must not scroll: the terminal
    // either does not wrap or keeps the cursor there (xenl). The
    // line-drawing set of a terminal without UTF-8 is left to ncurses.
    DirectOutput =
        Colours != Palette::Monochrome && utf8 && (tigetflag("am") <= 0 || tigetflag("xenl") > 0);
    if (DirectOutput) {
        // ncurses leaves the cursor alone; this back end places and shows it.
        leaveok(stdscr, TRUE);
        curs_set(0);
        // ncurses' first update clears the screen: it is made now, before
        // anything is drawn, not at the first key read.
        wrefresh(stdscr);
    }
    Out.clear();
    ForgetTerminalState();
    std::memset(Pairs, 0, sizeof Pairs);
    NextPair = 1;
    CursorStyleSequence = Capability("Ss");
    CursorStyleChanged = false;
    ShownCursorMode = -1;
    ShownCursorRow = ShownCursorColumn = -1;
    ShownStyle = CursorStyle::Unknown;
    LastFrame = 0;
    Decoder = KeyDecoder{};
    LastInput = 0;

    if (freshScreen) ResetPcState(Colours == Palette::Monochrome ? 7 : 3);
    InstallTerminationSignals();
    InstallStopOnExit();
    Active = true;
    ActiveBackend = Backend{TerminalShow, TerminalPollKeys, TerminalBell, TerminalPause,
                            TerminalStop, MonotonicMs,      TerminalClock};
    Layout();
    return true;
}

// Until the program shows something, the terminal is left as it is: a
// target on the command line that cannot be opened ends with its console
// line on standard error, the screen never taken over. The back end in use
// meanwhile takes over at the first frame that holds something or at the
// first wait for a key.
bool DrawnSinceStart() {
    for (int i = 0; i < ScreenCells; ++i) {
        if (VideoMemory[2 * i] != ' ' || VideoMemory[2 * i + 1] != 0x07) return true;
    }
    return false;
}

bool Deferred = false;

bool TakeOverNow() {
    if (!Deferred) return Active;
    Deferred = false;
    if (TakeOverTerminal(stdin, stdout, nullptr, false)) return true;
    DosProgramEnd(1);
}

void DeferredShow(bool force) {
    if ((force || DrawnSinceStart()) && TakeOverNow()) TerminalShow(force);
}

void DeferredPollKeys(int timeoutMs) {
    if (timeoutMs < 0 && TakeOverNow()) TerminalPollKeys(timeoutMs);
}

void DeferredBell() {
    if (write(STDOUT_FILENO, "\a", 1) < 0) {
        // A bell that cannot be rung is not missed.
    }
}

void DeferredPause(unsigned milliseconds) {
    if (DrawnSinceStart() && TakeOverNow()) {
        TerminalPause(milliseconds);
        return;
    }
    uint64_t end = MonotonicMs() + milliseconds;
    for (uint64_t now = MonotonicMs(); now < end; now = MonotonicMs()) {
        CheckTermination();
        uint64_t left = end - now > 10 ? 10 : end - now;
        timespec t{0, static_cast<long>(left) * 1000000};
        nanosleep(&t, nullptr);
    }
}

void DeferredStop() {
    Deferred = false;
}

} // namespace

bool StartTerminalBackendOn(FILE* input, FILE* output, const char* terminalType) {
    return TakeOverTerminal(input, output, terminalType, true);
}

bool StartTerminalBackend() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("vantor: standard input and output must be a terminal\n", stderr);
        return false;
    }
    // The terminal's description tells now whether it can be used and
    // whether it has colours (the video mode the program starts in); the
    // screen is taken later.
    int colours = 0;
    if (!TerminalTypeUsable(nullptr, STDOUT_FILENO, colours)) return false;
    ResetPcState(colours < 8 || NoColorRequested() ? 7 : 3);
    InstallTerminationSignals();
    InstallStopOnExit();
    Deferred = true;
    ActiveBackend = Backend{DeferredShow, DeferredPollKeys, DeferredBell, DeferredPause,
                            DeferredStop, MonotonicMs,      TerminalClock};
    return true;
}

bool TerminalBackendActive() {
    return Active;
}
