// The target prompt: a one-line entry under the banner for a file name or
// a drive letter and colon. Enter on an empty field opens the directory
// browser; Esc ends the program.
#include "target/target_prompt.h"

#include <string>

#include "shell/command_loop.h"
#include "shell/program_state.h"
#include "target/directory_browser.h"
#include "target/open_target.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

constexpr int FieldRow = 9;
constexpr int FieldColumn = 40;
constexpr int FieldWidth = 35;

// Shows the prompt and edits name in its field; false after Esc.
bool EditTargetName(std::string& name) {
    ShowBanner(0);
    DrawBox(State.Windows, 7, 4, 4, 72, AttrDialog(), FrameDoubleTop, true);
    WriteMarked(FieldRow, 6, AttrDialog(),
                "Enter file/disk (" + Marker(SlotFilename) + "Esc" + Marker(SlotDialog) + ":exit " +
                    Marker(SlotFilename) + "CR" + Marker(SlotDialog) + ":dir):");
    KeyCode exitKey = 0;
    LineEditorWithHelp(State.Windows, EditingKeysColoursOf(State.Palette), FieldRow, FieldColumn,
                       FieldWidth, AttrFilename(), name, exitKey, {FieldKind::Path});
    return exitKey != KeyEsc;
}

} // namespace

void AskTargetName() {
    do {
        // Esc ends the program, also after F5: there is no way back to the
        // previous target.
        if (!EditTargetName(State.Target.TargetName)) ExitProgram();
        if (State.Target.TargetName.empty()) BrowseForTarget(State.Target.TargetName);
    } while (State.Target.TargetName.empty());
}
