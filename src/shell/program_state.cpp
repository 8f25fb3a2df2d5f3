// The program state, the built-in settings and the start values.
#include "shell/program_state.h"

#include "custom/custom_state.h"
#include "platform/dos.h"
#include "platform/pc.h"

Program State;

void InitState() {
    State.View.CurrentSector = 0;
    State.Display.RecordLength = 0;
    State.Display.ShowNonAscii = false;
    State.Session.TargetFromCommandLine = false;
    State.Session.ChoosingAnother = false;
    State.Display.HighlightRecords = false;
    State.Target.TargetIsDisk = false;
    State.Target.TargetReadOnly = false;
    State.Session.QuitRequested = false;
    State.Display.RecordParity = false;
    State.View.FoundShown = false;
    State.Session.RecoveryOpen = false;
    State.Custom->InCustomization = false;
    State.Target.TargetName.clear();
    // The state of the other modules starts afresh as well.
    ResetModuleStates();
    State.Session.Param1 = UpperCase(ParamStr(1));
    State.Session.Param2 = UpperCase(ParamStr(2));
    ForgetWindows(State.Windows);
    State.Session.StartDirectory.clear();
    DosGetCurrentDirectory(State.Session.StartDirectory);
    // A monochrome adapter starts in the monochrome attributes as "/B"
    // does: the colour bytes all look alike there, and its user cannot know
    // of "/B". Ins still gives the colour bytes.
    bool monochrome =
        State.Session.Param1 == "/B" || State.Session.Param2 == "/B" || BiosVideoMode() == 7;
    SetColours(!monochrome);
}
