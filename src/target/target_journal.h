// The write journal of the target in use: every write to the target is
// recorded before it is made, so that Ctrl-U can undo it, in this run or a
// later one; and the listing of a target's recorded writes (--journal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/program.h"
#include "target/write_journal.h"

struct JournalState {
    // The user's journals. Their limits stay from one target to the next
    // (tests set small ones).
    WriteJournal Journal;
    // Writes are recorded and Ctrl-U reads the journal: false in a
    // --no-journal run, and in a --read-only run, which never touches it.
    bool On = false;
    // Target is the identity of the target in use. Without it no record
    // can be saved, and nothing can be undone; NotIdentified says why.
    bool Identified = false;
    JournalTarget Target;
    std::string NotIdentified;
};

// After a target has been opened: its journal, in the state directory that
// the environment names now.
void StartTargetJournal(Program& p);

enum class JournalEntry {
    Recorded,      // the record has reached the disk, or the journal is off: write
    WithoutRecord, // none could be saved and the user answered Y: write, but
                   // check the sector again first, the question took its time
    Refused,       // none could be saved and the user said no: write nothing
};
// Records a write of length bytes to sector (before: the bytes the target
// holds there now; after: the bytes that replace them) before it is made.
// When no record can be saved it asks "No undo record could be saved.
// Write anyway?", with the reason between: the journal directory (its end,
// when long) and the system's words, or the target when it cannot be
// identified.
JournalEntry JournalSectorWrite(Program& p, int64_t sector, const uint8_t* before,
                                const uint8_t* after, size_t length);

// Ctrl-U: undoes the newest write to the target that is not undone yet,
// after the question "UNDO the write to sector N of <target> made <date
// time>?". The sector's bytes before that write are written back (recorded
// as an undo) only while the sector still holds the bytes that write put
// there; the sector is shown then. When it holds other bytes, a message
// says so and the sector, when it is the one shown, is read again and
// shown as it is. With nothing left to undo it beeps.
Outcome UndoLastWrite(Program& p);

enum class ListingResult {
    Listed,      // lines holds the target's writes, newest first
    NoRecords,   // the target has no journal, or nothing in it
    NoTarget,    // the name is no file, block device or drive letter there is
    NotReadable, // the journal is there but cannot be read
};
// The lines of `vantor --journal name`: the target is identified, and read
// to mark the records whose bytes never reached it, without anything being
// opened for writing.
ListingResult ListTargetJournal(const std::string& name, std::vector<std::string>& lines);
