// Edit mode: the user changes the bytes of the sector shown, in place in
// the grid, by typing hexadecimal digits over a byte's digit pair or
// characters over its character cell. F4 writes the sector back; Esc or F3
// read it again from the target, which throws every change away.
#include "edit/edit_mode.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string_view>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "edit/write_sector.h"
#include "examine/structure_view.h"
#include "examine/value_window.h"
#include "ui/dialogs.h"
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

uint8_t& EditedByte(Program& p) {
    return p.View.SectorBuffer[p.Edit->EditByte - 1];
}

char ShownCharacter(Program& p, uint8_t b) {
    return (b >= 0x20 && b <= 0x7F) || p.Display.ShowNonAscii ? static_cast<char>(b) : '.';
}

// The absolute offset of the target's last byte, so that the label keeps
// one layout for the whole target.
int64_t TargetLastOffset(Program& p) {
    constexpr int64_t Largest = INT64_MAX / SectorSize - 1;
    int64_t last = std::clamp<int64_t>(p.Target.LastSector, 0, Largest);
    return last * SectorSize + SectorSize - 1;
}

// Lays out the label " Abs.:           Sector:      " on row 24. An offset
// that needs more than eight characters first takes the label's spare
// blanks and the free cells left of it; one that is wider still leaves the
// whole middle of the row to "Abs.:" and moves "Sector:" right of the
// character cells of bytes 504-511. No layout touches a byte's cells.
void PlaceLabel(Program& p) {
    EditState& edit = *p.Edit;
    int width =
        std::max<int>(ClassicOffsetWidth,
                      static_cast<int>(LongText(TargetLastOffset(p), p.Settings.HexValues).size()));
    width = std::max<int>(
        width,
        static_cast<int>(LongText(edit.EditBase + SectorSize - 1, p.Settings.HexValues).size()));
    edit.AbsWidth = width;
    edit.SecondStart = edit.SecondEnd = 0;
    std::string sectorPart = "Sector:" + std::string(5, ' ');
    if (width == ClassicOffsetWidth) {
        WriteAt(LabelRow, LabelColumn, AttrDialog(p.Palette), " Abs.:           Sector:      ");
        edit.AbsColumn = 32;
        edit.SectorColumn = 49;
        edit.LabelStart = LabelColumn;
        edit.LabelEnd = LabelColumn + 29;
        return;
    }
    // " Abs.: " number " " "Sector:" number
    int compact = 7 + width + 1 + static_cast<int>(sectorPart.size());
    if (LabelFirstFree + compact - 1 <= LabelLastFree) {
        std::string label =
            " Abs.: " + std::string(static_cast<size_t>(width), ' ') + " " + sectorPart;
        WriteAt(LabelRow, LabelFirstFree, AttrDialog(p.Palette), label);
        edit.AbsColumn = LabelFirstFree + 7;
        edit.SectorColumn = edit.AbsColumn + width + 1 + 7;
        edit.LabelStart = LabelFirstFree;
        edit.LabelEnd = LabelFirstFree + compact - 1;
        return;
    }
    std::string label = " Abs.: " + std::string(static_cast<size_t>(width), ' ');
    label.resize(static_cast<size_t>(LabelLastFree - LabelFirstFree + 1), ' ');
    WriteAt(LabelRow, LabelFirstFree, AttrDialog(p.Palette), label);
    edit.AbsColumn = LabelFirstFree + 7;
    edit.LabelStart = LabelFirstFree;
    edit.LabelEnd = LabelLastFree;
    WriteAt(LabelRow, CharAreaFirstFree, AttrDialog(p.Palette), sectorPart);
    edit.SectorColumn = CharAreaFirstFree + 7;
    edit.SecondStart = CharAreaFirstFree;
    edit.SecondEnd = CharAreaFirstFree + static_cast<int>(sectorPart.size()) - 1;
}

void ShowPosition(Program& p) {
    EditState& edit = *p.Edit;
    WriteAt(LabelRow, edit.SectorColumn, AttrFilename(p.Palette),
            WordText(edit.EditByte - 1, p.Settings.HexValues));
    // Widened to the label's width: zeros before a hexadecimal offset,
    // spaces before a decimal one.
    std::string offset = LongText(edit.EditBase + edit.EditByte - 1, p.Settings.HexValues);
    if (offset.size() < static_cast<size_t>(edit.AbsWidth))
        offset.insert(0, static_cast<size_t>(edit.AbsWidth) - offset.size(),
                      p.Settings.HexValues ? '0' : ' ');
    WriteAt(LabelRow, edit.AbsColumn, AttrFilename(p.Palette), offset);
}

// Blanks the label and its numbers: just the cells the label took (in
// every layout), not a fixed run of 33 blanks from column 26, which would
// also blank the characters of bytes 504-506. Either way the grid is
// restored or drawn again right after.
void ClearLabel(Program& p) {
    EditState& edit = *p.Edit;
    FillRegion(LabelRow, edit.LabelStart, 1, edit.LabelEnd - edit.LabelStart + 1,
               AttrHeading(p.Palette), ' ');
    if (edit.SecondStart > 0)
        FillRegion(LabelRow, edit.SecondStart, 1, edit.SecondEnd - edit.SecondStart + 1,
                   AttrHeading(p.Palette), ' ');
}

void PaintByte(int k, uint8_t attribute) {
    PaintRegion(ByteRow(k), ByteDigitColumn(k), 1, 2, attribute);
    PaintRegion(ByteRow(k), ByteCharColumn(k), 1, 1, attribute);
}

// The previous cursor byte gets back its colour before the new one's is
// read, so a cursor that stays on its byte reads back the byte's own colour.
void DrawEditCursor(Program& p) {
    EditState& edit = *p.Edit;
    ShowCursor(true);
    if (edit.EditPrevByte > 0) PaintByte(edit.EditPrevByte, edit.EditSavedAttr);
    int row = ByteRow(edit.EditByte);
    int digit = ByteDigitColumn(edit.EditByte);
    PlaceCursor(row, digit);
    int cursorRow = 0, cursorColumn = 0;
    GetCursorPos(cursorRow, cursorColumn);
    edit.EditSavedAttr = CellAttribute(cursorRow, cursorColumn);
    PaintByte(edit.EditByte, AttrEditCursor(p.Palette));
    if (!edit.EditHex) {
        PlaceCursor(row, ByteCharColumn(edit.EditByte));
    } else if (edit.EditLowNibble) {
        PlaceCursor(row, digit + 1);
    }
    edit.EditPrevByte = edit.EditByte;
}

// A hexadecimal digit typed over the digit under the cursor.
bool TypeHexDigit(Program& p, KeyCode key) {
    EditState& edit = *p.Edit;
    char c = static_cast<char>(key);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    size_t value = std::string_view(HexDigits).find(c);
    if (c == '\0' || value == std::string_view::npos || value > 15) return false;
    uint8_t& b = EditedByte(p);
    int row = ByteRow(edit.EditByte);
    int column = ByteDigitColumn(edit.EditByte);
    if (edit.EditLowNibble) {
        b = static_cast<uint8_t>((b & 0xF0) | value);
        ++column;
    } else {
        b = static_cast<uint8_t>((b & 0x0F) | value << 4);
    }
    WriteAt(row, column, AttrChanged(p.Palette), std::string(1, c));
    WriteAt(row, ByteCharColumn(edit.EditByte), AttrChanged(p.Palette),
            std::string(1, ShownCharacter(p, b)));
    if (edit.EditLowNibble) {
        ++edit.EditByte;
        edit.EditLowNibble = false;
    } else {
        edit.EditLowNibble = true;
    }
    return true;
}

// A character typed over the character cell: codes 32 to 127, unchanged.
bool TypeCharacter(Program& p, KeyCode key) {
    EditState& edit = *p.Edit;
    if (key < 32 || key > 127) return false;
    uint8_t& b = EditedByte(p);
    b = static_cast<uint8_t>(key);
    int row = ByteRow(edit.EditByte);
    WriteAt(row, ByteCharColumn(edit.EditByte), AttrChanged(p.Palette),
            std::string(1, static_cast<char>(b)));
    WriteAt(row, ByteDigitColumn(edit.EditByte), AttrChanged(p.Palette), HexText(b, 1));
    ++edit.EditByte;
    return true;
}

// A byte that something other than typing has changed, drawn as a typed
// one is.
void ShowChangedByte(Program& p, int k) {
    const uint8_t b = p.View.SectorBuffer[k - 1];
    WriteAt(ByteRow(k), ByteDigitColumn(k), AttrChanged(p.Palette), HexText(b, 1));
    WriteAt(ByteRow(k), ByteCharColumn(k), AttrChanged(p.Palette),
            std::string(1, ShownCharacter(p, b)));
}

void TypeKey(Program& p, KeyCode key) {
    EditState& edit = *p.Edit;
    if (key >= 256) return;
    bool changed = edit.EditHex ? TypeHexDigit(p, key) : TypeCharacter(p, key);
    if (!changed) return;
    // Typing on past the last valid byte goes on at the first.
    if (edit.EditByte > p.View.SectorLength) edit.EditByte = 1;
    // The changed byte keeps the changed colour when the cursor leaves it.
    edit.EditSavedAttr = AttrChanged(p.Palette);
}

void ShowEditHelp(Program& p) {
    ShowCursor(false);
    OpenWindow(p.Windows, 5, 15, 14, 50, AttrHelp(p.Palette), FrameSingle, "Edit Mode Help",
               AttrHelpBright(p.Palette), true, true);
    const std::string& b = Marker(p.Palette, SlotHelpBright);
    const std::string& n = Marker(p.Palette, SlotHelp);
    WriteMarked(7, 17, AttrHelpBright(p.Palette),
                "Home" + n + ": Go to first byte    " + b + "End" + n + ": Go to last byte");
    WriteMarked(9, 17, AttrHelp(p.Palette),
                "* " + b + "Arrow keys " + n + "move the     * Use " + b + "0-9 " + n + "& " + b +
                    "A-F " + n + "to");
    WriteMarked(10, 17, AttrHelp(p.Palette), "  cursor.                   enter new hex data.");
    WriteMarked(12, 17, AttrHelp(p.Palette),
                "* " + b + "ESC " + n + "or " + b + "F3 " + n + "exit back     * " + b + "F4 " + n +
                    "writes new data");
    WriteMarked(13, 17, AttrHelp(p.Palette), "  to Read mode.             to disk.");
    WriteMarked(15, 17, AttrHelp(p.Palette),
                "* " + b + "TAB " + n + "selects Hex or      * In ASCII mode, type");
    WriteMarked(16, 17, AttrHelp(p.Palette), "  ASCII edit mode.          new text.");
    WriteMarked(18, 22, AttrHelp(p.Palette),
                "[" + b + "*" + n + "] " + b + "Press any key to exit Help " + n + "[" + b + "*" +
                    n + "]");
    // The key only closes the window.
    ReadKeyCode();
    CloseWindow(p.Windows);
    ShowCursor(true);
}

void MoveLeft(Program& p) {
    EditState& edit = *p.Edit;
    if (edit.EditHex) {
        if (edit.EditLowNibble) {
            edit.EditLowNibble = false;
        } else {
            --edit.EditByte;
            edit.EditLowNibble = true;
        }
    } else {
        --edit.EditByte;
    }
    if (edit.EditByte < 1) edit.EditByte = p.View.SectorLength;
}

void MoveRight(Program& p) {
    EditState& edit = *p.Edit;
    if (edit.EditHex) {
        if (edit.EditLowNibble) {
            ++edit.EditByte;
            edit.EditLowNibble = false;
        } else {
            edit.EditLowNibble = true;
        }
    } else {
        ++edit.EditByte;
    }
    if (edit.EditByte > p.View.SectorLength) edit.EditByte = 1;
}

void RunEditCommand(Program& p, KeyCode key) {
    EditState& edit = *p.Edit;
    switch (key) {
    case KeyEsc:
    case KeyF3:
        // No question: reading the sector again undoes every change.
        ShowCursor(false);
        edit.EditLeave = true;
        ReadCurrentSector(p);
        break;
    case KeyF4:
        WriteCurrentSector(p, edit.ShownBytes);
        break;
    case KeyF10:
        ShowEditHelp(p);
        break;
    case KeyHome:
        edit.EditByte = 1;
        edit.EditLowNibble = false;
        break;
    case KeyEnd:
        edit.EditByte = p.View.SectorLength;
        edit.EditLowNibble = false;
        break;
    case KeyUp:
        edit.EditLowNibble = false;
        if (edit.EditByte - GridBytesPerRow >= 1) edit.EditByte -= GridBytesPerRow;
        break;
    case KeyDown:
        edit.EditLowNibble = false;
        if (edit.EditByte + GridBytesPerRow <= p.View.SectorLength)
            edit.EditByte += GridBytesPerRow;
        break;
    case KeyLeft:
        MoveLeft(p);
        break;
    case KeyRight:
        MoveRight(p);
        break;
    default:
        break;
    }
}

// Tab, typing and the command keys.
void RunEditKey(Program& p, KeyCode key) {
    EditState& edit = *p.Edit;
    if (key == KeyTab) {
        edit.EditHex = !edit.EditHex;
        edit.EditLowNibble = false;
        return;
    }
    TypeKey(p, key);
    RunEditCommand(p, key);
}

// The value inspector beside the cursor, on the half of the screen away
// from the cell that typing goes to (the byte's digits, or its character).
void OpenInspectorBesideCursor(Program& p, bool explode) {
    const EditState& edit = *p.Edit;
    const int column =
        edit.EditHex ? ByteDigitColumn(edit.EditByte) : ByteCharColumn(edit.EditByte);
    OpenInspector(
        p.Windows, p.Palette, InspectorSideFor(column),
        std::span<const uint8_t>(p.View.SectorBuffer, static_cast<size_t>(p.View.SectorLength)),
        edit.EditByte - 1, p.Settings.HexValues, explode);
}

// Ctrl-T: the structure view edits fields; the bytes it changed are drawn
// as changed ones, under the cursor too.
void EditStructureFields(Program& p) {
    EditState& edit = *p.Edit;
    std::bitset<SectorSize> changed;
    ShowCursor(false);
    EditStructure(p, changed);
    for (int k = 1; k <= p.View.SectorLength; ++k)
        if (changed.test(static_cast<size_t>(k - 1))) ShowChangedByte(p, k);
    if (changed.test(static_cast<size_t>(edit.EditByte - 1)))
        edit.EditSavedAttr = AttrChanged(p.Palette);
}

// The keys that the value inspector and the structure view add; false for
// every other key.
bool RunInspectKey(Program& p, KeyCode key, bool& explode) {
    EditState& edit = *p.Edit;
    switch (key) {
    case KeyCtrlD:
        edit.InspectorOpen = !edit.InspectorOpen;
        explode = edit.InspectorOpen;
        return true;
    case KeyCtrlT:
        EditStructureFields(p);
        return true;
    case KeyEsc:
        // Esc closes the inspector first; the next one leaves edit mode.
        if (!edit.InspectorOpen) return false;
        edit.InspectorOpen = false;
        return true;
    default:
        return false;
    }
}

void RunEditLoop(Program& p) {
    EditState& edit = *p.Edit;
    edit.EditLeave = false;
    edit.InspectorOpen = false;
    bool explode = false;
    p.View.SectorWritten = false;
    edit.EditHex = true;
    edit.EditLowNibble = false;
    edit.EditByte = 1;
    edit.EditPrevByte = 0;
    edit.EditBase = p.View.CurrentSector * SectorSize;
    PlaceLabel(p);
    SetCursorShape(CursorBlock);
    DrawEditCursor(p);
    do {
        ShowPosition(p);
        // The inspector is opened afresh before each key and closed after
        // it, so that the key's work finds the screen as it would without
        // it and the inspector follows the cursor and the bytes.
        if (edit.InspectorOpen) OpenInspectorBesideCursor(p, explode);
        explode = false;
        KeyCode key = ReadKeyCode();
        if (edit.InspectorOpen) CloseWindow(p.Windows);
        if (!RunInspectKey(p, key, explode)) RunEditKey(p, key);
        // Leaving, the cursor is not drawn again: the screen is restored or
        // the grid drawn again at once, which would cover it.
        if (!edit.EditLeave && !p.View.SectorWritten) DrawEditCursor(p);
    } while (!edit.EditLeave && !p.View.SectorWritten);
    ClearLabel(p);
    ShowCursor(false);
}

// The pre-edit screen shows the bytes kept on entry; it may come back only
// when the buffer holds them again (a failed read leaves zeros behind, and
// the target may have changed meanwhile).
bool BufferMatchesShownBytes(Program& p) {
    EditState& edit = *p.Edit;
    return p.View.SectorLength == edit.ShownLength &&
           std::memcmp(p.View.SectorBuffer, edit.ShownBytes, SectorSize) == 0;
}

} // namespace

namespace {

// The mode word on row 2 (" Edit " or " Read ") with the end indicator.
void ShowModeWord(const Program& p, const char* word) {
    ClearModeArea(p.Palette);
    WriteAt(2, 64, AttrFilename(p.Palette), word);
    ShowEndIndicator(p.View.CurrentSector, p.Target.LastSector, p.Palette);
}

// The read-mode screen once more: the one kept on entry after Esc or F3
// (the grid to be drawn again where the buffer no longer holds what it
// showed), the grid of the written sector after F4.
Outcome BackToReadMode(Program& p, bool resized) {
    ShowModeWord(p, " Read ");
    ShowReadKeys(p.Palette);
    if (!p.Edit->EditLeave) return Outcome::Drawing(RedrawGridColours | RedrawGrid);
    RestoreScreen(p.Windows, ReadScreenSlot);
    unsigned parts = RedrawNothing;
    // The rest of the read-mode screen is right; the grid is drawn from
    // what the buffer holds now.
    if (!BufferMatchesShownBytes(p)) parts |= RedrawGridColours | RedrawGrid;
    // The restored status line still counts the sectors of the old size.
    if (resized) parts |= RedrawStatusLine;
    return Outcome::Drawing(parts);
}

} // namespace

Outcome EditMode(Program& p) {
    EditState& edit = *p.Edit;
    // An empty sector has no byte to edit.
    if (p.View.SectorLength <= 0) return Outcome::Refusing();
    std::memcpy(edit.ShownBytes, p.View.SectorBuffer, SectorSize);
    edit.ShownLength = p.View.SectorLength;
    SaveScreen(p.Windows, ReadScreenSlot);
    ShowModeWord(p, " Edit ");
    ShowEditKeys(p.Palette);

    uint64_t sizeOnEntry = p.Target.FileSize;
    RunEditLoop(p);
    // The file may have grown or shrunk while the sector was edited (a read
    // after Esc may have found that out already): with its new size the
    // sector is read again, as its valid length may differ.
    FollowTargetSize(p);
    bool resized = p.Target.FileSize != sizeOnEntry;
    if (resized) ReadCurrentSector(p);
    return BackToReadMode(p, resized);
}
