// The customisation screen and the colour picker.
#include "custom/customize.h"

#include <string>

#include "custom/program_file.h"
#include "display/status_line.h"
#include "shell/program_state.h"
#include "ui/screen_writer.h"

namespace {

// The current setting line: 0 and 1 are the switches, 2 to 12 the colour
// slots 1 to 11. Line n stands on row n + 4.
int SettingsLine = 0;
int PointerLine = 0; // where the pointer was last drawn
constexpr int LineCount = 13;
constexpr int ValueColumn = 33;
constexpr uint8_t PlainAttr = 0x0F; // switch labels, values and the pointer

const char* const SlotLabels[ColourSlotCount] = {
    "Filename Display",         "Sector # / Dialog Boxes",  "Heading / Odd Bytes",
    "Even Bytes / Main Window", "Mode \"Wait\" Message",    "Bytes Changed in Edit mode",
    "Border Color (CGA)",       "Bytes Found by Search",    "Help Windows Border/Normal",
    "Help Windows Bright Text", "Cursor in Edit mode (**)",
};

const uint8_t ColorPreset[ColourSlotCount] = {0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D,
                                              0x01, 0x1A, 0x4E, 0x4F, 0x4F};
const uint8_t MonochromePreset[ColourSlotCount] = {0x0F, 0x07, 0x07, 0x0F, 0x07, 0x70,
                                                   0x00, 0x8F, 0x07, 0x0F, 0x70};

int RowOfLine(int line) {
    return line + 4;
}

uint8_t& WorkingColour(int slot) {
    return WorkingSettings.Colours[slot - 1];
}

void DrawColourLabel(int slot, uint8_t attribute) {
    WriteAt(RowOfLine(slot + 1), 5, attribute, SlotLabels[slot - 1]);
}

void DrawColourLabels() {
    for (int slot = 1; slot <= ColourSlotCount; ++slot)
        DrawColourLabel(slot, WorkingColour(slot));
}

// "Yes" when writes and quitting are confirmed, or numbers are in hex.
void WriteSwitchValue(int line) {
    bool yes = line == 0 ? !WorkingSettings.NoConfirm : WorkingSettings.HexValues;
    WriteAt(RowOfLine(line), ValueColumn, PlainAttr, yes ? "Yes" : "No ");
}

void WriteSwitchValues() {
    WriteSwitchValue(0);
    WriteSwitchValue(1);
}

void MovePointer() {
    WriteAt(RowOfLine(PointerLine), 2, PlainAttr, "  ");
    WriteAt(RowOfLine(SettingsLine), 2, PlainAttr, "\xCD\x10");
    PointerLine = SettingsLine;
}

void ErasePointer() {
    WriteAt(RowOfLine(PointerLine), 2, PlainAttr, "  ");
}

void LoadColours(const uint8_t* colours) {
    for (int k = 0; k < ColourSlotCount; ++k)
        WorkingSettings.Colours[k] = colours[k];
}

// F3, F4 and F5, on every line: the presets change only the colours, the
// stored settings the switches as well. False for any other key.
bool HandlePresetKey(KeyCode key) {
    switch (key) {
    case KeyF3:
        LoadColours(MonochromePreset);
        break;
    case KeyF4:
        LoadColours(ColorPreset);
        break;
    case KeyF5:
        // Without a record read whole there is nothing stored to show.
        if (!ReadStoredSettings(WorkingSettings)) Beep();
        WriteSwitchValues();
        break;
    default:
        return false;
    }
    SettingsPreview();
    DrawColourLabels();
    return true;
}

// Reads keys on a switch line until Up, Down or Esc; false after Esc.
bool EditSwitchLine() {
    const int row = RowOfLine(SettingsLine);
    ShowCursor(true);
    for (;;) {
        PlaceCursor(row, ValueColumn);
        KeyCode key = ReadKeyCode();
        // Line 0 shows NoConfirm inverted: "Yes" asks before writing.
        bool& value = SettingsLine == 0 ? WorkingSettings.NoConfirm : WorkingSettings.HexValues;
        const bool yesValue = SettingsLine != 0;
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
            HandlePresetKey(key);
            break;
        }
        WriteSwitchValue(SettingsLine);
        if (key == KeyUp || key == KeyDown || key == KeyEsc) {
            ShowCursor(false);
            if (key == KeyUp) SettingsLine = SettingsLine == 0 ? LineCount - 1 : 0;
            if (key == KeyDown) SettingsLine = SettingsLine + 1;
            return key != KeyEsc;
        }
    }
}

// Reads one key on a colour line; false after Esc.
bool EditColourLine() {
    KeyCode key = ReadKeyCode();
    switch (key) {
    case KeyDown:
        SettingsLine = SettingsLine == LineCount - 1 ? 0 : SettingsLine + 1;
        break;
    case KeyUp:
        --SettingsLine;
        break;
    case KeyEnter:
        ColorPicker(15, 32, 0x0E, SettingsLine);
        SettingsPreview();
        break;
    case KeyEsc:
        return false;
    default:
        HandlePresetKey(key);
        break;
    }
    return true;
}

// The key line on row 25, in the help colours in use when the screen was
// entered.
void ShowCustomizeKeys() {
    const std::string& normal = Marker(SlotHelp);
    const std::string& bright = Marker(SlotHelpBright);
    WriteCentered(25, AttrHelp(),
                  "[ " + bright + "Esc" + normal + ":Done  " + bright + "F3" + normal +
                      ":Monochrome  " + bright + "F4" + normal + ":Color  " + bright + "F5" +
                      normal + ":Read current settings ]");
}

// "Choose One:": S saves, Q keeps the settings for this run, Esc goes back
// to the lines. Only those keys answer. True when the screen is left.
bool ChooseOne() {
    ShowCursor(true);
    OpenWindow(State.Windows, 8, 12, 4, 58, 0x70, FrameDoubleTop, "Choose One:", 0x70, true, true);
    WriteAt(10, 14, 0x70, "<S>ave changes, <Q>uit trying, or <Esc> to go back:");
    PlaceCursor(10, 66);
    KeyCode key = 0;
    do {
        key = ReadKeyCode();
    } while (key != 'S' && key != 's' && key != 'Q' && key != 'q' && key != KeyEsc);
    bool saved = true;
    if (key == 'S' || key == 's') saved = SaveSettingsRecord(WorkingSettings);
    CloseWindow(State.Windows);
    if (!saved) {
        // The settings still apply to this run; the user must know that the
        // program file does not hold them.
        MessageBox(State.Windows, " The settings could not be saved; they apply to this run only. ",
                   AttrMain(), AttrHeading(), 3, 3);
    }
    return key != KeyEsc;
}

} // namespace

void Customize() {
    SettingsLine = 0;
    State.Session.InCustomization = true;
    const int windowsBefore = OpenWindowCount(State.Windows);
    OpenWindow(State.Windows, 1, 1, 24, 79, 0x0E, FrameDoubleTop, "Customization for Vantor 6.6",
               0x0F, false, false);
    if (!FindProgramFile()) {
        CloseWindow(State.Windows);
        State.Session.InCustomization = false;
        return;
    }
    FillRegion(5, 5, 2, 70, 0x00, ' ');
    WriteAt(4, 5, PlainAttr, "Confirm Writes / Exit?");
    WriteAt(5, 5, PlainAttr, "Display Values in Hex?");
    ShowCustomizeKeys();

    bool done = false;
    while (!done) {
        // Every pass starts again from the settings in use.
        ReadSettingsRecord(WorkingSettings);
        DrawColourLabels();
        WriteSwitchValues();
        SettingsPreview();
        EditSettingLines();
        done = ChooseOne();
    }

    // Both callers come here with no window open (start-up for /I, the
    // read-mode loop for Ctrl-Z), so this closes every window left open and
    // brings back the screen from before the customisation.
    while (OpenWindowCount(State.Windows) > windowsBefore)
        CloseWindow(State.Windows);
    ShowCursor(false);
    for (int k = 0; k < ColourSlotCount; ++k)
        State.Settings.Colours[k] = WorkingSettings.Colours[k];
    State.Settings.NoConfirm = WorkingSettings.NoConfirm;
    State.Settings.HexValues = WorkingSettings.HexValues;
    State.Session.InCustomization = false;
}

void EditSettingLines() {
    SettingsLine = 0;
    PointerLine = 0;
    for (;;) {
        MovePointer();
        bool going = SettingsLine <= 1 ? EditSwitchLine() : EditColourLine();
        if (!going) {
            ErasePointer();
            return;
        }
    }
}

void ColorPicker(int top, int left, uint8_t attribute, int line) {
    if (top > 5) top = 5;
    const int slot = line - 1;
    OpenWindow(State.Windows, top - 1, left - 1, 17, 17, attribute, FrameSingle, "Pick a Color",
               attribute, false, true);
    WriteAt(top + 17, left - 4, attribute, " CR accepts, ESC aborts ");
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            FillRegion(top + r, left + c, 1, 1, static_cast<uint8_t>(16 * r + c), 0xFE);
        }
    }
    SetCursorShape(CursorBlock);
    ShowCursor(true);
    const uint8_t start = WorkingColour(slot);
    int value = start;
    int r = value / 16, c = value % 16;
    FillRegion(top + r, left + c, 1, 1, start, 0x0F);
    int markerRow = r, markerColumn = c;
    bool picking = true;
    while (picking) {
        WriteAt(line + 4, 5, static_cast<uint8_t>(value), SlotLabels[slot - 1]);
        // The arrows on the left and bottom frame point at the row and column.
        FillRegion(top + markerRow, left - 1, 1, 1, attribute, 0xB3);
        FillRegion(top + 16, left + markerColumn, 1, 1, attribute, 0xC4);
        FillRegion(top + r, left - 1, 1, 1, attribute, 0x1A);
        FillRegion(top + 16, left + c, 1, 1, attribute, 0x18);
        markerRow = r;
        markerColumn = c;
        PlaceCursor(top + r, left + c);
        switch (ReadKeyCode()) {
        case KeyUp:
            if (r > 0) --r, value -= 16;
            break;
        case KeyDown:
            if (r < 15) ++r, value += 16;
            break;
        case KeyRight:
            if (c < 15) ++c, value += 1;
            break;
        case KeyLeft:
            if (c > 0) --c, value -= 1;
            break;
        case KeyEnter:
        case 'B':
        case 'b':
            picking = false;
            break;
        case KeyEsc:
            value = start;
            picking = false;
            break;
        default:
            break;
        }
    }
    WorkingColour(slot) = static_cast<uint8_t>(value);
    ShowCursor(false);
    CloseWindow(State.Windows);
    DrawColourLabel(slot, static_cast<uint8_t>(value));
}

void SettingsPreview() {
    auto c = [](int slot) { return WorkingColour(slot); };
    DrawBox(State.Windows, 3, 42, 11, 36, c(4), FrameDouble, false);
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
    DrawBox(State.Windows, 9, 54, 3, 10, c(9), FrameSingle, true);
    WriteAt(9, 55, c(9), "[ Help ]");
    WriteAt(10, 56, c(10), "Bright");
    WriteAt(8, 71, c(11), "**");
}
