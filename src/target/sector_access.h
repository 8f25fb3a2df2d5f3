// Reading and writing the current sector of a file or a disk, and moving
// from sector to sector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/program.h"

// Reads CurrentSector into SectorBuffer (setting SectorLength) and redraws
// the status line. True when a key ended the wait of an error word (the
// key is consumed): a scan stops there.
bool ReadCurrentSector(Program& p);
bool ReadFileSector(Program& p);
bool ReadDiskSector(Program& p);
// Writes SectorBuffer back after the confirmation; sets SectorWritten when
// it was written (and flushed to the device). asRead holds the 512 bytes of
// the sector as they were read before they were changed: when the target
// no longer holds them (another program has written the sector), nothing
// is written and a message says so. Before the write the journal records
// it (see target/target_journal.h). A read-only target, a sector that
// cannot be read again, a failed or short write and a failed flush are
// reported and leave SectorWritten as it was.
void WriteCurrentSector(Program& p, const uint8_t* asRead);

// A question before a write, in the window of the write's confirmation:
// the title, up to three lines (rows 12, 14 and 16) or up to five (rows 12
// to 16), each of at most 33 cells, "<Y>es or <N>o:".
// Keys typed before it is drawn are thrown away; Y or y is yes.
bool AskWriteQuestion(Program& p, const std::string& title, const std::vector<std::string>& lines);
// The blinking error word ("Read Error!") on row 2, for three seconds or
// until a key, which is consumed; true when a key ended it.
bool ShowErrorWord(const Palette& palette, const char* word);
// "Write Error!" the same way; the cells under it come back after it.
void ShowWriteError(const Palette& palette);
// "This is a Read-Only file!": a write refused.
void ShowReadOnlyRefusal(Program& p);

// Takes the target file's size as it is now (one size query; a disk keeps
// its size). When it has changed, LastSector and LastSectorFull follow it,
// the status line is drawn again, and the result is true.
bool FollowTargetSize(Program& p);

// Home, End, PgDn and PgUp.
Outcome GoFirstSector(Program& p);
Outcome GoLastSector(Program& p);
Outcome GoNextSector(Program& p);
Outcome GoPreviousSector(Program& p);
