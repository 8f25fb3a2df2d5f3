// The write journal of the target in use: every write to the target is
// recorded before it is made, so that Ctrl-U can undo it, in this run or a
// later one; and the listing of a target's recorded writes (--journal).
// Nothing here asks or draws: a record that could not be saved comes back
// with the reason, for the caller to ask about (edit/write_sector.h).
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

// Whether the record of a write (or of an undo) has reached the disk, or
// why none could be saved: where (the journal directory, or the target
// when it cannot be identified) and the system's words.
struct JournalRecording {
    bool Recorded = true; // or the journal is off: the write may go ahead
    std::string Where;
    std::string Why;
};
// Records a write of length bytes to sector (before: the bytes the target
// holds there now; after: the bytes that replace them) before it is made.
JournalRecording JournalSectorWrite(Program& p, int64_t sector, const uint8_t* before,
                                    const uint8_t* after, size_t length);
// Records the undo of write before it is made.
JournalRecording JournalSectorUndo(Program& p, const JournalRecord& write);

// The target's recorded writes for Ctrl-U: DosOk with records (oldest
// first), DosFileNotFound when there is nothing to undo (no journal, or the
// journal off or the target unknown to it), another code when the journal
// cannot be read.
int ReadTargetJournal(Program& p, std::vector<JournalRecord>& records);
// The bytes that sector of the target holds now: its valid bytes, fewer in
// the last sector of a file and none past it. False when it cannot be read.
bool ReadSectorNow(const Target& target, uint64_t sector, std::vector<uint8_t>& bytes);
// The sector holds the bytes that the write put there.
bool HoldsBytesOf(const std::vector<uint8_t>& now, const std::vector<uint8_t>& written);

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
