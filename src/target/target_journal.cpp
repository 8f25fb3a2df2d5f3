// The write journal of the target in use: recording writes and undos, the
// records for Ctrl-U, and listing them.
#include "target/target_journal.h"

#include <algorithm>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/dos_journal_files.h"
#include "target/open_target.h"

// Ties the open target to the journal of its sector writes. StartTargetJournal has to run once the
// target is open: it decides whether journaling is on and identifies the target, and the recording
// and reading functions rely on the JournalState it leaves behind. ReadSectorNow and HoldsBytesOf
// fetch a sector's present bytes and compare them with recorded ones. ListTargetJournal works
// apart from that state: it takes a name, identifies the target itself and closes the file it
// opened.
void StartTargetJournal(Program& p) {
    JournalState& journal = *p.Journal;
    // A container's disk is never written, and its sectors are not the
    // file's: the file's records (of runs that showed its own bytes) are
    // not its.
    journal.On =
        !p.Session.NoJournalRun && !p.Session.ReadOnlyRun && p.Target.ContainerText.empty();
    journal.Identified = false;
    journal.Target = JournalTarget{};
    journal.NotIdentified.clear();
    if (!journal.On) return;
    // The limits already set are handed on when the journal object is replaced for a new target.
    journal.Journal = UserWriteJournal(journal.Journal.Limits);
    const Target& target = p.Target;
    int result = target.TargetIsDisk
                     ? DriveJournalTarget(target.DriveNumber, journal.Target)
                     : FileJournalTarget(target.TargetName, target.TargetFile, journal.Target);
    journal.Identified = result == DosOk;
    if (!journal.Identified) journal.NotIdentified = DosJournalFailure();
}

namespace {

JournalRecording NotRecorded(std::string where, std::string why) {
    return JournalRecording{false, std::move(where), std::move(why)};
}

// The journal's failure to save a record: in its directory.
JournalRecording RecordingOf(const JournalState& journal, const JournalAppend& append) {
    if (append.Durable) return JournalRecording{};
    return NotRecorded(journal.Journal.Directory, append.Failure);
}

} // namespace

JournalRecording JournalSectorWrite(Program& p, int64_t sector, const uint8_t* before,
                                    const uint8_t* after, size_t length) {
    JournalState& journal = *p.Journal;
    // A journal that is off gives the same default result as a durable record, so the caller sees
    // no failure.
    if (!journal.On) return JournalRecording{};
    if (!journal.Identified) return NotRecorded(p.Target.TargetName, journal.NotIdentified);
    // The cast below would turn a negative number into a huge sector number.
    if (sector < 0) return NotRecorded(p.Target.TargetName, "no such sector");
    return RecordingOf(journal, RecordSectorWrite(journal.Journal, journal.Target,
                                                  static_cast<uint64_t>(sector), before, after,
                                                  length, DosWallClockMicroseconds()));
}

// Tests neither On nor Identified, so the record should come from a successful ReadTargetJournal
// of the same target, which tests both.
JournalRecording JournalSectorUndo(Program& p, const JournalRecord& write) {
    JournalState& journal = *p.Journal;
    return RecordingOf(journal, RecordSectorUndo(journal.Journal, journal.Target, write,
                                                 DosWallClockMicroseconds()));
}

int ReadTargetJournal(Program& p, std::vector<JournalRecord>& records) {
    JournalState& journal = *p.Journal;
    if (!journal.On || !journal.Identified) return DosFileNotFound;
    return ReadJournal(journal.Journal, journal.Target, records);
}

bool ReadSectorNow(const Target& target, uint64_t sector, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // A sector past the file's end is a success with no bytes: with LastSector 4, sector 5 leaves
    // bytes empty. The max keeps a negative LastSector from becoming a huge unsigned limit.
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

// Compares only the first written.size() bytes, so a sector that has since grown still matches.
// The size test comes first because std::equal would otherwise read past the end of now.
bool HoldsBytesOf(const std::vector<uint8_t>& now, const std::vector<uint8_t>& written) {
    return now.size() >= written.size() && std::equal(written.begin(), written.end(), now.begin());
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
        // Any other character leaves the general failure in result, which ends as NoTarget.
        if (letter >= 'A' && letter <= 'Z') result = DriveJournalTarget(letter - 'A', target);
        if (result == DosOk) DosOpenFile(target.ImagePath, DosAccess::ReadOnly, file);
    } else if (DosOpenFile(name, DosAccess::ReadOnly, file) == DosOk) {
        result = FileJournalTarget(name, file, target);
    } else {
        // A file that cannot be opened is identified by name, and its records are listed without a
        // sector reader.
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
        // Dividing first keeps the offset sum below from wrapping past UINT64_MAX.
        if (sector > (UINT64_MAX - target.Offset) / SectorSize ||
            DosReadAt(file, target.Offset + sector * SectorSize, bytes.data(), SectorSize, got) !=
                DosOk)
            return false;
        // A read cut short by the end of the file yields only the bytes it got.
        bytes.resize(got);
        return true;
    };
    // The reader uses file by reference, so the file is closed only after the listing.
    result = ListJournal(UserWriteJournal(), target, lines, DosFileIsOpen(file) ? &read : nullptr);
    if (DosFileIsOpen(file)) DosCloseFile(file);
    if (result == DosFileNotFound) return ListingResult::NoRecords;
    return result == DosOk ? ListingResult::Listed : ListingResult::NotReadable;
}
