// Screen writer and windows: cell writers, boxes, the window stack, the
// cursor, keys and timed waits, all over the PC's video memory.
#include "ui/screen_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"

namespace {

// The frame characters of each style: horizontal, vertical, top-left,
// top-right, bottom-left, bottom-right.
const uint8_t FrameCharacters[4][6] = {
    {0, 0, 0, 0, 0, 0},
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9},
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC},
    {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE},
};

// The cell index of (row, column); negative or past the screen for
// positions off it, which the writers skip.
int CellIndex(int row, int column) {
    // The index is linear, so a column past 80 names a cell of the next row: (1, 1) gives 0, and
    // (1, 81) gives 80, the same cell as (2, 1).
    return (row - 1) * ScreenColumns + (column - 1);
}

void StoreCell(int cell, uint8_t character, uint8_t attribute) {
    if (cell < 0 || cell >= ScreenCells) return;
    VideoMemory[2 * cell] = character;
    VideoMemory[2 * cell + 1] = attribute;
}

// KeyCodeOfWord builds 256 + scan code, while the header writes this key as a plain 511; the build
// stops here if the two ever part.
static_assert(KeyOtherCharacter == 256 + OtherCharacterScanCode);

} // namespace

// An escape pair takes no cell, and its attribute holds until the next pair: "A", FFh, 1Fh, "B"
// fills two cells, the B in 1Fh. An escape with nothing after it is dropped.
void WriteMarked(int row, int column, uint8_t attribute, const std::string& text) {
    int cell = CellIndex(row, column);
    uint8_t current = attribute;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        if (byte == 0xFF) {
            if (i + 1 < text.size()) current = static_cast<uint8_t>(text[i + 1]);
            // Steps over the attribute byte, so that an attribute of FFh is not taken for another
            // escape.
            ++i;
            continue;
        }
        // Only the far end stops the text: a start before the first cell is skipped cell by cell,
        // and the rest still appears.
        if (cell >= ScreenCells) return;
        StoreCell(cell++, byte, current);
    }
}

// Knows no escapes: a byte of FFh is written as a character like the others.
void WriteAt(int row, int column, uint8_t attribute, const std::string& text) {
    int cell = CellIndex(row, column);
    for (char c : text) {
        if (cell >= ScreenCells) return;
        StoreCell(cell++, static_cast<uint8_t>(c), attribute);
    }
}

// Leaves the attribute bytes alone, so new text takes on the colours already in its cells.
void WriteChars(int row, int column, const std::string& text) {
    int cell = CellIndex(row, column);
    for (char c : text) {
        if (cell >= ScreenCells) return;
        if (cell >= 0) VideoMemory[2 * cell] = static_cast<uint8_t>(c);
        ++cell;
    }
}

// Counts cells, not bytes, and has to skip escapes just as WriteMarked does, or centring and title
// brackets would be misplaced.
int MarkedLength(const std::string& text) {
    int length = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<uint8_t>(text[i]) == 0xFF) {
            ++i;
            continue;
        }
        ++length;
    }
    return length;
}

std::string ScreenName(const std::string& name) {
    std::string shown = Cp437FromUtf8(name);
    std::replace(shown.begin(), shown.end(), AttrEscape, ' ');
    return shown;
}

std::string ScreenName(const std::string& name, size_t cells) {
    std::string shown = ScreenName(name);
    if (shown.size() <= cells) return shown;
    // Without this, cells - 1 would wrap round and substr would throw for a start past the end.
    if (cells == 0) return {};
    // One cell goes to the "~": "abcdef" in 4 cells becomes "~def".
    return "~" + shown.substr(shown.size() - (cells - 1));
}

namespace {

// The last cells visible characters of a marked text, led by the attribute
// change in force where they begin.
std::string MarkedEnd(const std::string& text, int cells) {
    int skip = MarkedLength(text) - cells;
    if (skip <= 0) return text;
    std::string escape;
    int seen = 0;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == AttrEscape) {
            // Each escape passed replaces the one before, so only the attribute in force at the
            // cut is put back in front.
            if (i + 1 < text.size()) escape = text.substr(i, 2);
            ++i;
            continue;
        }
        if (seen == skip) break;
        ++seen;
    }
    // With cells at 0 the loop can run out, and a lone escape at the end then leaves i one past
    // the size, where substr would throw.
    return escape + text.substr(std::min(i, text.size()));
}

} // namespace

void WriteCentered(int row, uint8_t attribute, const std::string& text) {
    // A text of 10 cells starts at column 35 and ends at 44.
    WriteMarked(row, 40 - MarkedLength(text) / 2, attribute, text);
}

void WriteAtCursor(const std::string& text, uint8_t attribute) {
    int row, column;
    GetCursorPos(row, column);
    WriteAt(row, column, attribute, text);
}

// A count of zero or less draws nothing, which lets DrawBox pass height - 1 or width - 1 for a
// very small box.
void FillRegion(int row, int column, int rows, int columns, uint8_t attribute, uint8_t character) {
    for (int r = 0; r < rows; ++r) {
        int cell = CellIndex(row + r, column);
        for (int c = 0; c < columns; ++c)
            StoreCell(cell + c, character, attribute);
    }
}

void PaintRegion(int row, int column, int rows, int columns, uint8_t attribute) {
    for (int r = 0; r < rows; ++r) {
        int cell = CellIndex(row + r, column);
        for (int c = 0; c < columns; ++c) {
            if (cell + c >= 0 && cell + c < ScreenCells)
                VideoMemory[2 * (cell + c) + 1] = attribute;
        }
    }
}

uint8_t CellCharacter(int row, int column) {
    int cell = CellIndex(row, column);
    return cell >= 0 && cell < ScreenCells ? VideoMemory[2 * cell] : 0;
}

uint8_t CellAttribute(int row, int column) {
    int cell = CellIndex(row, column);
    return cell >= 0 && cell < ScreenCells ? VideoMemory[2 * cell + 1] : 0;
}

// Height and width are the distances between corners, not counts: row 5 with height 3 covers the
// four rows 5 to 8. Style 0 leaves the border cells as they were and clears only the inside.
void DrawBox(const WindowStack& windows, int row, int column, int height, int width,
             uint8_t attribute, int style, bool shadow) {
    if (style > 0 && style <= 3) {
        const uint8_t* f = FrameCharacters[style];
        StoreCell(CellIndex(row, column), f[2], attribute);
        StoreCell(CellIndex(row, column + width), f[3], attribute);
        StoreCell(CellIndex(row + height, column), f[4], attribute);
        StoreCell(CellIndex(row + height, column + width), f[5], attribute);
        FillRegion(row, column + 1, 1, width - 1, attribute, f[0]);
        FillRegion(row + height, column + 1, 1, width - 1, attribute, f[0]);
        FillRegion(row + 1, column, height - 1, 1, attribute, f[1]);
        FillRegion(row + 1, column + width, height - 1, 1, attribute, f[1]);
    }
    FillRegion(row + 1, column + 1, height - 1, width - 1, attribute, ' ');
    // The shadow falls to the left and below, so it needs two free columns on the left and one row
    // under the box.
    if (shadow && row + height < 25 && column > 2) {
        uint8_t shade = windows.VideoMode == 7 ? 8 : 7;
        PaintRegion(row + 1, column - 2, height + 1, 2, shade);
        // The strip ends two columns short of the right corner, as the shadow is the box moved two
        // columns left.
        PaintRegion(row + height + 1, column, 1, width - 1, shade);
    }
}

void OpenWindow(WindowStack& windows, int row, int column, int height, int width, uint8_t attribute,
                int style, const std::string& title, uint8_t titleAttribute, bool shadow,
                bool explode) {
    // Four slots exist; no path opens more than three windows, which leaves
    // slot 3 to edit mode's saved screen. A window beyond the four would
    // have no slot to save the screen in, so it is not opened.
    if (windows.OpenWindows >= 4) return;
    // The count before the increment is the slot; CloseWindow decrements first and so finds the
    // same one. The save must come before any drawing.
    SaveScreen(windows, windows.OpenWindows);
    ++windows.OpenWindows;
    if (explode) {
        // Top and bottom start height / 2 rows from their final places, so both arrive in the same
        // frame: height 5 starts at row + 2 and row + 3.
        int top = row + height / 2;
        int bottom = row + height - height / 2;
        int left = column + width / 2;
        int right = column + width - width / 2;
        // Widens faster than it grows in height, to keep the box's proportions: 60 by 10 gives 7,
        // cut to 4. Height divides here, so an exploding window needs at least 1.
        int step = width / height + 1;
        if (step > 4) step = 4;
        do {
            if (top > row) --top;
            if (bottom < row + height) ++bottom;
            if (left > column) left -= step;
            if (left < column) left = column;
            if (right < column + width) right += step;
            if (right > column + width) right = column + width;
            DrawBox(windows, top, left, bottom - top, right - left, attribute, style, shadow);
            // The growing box is shown frame by frame, about 10 ms a frame.
            Delay(10);
        } while (
            !(left == column && right == column + width && top == row && bottom == row + height));
    }
    DrawBox(windows, row, column, height, width, attribute, style, shadow);
    if (!title.empty()) {
        // "[ " title " ]" from one column right of the corner up to one
        // column left of the other.
        const int room = width - 5;
        std::string shown = title;
        // With width 20 the room is 15, so a title of 18 cells shows "~" and its last 14. The "~"
        // stands before any restored escape and so takes titleAttribute.
        if (room >= 2 && MarkedLength(title) > room) shown = "~" + MarkedEnd(title, room - 1);
        WriteAt(row, column + 1, attribute, "[ ");
        WriteMarked(row, column + 3, titleAttribute, shown);
        WriteAt(row, column + 3 + MarkedLength(shown), attribute, " ]");
    }
}

// Windows close in the reverse order of opening, and the whole screen comes back, so anything
// written outside the window meanwhile is lost too.
void CloseWindow(WindowStack& windows) {
    if (windows.OpenWindows <= 0) return;
    --windows.OpenWindows;
    RestoreScreen(windows, windows.OpenWindows);
}

// Leaves OpenWindows alone, so a caller can use a slot outside the stack; slot must be 0 to 3, as
// it is not checked.
void SaveScreen(WindowStack& windows, int slot) {
    WindowSlot& s = windows.Slots[slot];
    s.CursorColumn = static_cast<uint8_t>(ConsoleWhereX());
    s.CursorRow = static_cast<uint8_t>(ConsoleWhereY());
    s.TextAttribute = ConsoleTextAttribute();
    std::memcpy(s.Image, VideoMemory, ScreenBytes);
}

void RestoreScreen(const WindowStack& windows, int slot) {
    const WindowSlot& s = windows.Slots[slot];
    std::memcpy(VideoMemory, s.Image, ScreenBytes);
    ConsoleSetTextAttribute(s.TextAttribute);
    ConsoleGotoXY(s.CursorColumn, s.CursorRow);
}

int OpenWindowCount(const WindowStack& windows) {
    return windows.OpenWindows;
}
void ForgetWindows(WindowStack& windows) {
    windows.OpenWindows = 0;
}

// Bit 2000h switches the cursor off while the scan lines stay in the shape: 0607h hides as 2607h
// and shows again as 0607h. Hiding also clears 4000h, which showing does not bring back.
void ShowCursor(bool visible) {
    uint16_t shape = BiosCursorShape();
    if (visible) {
        shape = static_cast<uint16_t>(shape & ~0x2000);
    } else {
        shape = static_cast<uint16_t>((shape & ~0x4000) | 0x2000);
    }
    BiosSetCursorShape(shape);
}

void PlaceCursor(int row, int column) {
    // The BIOS counts rows and columns from 0, the toolkit from 1; GetCursorPos adds the 1 back.
    BiosSetCursorPosition(row - 1, column - 1);
}

void GetCursorPos(int& row, int& column) {
    BiosGetCursorPosition(row, column);
    ++row;
    ++column;
}

uint16_t GetCursorShape() {
    return BiosCursorShape();
}
void SetCursorShape(uint16_t shape) {
    BiosSetCursorShape(shape);
}

KeyCode ReadKeyCode() {
    char32_t character = 0;
    return ReadTypedKey(character);
}

namespace {
KeyCode KeyCodeOfWord(uint16_t word) {
    uint8_t code = static_cast<uint8_t>(word & 0xFF);
    // Tested first, since a zero word would otherwise come out as 256 and not as KeyCtrlBreak.
    if (word == 0) return KeyCtrlBreak;
    if (code != 0) return code;
    // A low byte of 0 marks an extended key: F1 arrives as 3B00h and gives 256 + 59 = 315, KeyF1.
    return static_cast<KeyCode>(256 + (word >> 8));
}
} // namespace

KeyCode ReadTypedKey(char32_t& character) {
    return KeyCodeOfWord(BiosReadKey(character));
}

KeyCode ReadCommandKey() {
    return KeyCodeOfWord(BiosReadKeyOrWheel());
}

void ReadScanKey(uint16_t& scanCode, uint16_t& character) {
    uint16_t word = BiosReadKey();
    scanCode = static_cast<uint16_t>(word >> 8);
    character = static_cast<uint16_t>(word & 0xFF);
}

bool KeyWaiting() {
    return BiosKeyWaiting();
}

void DiscardWaitingKeys() {
    BiosDiscardKeys();
}

namespace {
// Seconds within the hour, 0 to 3599; the hour is left out, so differences must be taken modulo
// 3600.
int ClockValue() {
    TimeOfDay t = GetTimeOfDay();
    return t.minutes * 60 + t.seconds;
}
} // namespace

bool WaitSeconds(int seconds) {
    int start = ClockValue();
    // Takes away a single key; if a second is waiting, the loop is passed over and the wait ends
    // at once with true.
    if (KeyWaiting()) ReadKeyCode();
    while (!KeyWaiting()) {
        // Adding 3600 carries the wait over the full hour: from 3598 to 2 is 4 seconds. The result
        // stays below 3600, so seconds must too, or only a key ends the wait.
        if ((ClockValue() - start + 3600) % 3600 >= seconds) break;
        // The clock moves on by whole seconds; look again a little later.
        Delay(10);
    }
    // Asked again because the loop ends either way; a key that comes just as the time runs out
    // still counts.
    if (!KeyWaiting()) return false;
    ReadKeyCode();
    return true;
}

void ToolkitInit(WindowStack& windows) {
    windows.VideoMode = BiosVideoMode();
    windows.OpenWindows = 0;
}
