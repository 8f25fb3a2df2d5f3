// The write journal of the target in use: recording writes, undoing them
// with Ctrl-U, and listing them.
#include "target/target_journal.h"

#include <algorithm>
#include <cstdint>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_journal_files.h"
#include "target/open_target.h"
#include "target/sector_access.h"
#include "ui/screen_writer.h"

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

// Asked when the journal could not save the record of a write (or of an
// undo): the user may write all the same, without a way back. Where names
// the journal directory (or the target), shown by its end when it is
// long; why is the reason.
bool AskWriteWithoutRecord(Program& p, const std::string& where, const std::string& why) {
    std::vector<std::string> lines{"No undo record could be saved."};
    if (!where.empty()) lines.push_back(ScreenName(where, QuestionCells));
    for (const std::string& line : QuestionLines(why.empty() ? "unknown reason" : why))
        lines.push_back(line);
    while (lines.size() < 4)
        lines.push_back("");
    lines.push_back("Write anyway?");
    return AskWriteQuestion(p, "Write Journal", lines);
}

// The journal's failure to save a record, asked about.
bool AskWriteWithoutRecord(Program& p, const JournalAppend& append) {
    return AskWriteWithoutRecord(p, p.Journal->Journal.Directory, append.Failure);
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
         ScreenName(p.Target.TargetName, QuestionCells),
         "made " + JournalTimeText(write.Time) + "?"});
}

void ShowUndoMessage(Program& p, const std::string& text) {
    MessageBox(p.Windows, text, AttrMain(p.Palette), AttrHeading(p.Palette), 3, 3);
}

// The sector shown, read again and drawn, the found bytes no longer marked.
void ShowSectorAgain(Program& p) {
    if (p.View.FoundShown) {
        PaintGrid(p.Palette);
        p.View.FoundShown = false;
    }
    ReadCurrentSector(p);
    DrawGrid(p);
}

// The undo is refused: the sector holds other bytes than the write left.
// When it is the sector on the screen, the screen shows it as it is now.
void ShowSectorChangedSince(Program& p, const JournalRecord& write) {
    ShowUndoMessage(p, "Sector " + SectorNumberText(p, static_cast<int64_t>(write.Sector)) +
                           " changed on the target since that write: nothing undone");
    if (p.View.CurrentSector >= 0 && static_cast<uint64_t>(p.View.CurrentSector) == write.Sector)
        ShowSectorAgain(p);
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
    ShowSectorAgain(p);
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
    JournalAppend append =
        RecordSectorUndo(journal.Journal, journal.Target, write, DosWallClockMicroseconds());
    if (!append.Durable && (!AskWriteWithoutRecord(p, append) || !SectorStillHolds(p, write)))
        return;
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
    journal.On = !p.Session.NoJournalRun && !p.Session.ReadOnlyRun;
    journal.Identified = false;
    journal.Target = JournalTarget{};
    journal.NotIdentified.clear();
    if (!journal.On) return;
    journal.Journal = UserWriteJournal(journal.Journal.Limits);
    const Target& target = p.Target;
    int result = target.TargetIsDisk
                     ? DriveJournalTarget(target.DriveNumber, journal.Target)
                     : FileJournalTarget(target.TargetName, target.TargetFile, journal.Target);
    journal.Identified = result == DosOk;
    if (!journal.Identified) journal.NotIdentified = DosJournalFailure();
}

JournalEntry JournalSectorWrite(Program& p, int64_t sector, const uint8_t* before,
                                const uint8_t* after, size_t length) {
    JournalState& journal = *p.Journal;
    if (!journal.On) return JournalEntry::Recorded;
    bool asked = false;
    if (!journal.Identified) {
        asked = AskWriteWithoutRecord(p, p.Target.TargetName, journal.NotIdentified);
    } else if (sector < 0) {
        asked = AskWriteWithoutRecord(p, p.Target.TargetName, "no such sector");
    } else {
        JournalAppend append =
            RecordSectorWrite(journal.Journal, journal.Target, static_cast<uint64_t>(sector),
                              before, after, length, DosWallClockMicroseconds());
        if (append.Durable) return JournalEntry::Recorded;
        asked = AskWriteWithoutRecord(p, append);
    }
    return asked ? JournalEntry::WithoutRecord : JournalEntry::Refused;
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
    // The target is opened for reading where it can be: its sectors tell
    // which records never reached it, and an open device tells its medium
    // best.
    DosFile file;
    if (IsDiskName(name)) {
        char letter = UpperCase(name).front();
        if (letter >= 'A' && letter <= 'Z') result = DriveJournalTarget(letter - 'A', target);
        if (result == DosOk) DosOpenFile(target.ImagePath, DosAccess::ReadOnly, file);
    } else if (DosOpenFile(name, DosAccess::ReadOnly, file) == DosOk) {
        result = FileJournalTarget(name, file, target);
    } else {
        target.Path = name;
        result = DosIdentifyNamedFile(name, target.Storage);
    }
    if (result != DosOk) {
        if (DosFileIsOpen(file)) DosCloseFile(file);
        return ListingResult::NoTarget;
    }
    JournalSectorReader read = [&](uint64_t sector, std::vector<uint8_t>& bytes) {
        bytes.assign(SectorSize, 0);
        size_t got = 0;
        if (sector > (UINT64_MAX - target.Offset) / SectorSize ||
            DosReadAt(file, target.Offset + sector * SectorSize, bytes.data(), SectorSize, got) !=
                DosOk)
            return false;
        bytes.resize(got);
        return true;
    };
    result = ListJournal(UserWriteJournal(), target, lines, DosFileIsOpen(file) ? &read : nullptr);
    if (DosFileIsOpen(file)) DosCloseFile(file);
    if (result == DosFileNotFound) return ListingResult::NoRecords;
    return result == DosOk ? ListingResult::Listed : ListingResult::NotReadable;
}
