// Start-up: the settings, the saved screen state, the colour slots and the
// program state, then either the customisation screen alone or the target
// and the read-mode command loop.
#include "shell/start_up.h"

#include "custom/custom_state.h"
#include "custom/customize.h"
#include "custom/settings_block.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "search/seek.h"
#include "shell/command_loop.h"
#include "target/open_target.h"
#include "target/target_journal.h"

void InitState(Program& p) {
    p.View.CurrentSector = 0;
    p.Display.RecordLength = 0;
    p.Display.ShowNonAscii = false;
    p.Session.TargetFromCommandLine = false;
    p.Session.ChoosingAnother = false;
    p.Display.HighlightRecords = false;
    p.Target.TargetIsDisk = false;
    p.Target.TargetReadOnly = false;
    p.Display.RecordParity = false;
    p.View.FoundShown = false;
    p.Session.RecoveryOpen = false;
    p.Custom->InCustomization = false;
    p.Target.TargetName.clear();
    p.Session.Param1 = UpperCase(ParamStr(1));
    p.Session.Param2 = UpperCase(ParamStr(2));
    ForgetWindows(p.Windows);
    p.Session.StartDirectory.clear();
    DosGetCurrentDirectory(p.Session.StartDirectory);
    // A monochrome adapter starts in the monochrome attributes as "/B"
    // does: the colour bytes all look alike there, and its user cannot know
    // of "/B". Ins still gives the colour bytes.
    bool monochrome = p.Session.Param1 == "/B" || p.Session.Param2 == "/B" || BiosVideoMode() == 7;
    SetColours(p.Palette, p.Settings, !monochrome);
}

namespace {

// The target opens at the start place as if F4 or Shift-F4 had been given
// it (the place lies inside the target: OpenTarget has seen to that).
void GoToStartPlace(Program& p) {
    const CommandLineOptions& options = CommandLineRequest();
    auto place = static_cast<int64_t>(options.First);
    if (options.Start == StartPlace::Sector) SeekSectorFromCommandLine(p, place);
    if (options.Start == StartPlace::Offset) SeekOffsetFromCommandLine(p, place);
}

// The run after start-up: the customisation screen alone ("/I"), or the
// target and the read-mode command loop. Its outcome is how the program
// ends.
Outcome RunProgram(Program& p) {
    if (p.Session.Param1 == "/I") {
        ForgetWindows(p.Windows);
        Customize(p);
        return Outcome::EndProgram;
    }
    if (Outcome chosen = ChooseTarget(p); chosen.Ends) return chosen;
    GoToStartPlace(p);
    SetCursorShape(CursorBlock);
    ShowCursor(false);
    return CommandLoop(p);
}

} // namespace

void StartUp(Program& p) {
    ToolkitInit(p.Windows);
    DosPrinterInit();
    SetBuiltInSettings(p.Settings);
    p.Session.SavedBorder = static_cast<uint8_t>(ReadColourSelect() & 0xC0);
    p.Session.SavedCursorShape = GetCursorShape();
    p.Session.SavedTextAttribute = ConsoleTextAttribute();
    SetColours(p.Palette, p.Settings, true);
    InitState(p);
    ExitProgram(p, RunProgram(p).ExitStatus);
}

int CheckStartPlaceTarget() {
    const CommandLineOptions& options = CommandLineRequest();
    if (options.Start == StartPlace::None) return -1;
    Session session;
    session.Param1 = UpperCase(ParamStr(1));
    if (session.Param1 != "/I" && TargetFromCommandLineRule(session)) return -1;
    return CommandLineUsageError(options.StartText + ": needs a TARGET");
}

int ListRecordedWrites(const std::string& target) {
    std::vector<std::string> lines;
    switch (ListTargetJournal(target, lines)) {
    case ListingResult::Listed:
        break;
    case ListingResult::NoRecords:
        DosWriteErrorLine("no writes to " + target + " are recorded");
        return 1;
    case ListingResult::NoTarget:
        DosWriteErrorLine(target + (DosIsDirectory(target)
                                        ? ": is a directory"
                                        : ": no such file, block device or drive letter"));
        return 1;
    case ListingResult::NotReadable:
        DosWriteErrorLine("the write journal of " + target + " cannot be read");
        return 1;
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return DosWriteOutput(text) ? 0 : 2;
}
