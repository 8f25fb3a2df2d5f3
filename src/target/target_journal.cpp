// The write journal of the target in use: recording writes, undoing them
// with Ctrl-U, and listing them.
#include "target/target_journal.h"

#include <algorithm>
#include <cstdint>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "platform/dos.h"
#include "platform/dos_journal_files.h"
#include "target/open_target.h"
#include "target/sector_access.h"

namespace {

// Asked when the journal could not save the record of a write (or of an
// undo): the user may write all the same, without a way back.
bool AskWriteWithoutRecord(Program& p) {
    return AskWriteQuestion(p, "Write Journal",
                            {"No undo record could be saved.", "Write anyway?"});
}

// A sector number as the questions show it: decimal, or hexadecimal while
// numbers are shown in hexadecimal, without the padding of the grid's form.
std::string SectorNumberText(const Program& p, int64_t sector) {
    std::string text = WordText(sector, p.Settings.HexValues);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

bool AskUndo(Program& p, const JournalRecord& write) {
    return AskWriteQuestion(
        p, "UNDO a Write",
        {"UNDO the write to",
         "sector " + SectorNumberText(p, static_cast<int64_t>(write.Sector)) + " of",
         JournalTimeText(write.Time) + "?"});
}

void ShowUndoMessage(Program& p, const std::string& text) {
    MessageBox(p.Windows, text, AttrMain(p.Palette), AttrHeading(p.Palette), 3, 3);
}

void ShowSectorChangedSince(Program& p, const JournalRecord& write) {
    ShowUndoMessage(p, "Sector " + SectorNumberText(p, static_cast<int64_t>(write.Sector)) +
                           " changed on the target since that write: nothing undone");
}

// The bytes that sector of the target holds now: its valid bytes, fewer in
// the last sector of a file and none past it. False when it cannot be read.
bool ReadSectorNow(const Target& target, uint64_t sector, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!target.TargetIsDisk &&
        sector > static_cast<uint64_t>(std::max<int64_t>(target.LastSector, 0)))
        return true;
    if (sector > static_cast<uint64_t>(INT64_MAX)) return false;
    uint8_t buffer[SectorSize] = {};
    int64_t number = static_cast<int64_t>(sector);
    if (!ReadTargetSector(target, number, buffer)) return false;
    bytes.assign(buffer, buffer + ValidLength(target, number));
    return true;
}

// The sector holds the bytes that the write put there.
bool HoldsBytesOf(const std::vector<uint8_t>& now, const std::vector<uint8_t>& written) {
    return now.size() >= written.size() && std::equal(written.begin(), written.end(), now.begin());
}

// The undone sector on the screen, the found bytes no longer marked.
void ShowUndoneSector(Program& p, int64_t sector) {
    p.View.CurrentSector = sector;
    if (p.View.FoundShown) {
        PaintGrid(p.Palette);
        p.View.FoundShown = false;
    }
    ReadCurrentSector(p);
    DrawGrid(p);
}

// After a question: the sector still holds the bytes that the write put
// there (another program may have written it while the question was
// open); otherwise the message says why nothing is undone.
bool SectorStillHolds(Program& p, const JournalRecord& write) {
    FollowTargetSize(p);
    std::vector<uint8_t> now;
    if (!ReadSectorNow(p.Target, write.Sector, now)) {
        ShowErrorWord(p.Palette, "Read Error!");
        ShowStatusLine(p, p.View.CurrentSector);
        return false;
    }
    if (!HoldsBytesOf(now, write.After)) {
        ShowSectorChangedSince(p, write);
        return false;
    }
    return true;
}

// The question answered Y: the write is undone, the undo recorded first.
void UndoWrite(Program& p, const JournalRecord& write) {
    JournalState& journal = *p.Journal;
    if (!SectorStillHolds(p, write)) return;
    bool durable =
        RecordSectorUndo(journal.Journal, journal.Target, write, DosWallClockMicroseconds())
            .Durable;
    if (!durable && (!AskWriteWithoutRecord(p) || !SectorStillHolds(p, write))) return;
    int64_t sector = static_cast<int64_t>(write.Sector);
    if (!WriteTargetBytes(p.Target, sector, write.Before.data(), write.Before.size())) {
        ShowWriteError(p.Palette);
        return;
    }
    ShowUndoneSector(p, sector);
}

} // namespace

void StartTargetJournal(Program& p) {
    JournalState& journal = *p.Journal;
    journal.On = !NoJournalRun() && !ReadOnlyRun();
    journal.Identified = false;
    journal.Target = JournalTarget{};
    if (!journal.On) return;
    journal.Journal = UserWriteJournal(journal.Journal.Limits);
    const Target& target = p.Target;
    int result = target.TargetIsDisk
                     ? DriveJournalTarget(target.DriveNumber, journal.Target)
                     : FileJournalTarget(target.TargetName, target.TargetFile, journal.Target);
    journal.Identified = result == DosOk;
}

JournalEntry JournalSectorWrite(Program& p, int64_t sector, const uint8_t* before,
                                const uint8_t* after, size_t length) {
    JournalState& journal = *p.Journal;
    if (!journal.On) return JournalEntry::Recorded;
    bool durable = journal.Identified && sector >= 0 &&
                   RecordSectorWrite(journal.Journal, journal.Target, static_cast<uint64_t>(sector),
                                     before, after, length, DosWallClockMicroseconds())
                       .Durable;
    if (durable) return JournalEntry::Recorded;
    return AskWriteWithoutRecord(p) ? JournalEntry::WithoutRecord : JournalEntry::Refused;
}

Outcome UndoLastWrite(Program& p) {
    // An undo is a write.
    if (p.Target.TargetReadOnly) {
        ShowReadOnlyRefusal(p);
        return Outcome::Done;
    }
    JournalState& journal = *p.Journal;
    std::vector<JournalRecord> records;
    int result = journal.On && journal.Identified
                     ? ReadJournal(journal.Journal, journal.Target, records)
                     : DosFileNotFound;
    if (result == DosFileNotFound) {
        Beep();
        return Outcome::Done;
    }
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
        Beep();
        break;
    case UndoOutcome::ReadError:
        ShowErrorWord(p.Palette, "Read Error!");
        ShowStatusLine(p, p.View.CurrentSector);
        break;
    case UndoOutcome::Changed:
        ShowSectorChangedSince(p, choice.Write);
        break;
    case UndoOutcome::Undo:
        if (AskUndo(p, choice.Write)) UndoWrite(p, choice.Write);
        break;
    }
    return Outcome::Done;
}

ListingResult ListTargetJournal(const std::string& name, std::vector<std::string>& lines) {
    lines.clear();
    JournalTarget target;
    int result = DosGeneralFailure;
    if (IsDiskName(name)) {
        char letter = UpperCase(name).front();
        if (letter >= 'A' && letter <= 'Z') result = DriveJournalTarget(letter - 'A', target);
    } else {
        target.Path = name;
        result = DosIdentifyNamedFile(name, target.Storage);
    }
    if (result != DosOk) return ListingResult::NoTarget;
    result = ListJournal(UserWriteJournal(), target, lines);
    if (result == DosFileNotFound) return ListingResult::NoRecords;
    return result == DosOk ? ListingResult::Listed : ListingResult::NotReadable;
}
