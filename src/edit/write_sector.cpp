// Writing the edited sector back.
#include "edit/write_sector.h"

#include <string>
#include <vector>

#include "display/number_forms.h"
#include "display/status_line.h"
#include "layout/layout.h"
#include "target/sector_access.h"
#include "ui/dialogs.h"

namespace {

// The cells a line of a write question may take.
constexpr size_t QuestionCells = 33;

// Words cut into lines of the question, at spaces where they can be: at
// most two lines (the words of a failure are short).
std::vector<std::string> QuestionLines(const std::string& words) {
    std::vector<std::string> lines;
    std::string rest = ScreenName(words);
    while (!rest.empty() && lines.size() < 2) {
        if (rest.size() <= QuestionCells) {
            lines.push_back(rest);
            break;
        }
        size_t cut = rest.rfind(' ', QuestionCells);
        if (cut == std::string::npos || cut == 0) cut = QuestionCells;
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, rest[cut] == ' ' ? cut + 1 : cut);
    }
    return lines;
}

// The yes/no question of a write: the window, one key, Y or y is yes.
bool ConfirmWrite(Program& p) {
    if (p.Settings.NoConfirm) return true;
    return AskWriteQuestion(
        p.Windows, QuestionColoursOf(p.Palette), "WRITE the Sector",
        {"ARE YOU SURE you want to", "make these changes to sector",
         "number " + WordText(p.View.CurrentSector, p.Settings.HexValues) + "?"});
}

void ShowSectorChanged(Program& p) {
    MessageBox(p.Windows, "Sector changed on the target since it was read: nothing written",
               AttrMain(p.Palette), AttrHeading(p.Palette), 3, 3);
}

// Another program may have written the sector since it was read: its bytes
// are not silently put back to what this program read. False (and the
// reason shown) when the target no longer holds asRead; its bytes are left
// in now.
bool TargetStillHoldsAsRead(Program& p, const uint8_t* asRead, uint8_t* now) {
    switch (CompareWithTarget(p.Target, p.View.CurrentSector, asRead, now)) {
    case TargetSector::Unchanged:
        return true;
    case TargetSector::Changed:
        ShowSectorChanged(p);
        return false;
    case TargetSector::Unreadable:
        ShowWriteError(p.Palette);
        return false;
    }
    return false;
}

} // namespace

bool AskWriteWithoutRecord(Program& p, const JournalRecording& recording) {
    std::vector<std::string> lines{"No undo record could be saved."};
    if (!recording.Where.empty()) lines.push_back(ScreenName(recording.Where, QuestionCells));
    for (const std::string& line :
         QuestionLines(recording.Why.empty() ? "unknown reason" : recording.Why))
        lines.push_back(line);
    while (lines.size() < 4)
        lines.push_back("");
    lines.push_back("Write anyway?");
    return AskWriteQuestion(p.Windows, QuestionColoursOf(p.Palette), "Write Journal", lines);
}

void ShowReadOnlyRefusal(Program& p) {
    MessageBox(p.Windows, "This is a Read-Only file!", AttrMain(p.Palette), AttrHeading(p.Palette),
               3, 3);
}

void WriteCurrentSector(Program& p, const uint8_t* asRead) {
    if (p.Target.TargetReadOnly) {
        ShowReadOnlyRefusal(p);
        return;
    }
    // An empty file has no byte to write.
    if (!p.Target.TargetIsDisk && FileSectorLength(p.Target, p.View.CurrentSector) == 0) {
        Beep();
        return;
    }
    if (!ConfirmWrite(p)) return;
    uint8_t now[SectorSize];
    if (!TargetStillHoldsAsRead(p, asRead, now)) return;
    // The journal keeps the bytes the sector holds now, as just read, and
    // those that replace them; when it cannot, the user decides, and the
    // sector is looked at again, as the question took its time.
    size_t length = static_cast<size_t>(ValidLength(p.Target, p.View.CurrentSector));
    JournalRecording recording =
        JournalSectorWrite(p, p.View.CurrentSector, now, p.View.SectorBuffer, length);
    if (!recording.Recorded &&
        (!AskWriteWithoutRecord(p, recording) || !TargetStillHoldsAsRead(p, asRead, now)))
        return;
    if (!WriteTargetSector(p.Target, p.View.CurrentSector, p.View.SectorBuffer)) {
        // Edit mode keeps the changes, so the user can try again.
        ShowWriteError(p.Palette);
        return;
    }
    p.View.SectorWritten = true;
    // What the target holds may have changed with it.
    NoteSectorWritten(*p.Layout, static_cast<uint64_t>(p.View.CurrentSector));
}
