// Start-up: the settings, the saved screen state, the colour slots and the
// program state, then either the customisation screen alone or the target
// and the read-mode command loop.
#include "shell/start_up.h"

#include "choose/choose_target.h"
#include "custom/custom_state.h"
#include "custom/customize.h"
#include "custom/settings_block.h"
#include "display/main_screen.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_images.h"
#include "platform/pc/pc.h"
#include "search/seek.h"
#include "shell/command_line.h"
#include "shell/command_loop.h"
#include "target/target_journal.h"

namespace {

std::string Parameter(const CommandLine& line, size_t index) {
    return index < line.Parameters.size() ? line.Parameters[index] : std::string();
}

} // namespace

void InitState(Program& p, const CommandLine& line) {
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
    p.Session.Parameters = line.Parameters;
    p.Session.Param1 = UpperCase(Parameter(line, 0));
    p.Session.Param2 = UpperCase(Parameter(line, 1));
    p.Session.ReadOnlyRun = line.ReadOnly;
    p.Session.NoJournalRun = line.NoJournal;
    p.Session.StartAt = line.Options;
    DosSetDriveAccess(line.ReadOnly ? DosAccess::ReadOnly : DosAccess::ReadWrite);
    DosSetImageRecognition(!line.Raw);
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
    const StartPlaceRequest& start = p.Session.StartAt;
    auto place = static_cast<int64_t>(start.First);
    if (start.Start == StartPlace::Sector) DrawReadScreen(p, SeekSectorFromCommandLine(p, place));
    if (start.Start == StartPlace::Offset) DrawReadScreen(p, SeekOffsetFromCommandLine(p, place));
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
    Outcome chosen = ChooseTarget(p);
    if (chosen.Ends) return chosen;
    DrawReadScreen(p, chosen);
    GoToStartPlace(p);
    SetCursorShape(CursorBlock);
    ShowCursor(false);
    return CommandLoop(p);
}

} // namespace

void StartUp(Program& p, const CommandLine& line) {
    ToolkitInit(p.Windows);
    DosPrinterInit();
    SetBuiltInSettings(p.Settings);
    p.Session.SavedBorder = static_cast<uint8_t>(ReadColourSelect() & 0xC0);
    p.Session.SavedCursorShape = GetCursorShape();
    p.Session.SavedTextAttribute = ConsoleTextAttribute();
    SetColours(p.Palette, p.Settings, true);
    InitState(p, line);
    ExitProgram(p, RunProgram(p).ExitStatus);
}

int ListRecordedWrites(const std::string& target) {
    // A listing writes nothing. The records are of a file's own bytes: a
    // container's file has only those of runs that showed its own bytes.
    DosSetDriveAccess(DosAccess::ReadOnly);
    DosSetImageRecognition(false);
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
