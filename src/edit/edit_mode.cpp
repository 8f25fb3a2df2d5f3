// Edit mode: the user changes the bytes of the sector shown, in place in
// the grid, by typing hexadecimal digits over a byte's digit pair or
// characters over its character cell. F4 writes the sector back; Esc or F3
// read it again from the target, which throws every change away.
#include "edit/edit_mode.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "shell/program_state.h"
#include "target/sector_access.h"
#include "ui/screen_writer.h"

namespace {

// The read-mode screen waits in this window slot while edit mode runs.
constexpr int ReadScreenSlot = 3;

// Row 24 holds only bytes 504 to 511 (digits in columns 7-22, characters in
// 56-63); the position label uses the blank cells between them.
constexpr int LabelRow = 24;
constexpr int LabelColumn = 25;
constexpr int LabelFirstFree = 23; // right of byte 511's second digit
constexpr int LabelLastFree = 54;  // left of the separator column
// Right of byte 511's character (column 63), inside the frame.
constexpr int CharAreaFirstFree = 65;
constexpr int ClassicOffsetWidth = 8;

struct EditState {
    int EditByte = 1; // the byte under the edit cursor, from 1
    bool EditHex = true;
    bool EditLowNibble = false;
    int EditPrevByte = 0; // 0: the cursor has not been drawn yet
    uint8_t EditSavedAttr = 0;
    int64_t EditBase = 0; // absolute offset of the sector's first byte
    bool EditLeave = false;

    // Where the label's numbers stand on row 24 (see PlaceLabel).
    int AbsColumn = 32;
    int AbsWidth = ClassicOffsetWidth;
    int SectorColumn = 49;
    int LabelStart = LabelColumn; // the cells the label takes, to blank them
    int LabelEnd = LabelColumn + 29;
    int SecondStart = 0; // the "Sector:" part when it stands apart, else 0
    int SecondEnd = 0;

    // The bytes the read-mode screen showed on entry, as they were read:
    // slot 3 only matches a buffer that holds them, and a write goes ahead
    // only while the target still holds them.
    uint8_t ShownBytes[SectorSize] = {};
    int ShownLength = 0;
};

EditState Edit;

// The cells of byte k, counted from 1 as edit mode counts them.
int ByteRow(int k) {
    return GridRowOf(k - 1);
}
int ByteDigitColumn(int k) {
    return GridDigitColumnOf(k - 1);
}
int ByteCharColumn(int k) {
    return GridCharColumnOf(k - 1);
}

uint8_t& EditedByte() {
    return State.View.SectorBuffer[Edit.EditByte - 1];
}

char ShownCharacter(uint8_t b) {
    return (b >= 0x20 && b <= 0x7F) || State.Display.ShowNonAscii ? static_cast<char>(b) : '.';
}

// The absolute offset of the target's last byte, so that the label keeps
// one layout for the whole target.
int64_t TargetLastOffset() {
    constexpr int64_t Largest = INT64_MAX / SectorSize - 1;
    int64_t last = std::clamp<int64_t>(State.Target.LastSector, 0, Largest);
    return last * SectorSize + SectorSize - 1;
}

// Lays out the label " Abs.:           Sector:      " on row 24. An offset
// that needs more than eight characters first takes the label's spare
// blanks and the free cells left of it; one that is wider still leaves the
// whole middle of the row to "Abs.:" and moves "Sector:" right of the
// character cells of bytes 504-511. No layout touches a byte's cells.
void PlaceLabel() {
    int width = std::max<int>(
        ClassicOffsetWidth,
        static_cast<int>(LongText(TargetLastOffset(), State.Settings.HexValues).size()));
    width = std::max<int>(
        width, static_cast<int>(
                   LongText(Edit.EditBase + SectorSize - 1, State.Settings.HexValues).size()));
    Edit.AbsWidth = width;
    Edit.SecondStart = Edit.SecondEnd = 0;
    std::string sectorPart = "Sector:" + std::string(5, ' ');
    if (width == ClassicOffsetWidth) {
        WriteAt(LabelRow, LabelColumn, AttrDialog(), " Abs.:           Sector:      ");
        Edit.AbsColumn = 32;
        Edit.SectorColumn = 49;
        Edit.LabelStart = LabelColumn;
        Edit.LabelEnd = LabelColumn + 29;
        return;
    }
    // " Abs.: " number " " "Sector:" number
    int compact = 7 + width + 1 + static_cast<int>(sectorPart.size());
    if (LabelFirstFree + compact - 1 <= LabelLastFree) {
        std::string label =
            " Abs.: " + std::string(static_cast<size_t>(width), ' ') + " " + sectorPart;
        WriteAt(LabelRow, LabelFirstFree, AttrDialog(), label);
        Edit.AbsColumn = LabelFirstFree + 7;
        Edit.SectorColumn = Edit.AbsColumn + width + 1 + 7;
        Edit.LabelStart = LabelFirstFree;
        Edit.LabelEnd = LabelFirstFree + compact - 1;
        return;
    }
    std::string label = " Abs.: " + std::string(static_cast<size_t>(width), ' ');
    label.resize(static_cast<size_t>(LabelLastFree - LabelFirstFree + 1), ' ');
    WriteAt(LabelRow, LabelFirstFree, AttrDialog(), label);
    Edit.AbsColumn = LabelFirstFree + 7;
    Edit.LabelStart = LabelFirstFree;
    Edit.LabelEnd = LabelLastFree;
    WriteAt(LabelRow, CharAreaFirstFree, AttrDialog(), sectorPart);
    Edit.SectorColumn = CharAreaFirstFree + 7;
    Edit.SecondStart = CharAreaFirstFree;
    Edit.SecondEnd = CharAreaFirstFree + static_cast<int>(sectorPart.size()) - 1;
}

void ShowPosition() {
    WriteAt(LabelRow, Edit.SectorColumn, AttrFilename(),
            WordText(Edit.EditByte - 1, State.Settings.HexValues));
    // Widened to the label's width: zeros before a hexadecimal offset,
    // spaces before a decimal one.
    std::string offset = LongText(Edit.EditBase + Edit.EditByte - 1, State.Settings.HexValues);
    if (offset.size() < static_cast<size_t>(Edit.AbsWidth))
        offset.insert(0, static_cast<size_t>(Edit.AbsWidth) - offset.size(),
                      State.Settings.HexValues ? '0' : ' ');
    WriteAt(LabelRow, Edit.AbsColumn, AttrFilename(), offset);
}

// Blanks the label and its numbers: just the cells the label took (in
// every layout), not a fixed run of 33 blanks from column 26, which would
// also blank the characters of bytes 504-506. Either way the grid is
// restored or drawn again right after.
void ClearLabel() {
    FillRegion(LabelRow, Edit.LabelStart, 1, Edit.LabelEnd - Edit.LabelStart + 1, AttrHeading(),
               ' ');
    if (Edit.SecondStart > 0)
        FillRegion(LabelRow, Edit.SecondStart, 1, Edit.SecondEnd - Edit.SecondStart + 1,
                   AttrHeading(), ' ');
}

void PaintByte(int k, uint8_t attribute) {
    PaintRegion(ByteRow(k), ByteDigitColumn(k), 1, 2, attribute);
    PaintRegion(ByteRow(k), ByteCharColumn(k), 1, 1, attribute);
}

// The previous cursor byte gets back its colour before the new one's is
// read, so a cursor that stays on its byte reads back the byte's own colour.
void DrawEditCursor() {
    ShowCursor(true);
    if (Edit.EditPrevByte > 0) PaintByte(Edit.EditPrevByte, Edit.EditSavedAttr);
    int row = ByteRow(Edit.EditByte);
    int digit = ByteDigitColumn(Edit.EditByte);
    PlaceCursor(row, digit);
    int cursorRow = 0, cursorColumn = 0;
    GetCursorPos(cursorRow, cursorColumn);
    Edit.EditSavedAttr = CellAttribute(cursorRow, cursorColumn);
    PaintByte(Edit.EditByte, AttrEditCursor());
    if (!Edit.EditHex) {
        PlaceCursor(row, ByteCharColumn(Edit.EditByte));
    } else if (Edit.EditLowNibble) {
        PlaceCursor(row, digit + 1);
    }
    Edit.EditPrevByte = Edit.EditByte;
}

// A hexadecimal digit typed over the digit under the cursor.
bool TypeHexDigit(KeyCode key) {
    char c = static_cast<char>(key);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    size_t value = std::string_view(HexDigits).find(c);
    if (c == '\0' || value == std::string_view::npos || value > 15) return false;
    uint8_t& b = EditedByte();
    int row = ByteRow(Edit.EditByte);
    int column = ByteDigitColumn(Edit.EditByte);
    if (Edit.EditLowNibble) {
        b = static_cast<uint8_t>((b & 0xF0) | value);
        ++column;
    } else {
        b = static_cast<uint8_t>((b & 0x0F) | value << 4);
    }
    WriteAt(row, column, AttrChanged(), std::string(1, c));
    WriteAt(row, ByteCharColumn(Edit.EditByte), AttrChanged(), std::string(1, ShownCharacter(b)));
    if (Edit.EditLowNibble) {
        ++Edit.EditByte;
        Edit.EditLowNibble = false;
    } else {
        Edit.EditLowNibble = true;
    }
    return true;
}

// A character typed over the character cell: codes 32 to 127, unchanged.
bool TypeCharacter(KeyCode key) {
    if (key < 32 || key > 127) return false;
    uint8_t& b = EditedByte();
    b = static_cast<uint8_t>(key);
    int row = ByteRow(Edit.EditByte);
    WriteAt(row, ByteCharColumn(Edit.EditByte), AttrChanged(),
            std::string(1, static_cast<char>(b)));
    WriteAt(row, ByteDigitColumn(Edit.EditByte), AttrChanged(), HexText(b, 1));
    ++Edit.EditByte;
    return true;
}

void TypeKey(KeyCode key) {
    if (key >= 256) return;
    bool changed = Edit.EditHex ? TypeHexDigit(key) : TypeCharacter(key);
    if (!changed) return;
    // Typing on past the last valid byte goes on at the first.
    if (Edit.EditByte > State.View.SectorLength) Edit.EditByte = 1;
    // The changed byte keeps the changed colour when the cursor leaves it.
    Edit.EditSavedAttr = AttrChanged();
}

void ShowEditHelp() {
    ShowCursor(false);
    OpenWindow(State.Windows, 5, 15, 14, 50, AttrHelp(), FrameSingle, "Edit Mode Help",
               AttrHelpBright(), true, true);
    const std::string& b = Marker(SlotHelpBright);
    const std::string& n = Marker(SlotHelp);
    WriteMarked(7, 17, AttrHelpBright(),
                "Home" + n + ": Go to first byte    " + b + "End" + n + ": Go to last byte");
    WriteMarked(9, 17, AttrHelp(),
                "* " + b + "Arrow keys " + n + "move the     * Use " + b + "0-9 " + n + "& " + b +
                    "A-F " + n + "to");
    WriteMarked(10, 17, AttrHelp(), "  cursor.                   enter new hex data.");
    WriteMarked(12, 17, AttrHelp(),
                "* " + b + "ESC " + n + "or " + b + "F3 " + n + "exit back     * " + b + "F4 " + n +
                    "writes new data");
    WriteMarked(13, 17, AttrHelp(), "  to Read mode.             to disk.");
    WriteMarked(15, 17, AttrHelp(),
                "* " + b + "TAB " + n + "selects Hex or      * In ASCII mode, type");
    WriteMarked(16, 17, AttrHelp(), "  ASCII edit mode.          new text.");
    WriteMarked(18, 22, AttrHelp(),
                "[" + b + "*" + n + "] " + b + "Press any key to exit Help " + n + "[" + b + "*" +
                    n + "]");
    State.Session.LastKey = ReadKeyCode();
    CloseWindow(State.Windows);
    ShowCursor(true);
}

void MoveLeft() {
    if (Edit.EditHex) {
        if (Edit.EditLowNibble) {
            Edit.EditLowNibble = false;
        } else {
            --Edit.EditByte;
            Edit.EditLowNibble = true;
        }
    } else {
        --Edit.EditByte;
    }
    if (Edit.EditByte < 1) Edit.EditByte = State.View.SectorLength;
}

void MoveRight() {
    if (Edit.EditHex) {
        if (Edit.EditLowNibble) {
            ++Edit.EditByte;
            Edit.EditLowNibble = false;
        } else {
            Edit.EditLowNibble = true;
        }
    } else {
        ++Edit.EditByte;
    }
    if (Edit.EditByte > State.View.SectorLength) Edit.EditByte = 1;
}

void RunEditCommand(KeyCode key) {
    switch (key) {
    case KeyEsc:
    case KeyF3:
        // No question: reading the sector again undoes every change.
        ShowCursor(false);
        Edit.EditLeave = true;
        ReadCurrentSector(State);
        break;
    case KeyF4:
        WriteCurrentSector(State, Edit.ShownBytes);
        break;
    case KeyF10:
        ShowEditHelp();
        break;
    case KeyHome:
        Edit.EditByte = 1;
        Edit.EditLowNibble = false;
        break;
    case KeyEnd:
        Edit.EditByte = State.View.SectorLength;
        Edit.EditLowNibble = false;
        break;
    case KeyUp:
        Edit.EditLowNibble = false;
        if (Edit.EditByte - GridBytesPerRow >= 1) Edit.EditByte -= GridBytesPerRow;
        break;
    case KeyDown:
        Edit.EditLowNibble = false;
        if (Edit.EditByte + GridBytesPerRow <= State.View.SectorLength)
            Edit.EditByte += GridBytesPerRow;
        break;
    case KeyLeft:
        MoveLeft();
        break;
    case KeyRight:
        MoveRight();
        break;
    default:
        break;
    }
}

void RunEditLoop() {
    Edit.EditLeave = false;
    State.View.SectorWritten = false;
    Edit.EditHex = true;
    Edit.EditLowNibble = false;
    Edit.EditByte = 1;
    Edit.EditPrevByte = 0;
    Edit.EditBase = State.View.CurrentSector * SectorSize;
    PlaceLabel();
    SetCursorShape(CursorBlock);
    DrawEditCursor();
    do {
        ShowPosition();
        State.Session.LastKey = ReadKeyCode();
        KeyCode key = State.Session.LastKey;
        if (key == KeyTab) {
            Edit.EditHex = !Edit.EditHex;
            Edit.EditLowNibble = false;
        } else {
            TypeKey(key);
            RunEditCommand(key);
        }
        // Leaving, the cursor is not drawn again: the screen is restored or
        // the grid drawn again at once, which would cover it.
        if (!Edit.EditLeave && !State.View.SectorWritten) DrawEditCursor();
    } while (!Edit.EditLeave && !State.View.SectorWritten);
    ClearLabel();
    ShowCursor(false);
}

// The pre-edit screen shows the bytes kept on entry; it may come back only
// when the buffer holds them again (a failed read leaves zeros behind, and
// the target may have changed meanwhile).
bool BufferMatchesShownBytes() {
    return State.View.SectorLength == Edit.ShownLength &&
           std::memcmp(State.View.SectorBuffer, Edit.ShownBytes, SectorSize) == 0;
}

} // namespace

void EditMode() {
    // An empty sector has no byte to edit.
    if (State.View.SectorLength <= 0) {
        Beep();
        return;
    }
    std::memcpy(Edit.ShownBytes, State.View.SectorBuffer, SectorSize);
    Edit.ShownLength = State.View.SectorLength;
    SaveScreen(State.Windows, ReadScreenSlot);
    ClearModeArea(State.Palette);
    WriteAt(2, 64, AttrFilename(), " Edit ");
    ShowEndIndicator(State.View.CurrentSector, State.Target.LastSector, State.Palette);
    ShowEditKeys(State.Palette);

    uint64_t sizeOnEntry = State.Target.FileSize;
    RunEditLoop();
    // The file may have grown or shrunk while the sector was edited (a read
    // after Esc may have found that out already): with its new size the
    // sector is read again, as its valid length may differ.
    FollowTargetSize(State);
    bool resized = State.Target.FileSize != sizeOnEntry;
    if (resized) ReadCurrentSector(State);

    ClearModeArea(State.Palette);
    WriteAt(2, 64, AttrFilename(), " Read ");
    ShowEndIndicator(State.View.CurrentSector, State.Target.LastSector, State.Palette);
    ShowReadKeys(State.Palette);
    if (Edit.EditLeave) {
        RestoreScreen(State.Windows, ReadScreenSlot);
        if (!BufferMatchesShownBytes()) {
            // The rest of the read-mode screen is right; the grid is drawn
            // from what the buffer holds now.
            PaintGrid(State.Palette);
            State.View.FoundShown = false;
            DrawGrid(State);
        }
        // The restored status line still counts the sectors of the old size.
        if (resized) ShowStatusLine(State, State.View.CurrentSector);
    } else {
        PaintGrid(State.Palette);
        State.View.FoundShown = false;
        DrawGrid(State);
    }
}
