// The customisation screen and the colour picker.
#include "custom/customize.h"

#include <string>

#include "custom/custom_state.h"
#include "custom/program_file.h"
#include "state/version.h"
#include "ui/dialogs.h"
#include "ui/screen_writer.h"

namespace {

constexpr int LineCount = 13;
constexpr int ValueColumn = 33;
constexpr uint8_t PlainAttr = 0x0F; // switch labels, values and the pointer

const char* const SlotLabels[ColourSlotCount] = {
    "Filename Display",         "Sector # / Dialog Boxes",  "Heading / Odd Bytes",
    "Even Bytes / Main Window", "Mode \"Wait\" Message",    "Bytes Changed in Edit mode",
    "Border Color (CGA)",       "Bytes Found by Search",    "Help Windows Border/Normal",
    "Help Windows Bright Text", "Cursor in Edit mode (**)",
};

const uint8_t ColourPreset[ColourSlotCount] = {0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D,
                                               0x01, 0x1A, 0x4E, 0x4F, 0x4F};
const uint8_t MonochromePreset[ColourSlotCount] = {0x0F, 0x07, 0x07, 0x0F, 0x07, 0x70,
                                                   0x00, 0x8F, 0x07, 0x0F, 0x70};

int RowOfLine(int line) {
    return line + 4;
}

uint8_t& WorkingColour(Settings& working, int slot) {
    return working.Colours[slot - 1];
}

void DrawColourLabel(int slot, uint8_t attribute) {
    WriteAt(RowOfLine(slot + 1), 5, attribute, SlotLabels[slot - 1]);
}

void DrawColourLabels(const Settings& working) {
    for (int slot = 1; slot <= ColourSlotCount; ++slot)
        DrawColourLabel(slot, working.Colours[slot - 1]);
}

// "Yes" when writes and quitting are confirmed, or numbers are in hex.
void WriteSwitchValue(const Settings& working, int line) {
    bool yes = line == 0 ? !working.NoConfirm : working.HexValues;
    WriteAt(RowOfLine(line), ValueColumn, PlainAttr, yes ? "Yes" : "No ");
}

void WriteSwitchValues(const Settings& working) {
    WriteSwitchValue(working, 0);
    WriteSwitchValue(working, 1);
}

void MovePointer(CustomState& custom) {
    WriteAt(RowOfLine(custom.PointerLine), 2, PlainAttr, "  ");
    WriteAt(RowOfLine(custom.SettingsLine), 2, PlainAttr, "\xCD\x10");
    custom.PointerLine = custom.SettingsLine;
}

void ErasePointer(const CustomState& custom) {
    WriteAt(RowOfLine(custom.PointerLine), 2, PlainAttr, "  ");
}

void LoadColours(Settings& working, const uint8_t* colours) {
    for (int k = 0; k < ColourSlotCount; ++k)
        working.Colours[k] = colours[k];
}

// F3, F4 and F5, on every line: the presets change only the colours, the
// stored settings the switches as well. False for any other key.
bool HandlePresetKey(Program& p, KeyCode key) {
    Settings& working = p.Custom->WorkingSettings;
    switch (key) {
    case KeyF3:
        LoadColours(working, MonochromePreset);
        break;
    case KeyF4:
        LoadColours(working, ColourPreset);
        break;
    case KeyF5:
        // Without a record read whole there is nothing stored to show.
        if (!ReadStoredSettings(p, working)) Beep();
        WriteSwitchValues(working);
        break;
    default:
        return false;
    }
    SettingsPreview(p.Windows, working);
    DrawColourLabels(working);
    return true;
}

// Reads keys on a switch line until Up, Down or Esc; false after Esc.
bool EditSwitchLine(Program& p) {
    CustomState& custom = *p.Custom;
    Settings& working = custom.WorkingSettings;
    const int row = RowOfLine(custom.SettingsLine);
    ShowCursor(true);
    for (;;) {
        PlaceCursor(row, ValueColumn);
        KeyCode key = ReadKeyCode();
        // Line 0 shows NoConfirm inverted: "Yes" asks before writing.
        bool& value = custom.SettingsLine == 0 ? working.NoConfirm : working.HexValues;
        const bool yesValue = custom.SettingsLine != 0;
        switch (key) {
        case KeyEnter:
            value = !value;
            break;
        case 'Y':
        case 'y':
            value = yesValue;
            break;
        case 'N':
        case 'n':
            value = !yesValue;
            break;
        default:
            HandlePresetKey(p, key);
            break;
        }
        WriteSwitchValue(working, custom.SettingsLine);
        if (key == KeyUp || key == KeyDown || key == KeyEsc) {
            ShowCursor(false);
            if (key == KeyUp) custom.SettingsLine = custom.SettingsLine == 0 ? LineCount - 1 : 0;
            if (key == KeyDown) custom.SettingsLine = custom.SettingsLine + 1;
            return key != KeyEsc;
        }
    }
}

// Reads one key on a colour line; false after Esc.
bool EditColourLine(Program& p) {
    CustomState& custom = *p.Custom;
    KeyCode key = ReadKeyCode();
    switch (key) {
    case KeyDown:
        custom.SettingsLine = custom.SettingsLine == LineCount - 1 ? 0 : custom.SettingsLine + 1;
        break;
    case KeyUp:
        --custom.SettingsLine;
        break;
    case KeyEnter:
        ColourPicker(p, 15, 32, 0x0E, custom.SettingsLine);
        SettingsPreview(p.Windows, custom.WorkingSettings);
        break;
    case KeyEsc:
        return false;
    default:
        HandlePresetKey(p, key);
        break;
    }
    return true;
}

// The key line on row 25, in the help colours in use when the screen was
// entered.
void ShowCustomizeKeys(const Palette& palette) {
    const std::string& normal = Marker(palette, SlotHelp);
    const std::string& bright = Marker(palette, SlotHelpBright);
    WriteCentered(25, AttrHelp(palette),
                  "[ " + bright + "Esc" + normal + ":Done  " + bright + "F3" + normal +
                      ":Monochrome  " + bright + "F4" + normal + ":Color  " + bright + "F5" +
                      normal + ":Read current settings ]");
}

// "Choose One:": S saves, Q keeps the settings for this run, Esc goes back
// to the lines. Only those keys answer. True when the screen is left.
bool ChooseOne(Program& p) {
    ShowCursor(true);
    OpenWindow(p.Windows, 8, 12, 4, 58, 0x70, FrameDoubleTop, "Choose One:", 0x70, true, true);
    WriteAt(10, 14, 0x70, "<S>ave changes, <Q>uit trying, or <Esc> to go back:");
    PlaceCursor(10, 66);
    KeyCode key = 0;
    do {
        key = ReadKeyCode();
    } while (key != 'S' && key != 's' && key != 'Q' && key != 'q' && key != KeyEsc);
    bool saved = true;
    if (key == 'S' || key == 's') saved = SaveSettingsRecord(p, p.Custom->WorkingSettings);
    CloseWindow(p.Windows);
    if (!saved) {
        // The settings still apply to this run; the user must know that the
        // program file does not hold them.
        MessageBox(p.Windows, " The settings could not be saved; they apply to this run only. ",
                   AttrMain(p.Palette), AttrHeading(p.Palette), 3, 3);
    }
    return key != KeyEsc;
}

// The picker's grid of the 256 attributes: attribute 16 x r + c in the cell
// at (Top + r, Left + c), inside a window whose left and bottom frame lines
// carry arrows that point at the row and the column picked.
struct ColourGrid {
    int Top;
    int Left;
    uint8_t Attribute; // the window's frame and text
};

void DrawColourGrid(WindowStack& windows, const ColourGrid& grid) {
    OpenWindow(windows, grid.Top - 1, grid.Left - 1, 17, 17, grid.Attribute, FrameSingle,
               "Pick a Color", grid.Attribute, false, true);
    WriteAt(grid.Top + 17, grid.Left - 4, grid.Attribute, " CR accepts, ESC aborts ");
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            FillRegion(grid.Top + r, grid.Left + c, 1, 1, static_cast<uint8_t>(16 * r + c), 0xFE);
        }
    }
}

// Moves the arrows on the frame from the row and column they point at to
// row and column.
void PointAt(const ColourGrid& grid, int& markerRow, int& markerColumn, int row, int column) {
    FillRegion(grid.Top + markerRow, grid.Left - 1, 1, 1, grid.Attribute, 0xB3);
    FillRegion(grid.Top + 16, grid.Left + markerColumn, 1, 1, grid.Attribute, 0xC4);
    FillRegion(grid.Top + row, grid.Left - 1, 1, 1, grid.Attribute, 0x1A);
    FillRegion(grid.Top + 16, grid.Left + column, 1, 1, grid.Attribute, 0x18);
    markerRow = row;
    markerColumn = column;
}

enum class PickKey { Move, Accept, Abort };

// An arrow key moves the pick by one cell, as far as the grid's edge; Enter
// and B accept it, Esc aborts it; other keys do nothing.
PickKey TakePickKey(KeyCode key, int& row, int& column) {
    switch (key) {
    case KeyUp:
        if (row > 0) --row;
        return PickKey::Move;
    case KeyDown:
        if (row < 15) ++row;
        return PickKey::Move;
    case KeyRight:
        if (column < 15) ++column;
        return PickKey::Move;
    case KeyLeft:
        if (column > 0) --column;
        return PickKey::Move;
    case KeyEnter:
    case 'B':
    case 'b':
        return PickKey::Accept;
    case KeyEsc:
        return PickKey::Abort;
    default:
        return PickKey::Move;
    }
}

// The labels of the two switches, and the key line.
void DrawSwitchLabels(const Palette& palette) {
    FillRegion(5, 5, 2, 70, 0x00, ' ');
    WriteAt(4, 5, PlainAttr, "Confirm Writes / Exit?");
    WriteAt(5, 5, PlainAttr, "Display Values in Hex?");
    ShowCustomizeKeys(palette);
}

// One pass over the lines, every one starting again from the settings in
// use; true when "Choose One:" leaves the screen.
bool EditSettings(Program& p) {
    Settings& working = p.Custom->WorkingSettings;
    ReadSettingsRecord(p, working);
    DrawColourLabels(working);
    WriteSwitchValues(working);
    SettingsPreview(p.Windows, working);
    EditSettingLines(p);
    return ChooseOne(p);
}

// The working settings become the program's settings.
void TakeWorkingSettings(Program& p) {
    const Settings& working = p.Custom->WorkingSettings;
    for (int k = 0; k < ColourSlotCount; ++k)
        p.Settings.Colours[k] = working.Colours[k];
    p.Settings.NoConfirm = working.NoConfirm;
    p.Settings.HexValues = working.HexValues;
}

} // namespace

void Customize(Program& p) {
    CustomState& custom = *p.Custom;
    custom.SettingsLine = 0;
    custom.InCustomization = true;
    const int windowsBefore = OpenWindowCount(p.Windows);
    OpenWindow(p.Windows, 1, 1, 24, 79, 0x0E, FrameDoubleTop,
               "Customization for Vantor " + std::string(ShownVersion), 0x0F, false, false);
    switch (FindProgramFile(custom)) {
    case ProgramFileSearch::Found:
        break;
    case ProgramFileSearch::Escaped:
        CloseWindow(p.Windows);
        custom.InCustomization = false;
        return;
    }
    DrawSwitchLabels(p.Palette);
    // An end asked from outside reads as Esc, which goes back to the lines
    // from "Choose One:": the screen is left then too.
    bool left = false;
    while (!left && !EndRequested())
        left = EditSettings(p);

    // Both callers come here with no window open (start-up for /I, the
    // read-mode loop for Ctrl-Z), so this closes every window left open and
    // brings back the screen from before the customisation.
    while (OpenWindowCount(p.Windows) > windowsBefore)
        CloseWindow(p.Windows);
    ShowCursor(false);
    TakeWorkingSettings(p);
    custom.InCustomization = false;
}

void EditSettingLines(Program& p) {
    CustomState& custom = *p.Custom;
    custom.SettingsLine = 0;
    custom.PointerLine = 0;
    for (;;) {
        MovePointer(custom);
        bool going = custom.SettingsLine <= 1 ? EditSwitchLine(p) : EditColourLine(p);
        if (!going) {
            ErasePointer(custom);
            return;
        }
    }
}

void ColourPicker(Program& p, int top, int left, uint8_t attribute, int line) {
    if (top > 5) top = 5;
    const ColourGrid grid{top, left, attribute};
    const int slot = line - 1;
    uint8_t& colour = WorkingColour(p.Custom->WorkingSettings, slot);
    const uint8_t start = colour;
    DrawColourGrid(p.Windows, grid);
    SetCursorShape(CursorBlock);
    ShowCursor(true);
    int row = start / 16, column = start % 16;
    FillRegion(top + row, left + column, 1, 1, start, 0x0F);
    int markerRow = row, markerColumn = column;
    PickKey pick = PickKey::Move;
    while (pick == PickKey::Move) {
        WriteAt(RowOfLine(line), 5, static_cast<uint8_t>(16 * row + column), SlotLabels[slot - 1]);
        PointAt(grid, markerRow, markerColumn, row, column);
        PlaceCursor(top + row, left + column);
        pick = TakePickKey(ReadKeyCode(), row, column);
    }
    const uint8_t picked =
        pick == PickKey::Accept ? static_cast<uint8_t>(16 * row + column) : start;
    colour = picked;
    ShowCursor(false);
    CloseWindow(p.Windows);
    DrawColourLabel(slot, picked);
}

void SettingsPreview(const WindowStack& windows, const Settings& working) {
    auto c = [&](int slot) { return working.Colours[slot - 1]; };
    DrawBox(windows, 3, 42, 11, 36, c(4), FrameDouble, false);
    WriteAt(3, 55, c(3), "[ Vantor ]");
    FillRegion(4, 43, 1, 35, c(2), ' ');
    WriteAt(4, 44, c(1), "Filename");
    WriteAt(4, 56, c(2), "Sector");
    WriteAt(4, 69, c(5), "Wait");
    FillRegion(5, 44, 9, 20, c(3), '0');
    FillRegion(5, 67, 9, 10, c(3), '.');
    for (int column : {46, 50, 54, 58, 62})
        PaintRegion(5, column, 9, 2, c(4));
    for (int column : {68, 70, 72, 74, 76})
        PaintRegion(5, column, 9, 1, c(4));
    WriteAt(5, 67, c(6), "Edited");
    WriteAt(6, 69, c(8), "Found");
    DrawBox(windows, 9, 54, 3, 10, c(9), FrameSingle, true);
    WriteAt(9, 55, c(9), "[ Help ]");
    WriteAt(10, 56, c(10), "Bright");
    WriteAt(8, 71, c(11), "**");
}
