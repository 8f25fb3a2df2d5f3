// Read-mode help and the display switches: colour or monochrome, another
// target, non-character bytes, the number base and record highlighting.
#include "display/toggles.h"

#include <cstdint>
#include <string>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "shell/program_state.h"
#include "target/open_target.h"
#include "target/sector_access.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

struct ToggleState {
    // The text typed at the last "Enter Record Length:" prompt; the next
    // prompt starts with it.
    std::string RecordEntry;
};

ToggleState Toggles;

constexpr int RecordEntryWidth = 4;

} // namespace

void ResetToggleState() {
    Toggles.RecordEntry.clear();
}

void SwitchColours(bool colour) {
    SetColours(colour);
    DrawMainScreen();
    ShowReadKeys();
    PaintGrid();
    // A found-byte marking does not survive the redraw.
    State.View.FoundShown = false;
    DrawGrid();
    ShowStatusLine();
}

void NewTarget() {
    // Once set, no failure to open a target ends the program.
    State.Session.ChoosingAnother = true;
    ChooseTarget();
    State.View.FoundShown = false;
    ShowReadKeys();
    ReadCurrentSector();
    DrawGrid();
}

void ShowReadHelp() {
    OpenWindow(State.Windows, 3, 7, 20, 66, AttrHelp(), FrameSingle, "Read Mode Command Keys",
               AttrHelpBright(), true, true);
    const std::string& b = Marker(SlotHelpBright);
    const std::string& n = Marker(SlotHelp);
    struct HelpLine {
        int Row, Column;
        std::string Text;
    };
    const HelpLine lines[] = {
        {5, 9,
         "PgUp" + n + ": Read the PREVIOUS sector     " + b + "Home" + n +
             ": Go to the FIRST sector"},
        {6, 9,
         "PgDn" + n + ": Read the NEXT sector          " + b + "End" + n +
             ": Go to the LAST sector"},
        {8, 14, "F1" + n + ": Open/Close Recovery File     " + b + "Ins" + n + ": Color ON"},
        {9, 14, "F2" + n + ": Write Sector to Recovery     " + b + "Del" + n + ": Color OFF"},
        {10, 14, "F3" + n + ": Enter the EDIT mode           " + b + "F4" + n + ": SEEK a sector"},
        {11, 14,
         "F5" + n + ": Select another FILE or DISK   " + b + "F6" + n + ": Find HEX sequence"},
        {12, 14,
         "F7" + n + ": Toggle non-ASCII on/off       " + b + "F8" + n + ": Search for TEXT"},
        {13, 13, "Shift-F2" + n + ": Save a RANGE of sectors to the Recovery File"},
        {14, 13, "Shift-F4" + n + ": Go to sector containing absolute offset"},
        {15, 13, "Shift-F7" + n + ": Toggle numeric values between Hex & ASCII"},
        {16, 13, "Shift-F8" + n + ": Repeat last search from the current sector"},
        {17, 12, "Ctrl-P" + n + ": Print individual sector or entire file/disk"},
        {18, 12, "Ctrl-R" + n + ": Record length for highlight / turn highlight off"},
        {19, 12, "Ctrl-Z" + n + ": Configure colors, confirmation on/off for Vantor"},
        {20, 29, "F9" + n + " or " + b + "Esc" + n + ": QUIT Vantor"},
        {21, 29, "F10" + n + ": Help (this window)"},
    };
    for (const HelpLine& line : lines)
        WriteMarked(line.Row, line.Column, AttrHelpBright(), line.Text);
    // The last line stands over the bottom frame line.
    WriteMarked(23, 24, AttrHelp(),
                "[" + b + "*" + n + "] " + b + "Press any key to exit Help " + n + "[" + b + "*" +
                    n + "]");
    // The key only closes the window; it is not run as a command.
    State.Session.LastKey = ReadKeyCode();
    CloseWindow(State.Windows);
}

void ToggleNonAscii() {
    State.Display.ShowNonAscii = !State.Display.ShowNonAscii;
    DrawGrid();
}

void ToggleHexValues() {
    State.Settings.HexValues = !State.Settings.HexValues;
    ShowStatusLine();
    DrawOffsets();
}

void ToggleRecordHighlight() {
    State.Display.HighlightRecords = !State.Display.HighlightRecords;
    if (!State.Display.HighlightRecords) {
        PaintGrid();
        State.View.FoundShown = false;
        return;
    }
    OpenWindow(State.Windows, 10, 20, 4, 40, AttrDialog(), FrameDoubleTop, "Highlight Records",
               AttrFilename(), true, true);
    WriteAt(12, 22, AttrDialog(), "Enter Record Length:");
    KeyCode exitKey = 0;
    LineEditor(12, 43, RecordEntryWidth, AttrFilename(), Toggles.RecordEntry, exitKey);
    // A signed 16-bit length: hexadecimal 8000 to FFFF are negative.
    uint16_t low =
        static_cast<uint16_t>(static_cast<uint64_t>(ParseNumber(Toggles.RecordEntry)) & 0xFFFF);
    State.Display.RecordLength = static_cast<int16_t>(low);
    if (exitKey == KeyEsc || State.Display.RecordLength < 1) State.Display.HighlightRecords = false;
    CloseWindow(State.Windows);
    DrawGrid();
}
