// The target prompt: a one-line entry under the banner for a file name or
// a drive letter and colon. Enter on an empty field opens the directory
// browser; Esc ends the program.
#include "choose/target_prompt.h"

#include <string>

#include "choose/directory_browser.h"
#include "platform/pc/pc.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

constexpr int FieldRow = 9;
constexpr int FieldColumn = 40;
constexpr int FieldWidth = 35;

// Shows the prompt and edits name in its field; false after Esc.
bool EditTargetName(Program& p, std::string& name) {
    const Palette& palette = p.Palette;
    ShowBanner(p, 0);
    DrawBox(p.Windows, 7, 4, 4, 72, AttrDialog(palette), FrameDoubleTop, true);
    WriteMarked(FieldRow, 6, AttrDialog(palette),
                "Enter file/disk (" + Marker(palette, SlotFilename) + "Esc" +
                    Marker(palette, SlotDialog) + ":exit " + Marker(palette, SlotFilename) + "CR" +
                    Marker(palette, SlotDialog) + ":dir):");
    KeyCode exitKey = 0;
    LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), FieldRow, FieldColumn, FieldWidth,
                       AttrFilename(palette), name, exitKey, {FieldKind::Path});
    return exitKey != KeyEsc;
}

} // namespace

void ShowBanner(const Program& p, int seconds) {
    const Palette& palette = p.Palette;
    uint8_t textColour = ConsoleTextAttribute() & 0x0F;
    ConsoleSetTextAttribute(static_cast<uint8_t>(textColour | (AttrBorder(palette) & 0x07) << 4));
    ConsoleClearScreen();
    ShowCursor(false);
    DrawBox(p.Windows, 1, 10, 4, 60, AttrFilename(palette), FrameDouble, false);
    WriteMarked(2, 29, AttrFilename(palette),
                "*****  " + Marker(palette, SlotDialog) + "Vantor  " +
                    Marker(palette, SlotFilename) + "*****");
    WriteAt(3, 18, AttrDialog(palette), "Sector viewer and editor  -  the Vantor project");
    WriteAt(4, 23, AttrDialog(palette), "Free software under the MIT licence");
    if (seconds > 0) WaitSeconds(seconds);
}

Outcome AskTargetName(Program& p) {
    std::string& name = p.Target.TargetName;
    do {
        if (!EditTargetName(p, name)) return Outcome::EndProgram;
        if (name.empty()) BrowseForTarget(p, name);
    } while (name.empty());
    return Outcome::Done;
}
