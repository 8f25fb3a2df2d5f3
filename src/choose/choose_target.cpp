// Choosing the target and drawing its read-mode screen.
#include "choose/choose_target.h"

#include <algorithm>

#include "choose/target_prompt.h"
#include "display/main_screen.h"
#include "platform/pc/pc.h"
#include "target/open_target.h"
#include "target/sector_access.h"
#include "target/target_journal.h"
#include "ui/dialogs.h"
#include "ui/screen_writer.h"

namespace {

void ShowOpenMessage(Program& p, const char* text) {
    MessageBox(p.Windows, text, AttrMain(p.Palette), AttrHeading(p.Palette), 3, 3);
}

// The widest reason that the read-only notice's window holds on the
// screen; a longer one loses its middle.
constexpr size_t ReasonLimit = 72;

// "This is a Read-Only file!", with the line under it that says why when
// the system uses the target ("in use: mounted at /m through /dev/loop3"),
// in the message box's window made one row taller.
void ShowReadOnlyNotice(Program& p, const std::string& reason) {
    const std::string notice = "This is a Read-Only file!";
    if (reason.empty()) {
        ShowOpenMessage(p, notice.c_str());
        return;
    }
    std::string why = ScreenName(reason);
    if (why.size() > ReasonLimit) {
        size_t head = ReasonLimit / 2;
        why = why.substr(0, head) + "~" + why.substr(why.size() - (ReasonLimit - head - 1));
    }
    int width = static_cast<int>(std::max(notice.size(), why.size()));
    OpenWindow(p.Windows, 10, 38 - width / 2, 5, width + 4, AttrMain(p.Palette), FrameDoubleTop, "",
               0, true, true);
    Tone(3);
    WriteAt(12, 40 - static_cast<int>(notice.size()) / 2, AttrHeading(p.Palette), notice);
    WriteAt(13, 40 - static_cast<int>(why.size()) / 2, AttrHeading(p.Palette), why);
    ShowCursor(false);
    WaitSeconds(3);
    ShowCursor(true);
    CloseWindow(p.Windows);
}

// A target named on the command line that cannot be opened ends the
// program before the read-mode screen is drawn: one console line and a
// tone, then the program's exit puts the border and cursor back as they
// were found.
void ShowConsoleError(const std::string& text) {
    ConsoleWriteLine("Vantor Error:  " + text);
    Tone(1);
}

// What the console says of a command-line target that did not open, and
// the message box of a typed one (the prompt comes back with the name that
// failed, for correction; a disk's name is taken away).
struct OpenFailureTexts {
    const char* Console;
    const char* Message;
};

OpenFailureTexts TextsOf(OpenResult result) {
    switch (result) {
    case OpenResult::NoDisk:
        return {"Invalid disk letter or disk read error!", "Invalid disk letter:  try again!"};
    case OpenResult::TooManyOpenFiles:
        return {"Too many open files.", "Too many open files:  try again!"};
    case OpenResult::Directory:
        return {"Is a directory.", "Is a directory:  try again!"};
    default:
        return {"File not found.", "File not found:  try again!"};
    }
}

// A start place past the end of the target is a usage error, found once
// the target is open and before anything is shown: the reason goes to
// standard error and the program ends with exit status 2, never at a place
// it was not asked for. False then.
bool StartPlaceInside(const Target& target, const StartPlaceRequest& start) {
    std::string problem = StartPlaceProblem(target, start);
    if (problem.empty()) return true;
    ConsoleWriteLine("vantor: " + problem);
    return false;
}

} // namespace

Outcome OpenTarget(Program& p) {
    Target& target = p.Target;
    for (;;) {
        p.View.CurrentSector = 0;
        bool fromCommandLine = p.Session.TargetFromCommandLine && !p.Session.ChoosingAnother;
        if (fromCommandLine) {
            // File names keep the case the user typed.
            target.TargetName = p.Session.Parameters[0];
        } else if (Outcome ended = AskTargetName(p); ended.Ends) {
            return ended;
        }
        TargetOpening opening = OpenNamedTarget(p);
        if (opening.Result != OpenResult::Open) {
            OpenFailureTexts texts = TextsOf(opening.Result);
            // Exit status 1: the run failed.
            if (fromCommandLine) {
                ShowConsoleError(texts.Console);
                return Outcome::EndWith(1);
            }
            if (opening.Result == OpenResult::NoDisk) target.TargetName.clear();
            ShowOpenMessage(p, texts.Message);
            continue;
        }
        if (opening.ReadOnlyNotice) ShowReadOnlyNotice(p, opening.InUse);
        if (fromCommandLine && !StartPlaceInside(target, p.Session.StartAt))
            return Outcome::EndWith(2);
        StartTargetJournal(p);
        if (fromCommandLine) ShowBanner(p, 1);
        return Outcome::Done;
    }
}

// The main screen is drawn before the sector is read, so that a read error
// blinks on it; the outcome draws the rest.
Outcome ChooseTarget(Program& p) {
    p.Session.TargetFromCommandLine = TargetFromCommandLineRule(p.Session);
    if (Outcome ended = OpenTarget(p); ended.Ends) return ended;
    DrawMainScreen(p);
    SectorRead read = ReadSector(p.Target, p.View);
    return Outcome::Drawing(RedrawKeyBar | RedrawGridColours | RedrawStatusLine | RedrawGrid,
                            read.ErrorWord);
}

Outcome NewTarget(Program& p) {
    // Once set, no failure to open a target ends the program.
    p.Session.ChoosingAnother = true;
    return ChooseTarget(p);
}
