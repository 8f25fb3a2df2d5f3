// Undoing the newest write to the target.
#include "edit/undo_write.h"

#include <string>
#include <vector>

#include "display/number_forms.h"
#include "display/status_line.h"
#include "edit/write_sector.h"
#include "layout/layout.h"
#include "target/sector_access.h"
#include "target/target_journal.h"
#include "ui/dialogs.h"

namespace {

// The cells of a line of the undo question.
constexpr size_t QuestionCells = 33;

// A sector number as the questions show it.
std::string SectorNumberText(const Program& p, int64_t sector) {
    return ::SectorNumberText(sector, p.Settings.HexValues);
}

bool AskUndo(Program& p, const JournalRecord& write) {
    return AskWriteQuestion(
        p.Windows, QuestionColoursOf(p.Palette), "UNDO a Write",
        {"UNDO the write to",
         "sector " + SectorNumberText(p, static_cast<int64_t>(write.Sector)) + " of",
         ScreenName(p.Target.TargetName, QuestionCells),
         "made " + JournalTimeText(write.Time) + "?"});
}

void ShowUndoMessage(Program& p, const std::string& text) {
    MessageBox(p.Windows, text, AttrMain(p.Palette), AttrHeading(p.Palette), 3, 3);
}

// The sector shown, read again and drawn, the found bytes no longer marked.
Outcome ShowSectorAgain(Program& p) {
    unsigned colours = p.View.FoundShown ? RedrawGridColours : RedrawNothing;
    SectorRead read = ReadSector(p.Target, p.View);
    return Outcome::Drawing(colours | RedrawStatusLine | RedrawGrid, read.ErrorWord);
}

// The undo is refused: the sector holds other bytes than the write left.
// When it is the sector on the screen, the screen shows it as it is now.
Outcome ShowSectorChangedSince(Program& p, const JournalRecord& write) {
    ShowUndoMessage(p, "Sector " + SectorNumberText(p, static_cast<int64_t>(write.Sector)) +
                           " changed on the target since that write: nothing undone");
    if (p.View.CurrentSector >= 0 && static_cast<uint64_t>(p.View.CurrentSector) == write.Sector)
        return ShowSectorAgain(p);
    return Outcome::Done;
}

// A sector that cannot be read: its error word, the status line again.
Outcome ReadErrorOfUndo() {
    return Outcome::Drawing(RedrawStatusLine, "Read Error!");
}

// After a question: whether the sector still holds the bytes that the
// write put there (another program may have written it while the question
// was open); otherwise stopped says why nothing is undone.
bool SectorStillHolds(Program& p, const JournalRecord& write, Outcome& stopped) {
    FollowTargetSize(p);
    std::vector<uint8_t> now;
    if (!ReadSectorNow(p.Target, write.Sector, now)) {
        stopped = ReadErrorOfUndo();
        return false;
    }
    if (!HoldsBytesOf(now, write.After)) {
        stopped = ShowSectorChangedSince(p, write);
        return false;
    }
    return true;
}

// The question answered Y: the write is undone, the undo recorded first.
Outcome UndoWrite(Program& p, const JournalRecord& write) {
    Outcome stopped;
    if (!SectorStillHolds(p, write, stopped)) return stopped;
    JournalRecording recording = JournalSectorUndo(p, write);
    if (!recording.Recorded) {
        if (!AskWriteWithoutRecord(p, recording)) return Outcome::Done;
        if (!SectorStillHolds(p, write, stopped)) return stopped;
    }
    int64_t sector = static_cast<int64_t>(write.Sector);
    if (!WriteTargetBytes(p.Target, sector, write.Before.data(), write.Before.size())) {
        ShowWriteError(p.Palette);
        return Outcome::Done;
    }
    NoteSectorWritten(*p.Layout, write.Sector);
    // The undone sector on the screen.
    p.View.CurrentSector = sector;
    return ShowSectorAgain(p);
}

} // namespace

Outcome UndoLastWrite(Program& p) {
    // An undo is a write.
    if (p.Target.TargetReadOnly) {
        ShowReadOnlyRefusal(p);
        return Outcome::Done;
    }
    std::vector<JournalRecord> records;
    int result = ReadTargetJournal(p, records);
    if (result == DosFileNotFound) return Outcome::Refusing();
    if (result != DosOk) {
        ShowUndoMessage(p, "The write journal could not be read: nothing undone");
        return Outcome::Done;
    }
    FollowTargetSize(p);
    UndoChoice choice = ChooseUndo(records, [&p](uint64_t sector, std::vector<uint8_t>& bytes) {
        return ReadSectorNow(p.Target, sector, bytes);
    });
    switch (choice.Outcome) {
    case UndoOutcome::Nothing:
        return Outcome::Refusing();
    case UndoOutcome::ReadError:
        return ReadErrorOfUndo();
    case UndoOutcome::Changed:
        return ShowSectorChangedSince(p, choice.Write);
    case UndoOutcome::Undo:
        if (AskUndo(p, choice.Write)) return UndoWrite(p, choice.Write);
        break;
    }
    return Outcome::Done;
}
