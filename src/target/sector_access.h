// Reading and writing the current sector of a file or a disk, and moving
// from sector to sector.
#pragma once

#include <cstdint>

#include "state/program.h"

// Reads CurrentSector into SectorBuffer (setting SectorLength) and redraws
// the status line.
void ReadCurrentSector(Program& p);
void ReadFileSector(Program& p);
void ReadDiskSector(Program& p);
// Writes SectorBuffer back after the confirmation; sets SectorWritten when
// it was written (and flushed to the device). asRead holds the 512 bytes of
// the sector as they were read before they were changed: when the target
// no longer holds them (another program has written the sector), nothing
// is written and a message says so. A read-only target, a sector that
// cannot be read again, a failed or short write and a failed flush are
// reported and leave SectorWritten as it was.
void WriteCurrentSector(Program& p, const uint8_t* asRead);

// Takes the target file's size as it is now (one size query; a disk keeps
// its size). When it has changed, LastSector and LastSectorFull follow it,
// the status line is drawn again, and the result is true.
bool FollowTargetSize(Program& p);

// Home, End, PgDn and PgUp.
Outcome GoFirstSector(Program& p);
Outcome GoLastSector(Program& p);
Outcome GoNextSector(Program& p);
Outcome GoPreviousSector(Program& p);
