// Writing the edited sector back to the target, after its confirmation and
// its record in the write journal, and the questions and messages of a
// write that the undo shares.
#pragma once

#include <cstdint>

#include "state/program.h"
#include "target/target_journal.h"

// Writes SectorBuffer back after the confirmation; sets SectorWritten when
// it was written (and flushed to the device). asRead holds the 512 bytes of
// the sector as they were read before they were changed: when the target
// no longer holds them (another program has written the sector), nothing
// is written and a message says so. Before the write the journal records
// it; when it cannot, the user is asked. A read-only target, a sector that
// cannot be read again, a failed or short write and a failed flush are
// reported and leave SectorWritten as it was.
void WriteCurrentSector(Program& p, const uint8_t* asRead);
// Asked when the journal could not save the record of a write (or of an
// undo): "No undo record could be saved. Write anyway?", with the reason
// between: the journal directory (its end, when long) and the system's
// words, or the target when it cannot be identified. True for Y: the user
// may write all the same, without a way back.
bool AskWriteWithoutRecord(Program& p, const JournalRecording& recording);
// "This is a Read-Only file!": a write refused.
void ShowReadOnlyRefusal(Program& p);
