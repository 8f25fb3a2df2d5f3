// Start-up: the settings, the saved screen state, the colour slots and the
// program state, then either the customisation screen alone or the target
// and the read-mode command loop.
#include "custom/customize.h"
#include "custom/settings_block.h"
#include "display/toggles.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "recovery/recovery_file.h"
#include "search/search.h"
#include "search/seek.h"
#include "shell/command_loop.h"
#include "shell/program_state.h"
#include "target/open_target.h"

void ResetModuleStates() {
    *State.Seek = SeekState{};
    *State.Search = SearchState{};
    *State.Toggles = ToggleState{};
    CloseRecoveryFile(State);
    *State.Recovery = RecoveryFileState{};
}

void StartUp() {
    ToolkitInit(State.Windows);
    DosPrinterInit();
    SetBuiltInSettings(State.Settings);
    State.Session.SavedBorder = static_cast<uint8_t>(ReadColourSelect() & 0xC0);
    State.Session.SavedCursorShape = GetCursorShape();
    State.Session.SavedTextAttribute = ConsoleTextAttribute();
    SetColours(true);
    InitState();
    if (State.Session.Param1 == "/I") {
        ForgetWindows(State.Windows);
        Customize(State);
        ExitProgram();
    }
    if (ChooseTarget(State) == Outcome::EndProgram) ExitProgram();
    SetCursorShape(CursorBlock);
    ShowCursor(false);
    while (!State.Session.QuitRequested)
        CommandLoop();
    ExitProgram();
}
