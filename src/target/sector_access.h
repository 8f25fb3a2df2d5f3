// Reading the current sector of a file or a disk, and moving from sector to
// sector. Nothing here draws: the moves say what the loop draws.
#pragma once

#include <cstdint>

#include "state/program.h"

// Reads view.CurrentSector of the target into SectorBuffer and sets
// SectorLength: what happened, with the error word of a failure (the
// buffer then holds zeros). A file that has become shorter has its new
// size taken.
SectorRead ReadSector(Target& target, SectorView& view);
// CurrentSector := sector, its bytes read: the outcome draws the status
// line and the grid (after the error word of a failed read).
Outcome MoveToSector(Program& p, int64_t sector);

enum class TargetSector { Unchanged, Changed, Unreadable };
// Reads the sector again, into now (512 bytes) and not into the view, and
// compares it with asRead, the bytes an edit started from. All 512 bytes
// count: the zeros past the valid bytes of a file's last sector stand for
// bytes the file did not hold, so a file that has grown into that sector
// has changed it too.
TargetSector CompareWithTarget(const Target& target, int64_t sector, const uint8_t* asRead,
                               uint8_t* now);

// Home, End, PgDn and PgUp.
Outcome GoFirstSector(Program& p);
Outcome GoLastSector(Program& p);
Outcome GoNextSector(Program& p);
Outcome GoPreviousSector(Program& p);
