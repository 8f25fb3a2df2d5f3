// Read-mode help and the display switches: colour or monochrome,
// non-character bytes, the number base and record highlighting.
#include "display/toggles.h"

#include <cstdint>
#include <string>

#include "display/number_forms.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

// Four positions hold any 16-bit number in hexadecimal, but nothing above 9999 in decimal.
constexpr int RecordEntryWidth = 4;

} // namespace

// The whole screen is drawn again in the new colours: a found-byte marking
// does not survive that.
Outcome SwitchColours(Program& p, bool colour) {
    // The palette must change before the return, because the redraw asked for takes its colours
    // from it afterwards.
    SetColours(p.Palette, p.Settings, colour);
    return Outcome::Drawing(RedrawScreen);
}

Outcome ShowReadHelp(Program& p) {
    const Palette& palette = p.Palette;
    OpenWindow(p.Windows, 3, 7, 20, 66, AttrHelp(palette), FrameSingle, "Read Mode Command Keys",
               AttrHelpBright(palette), true, true);
    // b switches the text that follows to the bright help colour, for key names, and n switches
    // back to the plain one.
    const std::string& b = Marker(palette, SlotHelpBright);
    const std::string& n = Marker(palette, SlotHelp);
    struct HelpLine {
        int Row, Column;
        std::string Text;
    };
    // Built on each call, since the texts contain markers taken from the current palette. Rows and
    // columns count from the screen's corner, not the window's.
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
    // The bright attribute is the starting colour, which is why each text can open with a key name
    // and no marker.
    for (const HelpLine& line : lines)
        WriteMarked(line.Row, line.Column, AttrHelpBright(palette), line.Text);
    // The last line stands over the bottom frame line.
    WriteMarked(23, 24, AttrHelp(palette),
                "[" + b + "*" + n + "] " + b + "Press any key to exit Help " + n + "[" + b + "*" +
                    n + "]");
    // The key only closes the window; it is not run as a command.
    ReadKeyCode();
    CloseWindow(p.Windows);
    return Outcome::Done;
}

Outcome ToggleNonAscii(Program& p) {
    // Edit mode reads the same flag when it redraws a character cell, so the choice made here
    // holds there too.
    p.Display.ShowNonAscii = !p.Display.ShowNonAscii;
    return Outcome::Drawing(RedrawGrid);
}

Outcome ToggleHexValues(Program& p) {
    // The grid is left out of the redraw because its bytes are two hexadecimal digits in either
    // base. The setting also decides how the next record length typed is read.
    p.Settings.HexValues = !p.Settings.HexValues;
    return Outcome::Drawing(RedrawStatusLine | RedrawOffsets);
}

Outcome ToggleRecordHighlight(Program& p) {
    const Palette& palette = p.Palette;
    p.Display.HighlightRecords = !p.Display.HighlightRecords;
    // Switching off needs no prompt, and the characters in the grid stay the same, so giving the
    // cells their base colours is enough.
    if (!p.Display.HighlightRecords) return Outcome::Drawing(RedrawGridColours);
    OpenWindow(p.Windows, 10, 20, 4, 40, AttrDialog(palette), FrameDoubleTop, "Highlight Records",
               AttrFilename(palette), true, true);
    WriteAt(12, 22, AttrDialog(palette), "Enter Record Length:");
    // A reference to the kept text, not a copy. It is stored as characters, so "10" entered in
    // decimal is read as 16 once numbers are hexadecimal.
    std::string& entry = p.Toggles->RecordEntry;
    KeyCode exitKey = 0;
    LineEditor(12, 43, RecordEntryWidth, AttrFilename(palette), entry, exitKey);
    // A signed 16-bit length: hexadecimal 8000 to FFFF are negative.
    uint16_t low = static_cast<uint16_t>(
        static_cast<uint64_t>(ParseNumber(entry, p.Settings.HexValues)) & 0xFFFF);
    // 7FFF gives 32767, the longest record; FFFF becomes -1 and is refused by the next test.
    p.Display.RecordLength = static_cast<int16_t>(low);
    // The flag was already switched on above, so a cancelled prompt has to take it back. Empty
    // text reads as 0 and ends the same way, so highlighting never stays on with a length below 1.
    // RecordLength itself is overwritten even after Esc.
    if (exitKey == KeyEsc || p.Display.RecordLength < 1) p.Display.HighlightRecords = false;
    CloseWindow(p.Windows);
    return Outcome::Drawing(RedrawGrid);
}
