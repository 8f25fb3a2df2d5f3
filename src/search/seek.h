// Seeking a sector by number or the sector that holds a byte offset.
#pragma once

#include <cstdint>
#include <string>

#include "state/program.h"

// Kept for the whole run.
struct SeekState {
    // The last entry of the "Sector number to seek: " prompt, which starts
    // with it. The search's "Start at sector:" prompt shares it: both edit
    // this one entry.
    std::string NumberEntry;
};

// F4 and Shift-F4.
Outcome SeekSector(Program& p);
Outcome SeekOffset(Program& p);
// What F4 and Shift-F4 do once the number is taken: the sector (0 to
// LastSector) read, to be drawn; the sector that holds the offset (in the
// target's sectors) with the byte at the offset to be marked.
Outcome GoToSoughtSector(Program& p, int64_t sector);
Outcome GoToSoughtOffset(Program& p, int64_t offset);
// --sector and --offset: F4 given the sector, Shift-F4 given the offset,
// leaving the state as those would (the entry F4 would keep; after an
// offset no search to repeat and no entry to offer).
Outcome SeekSectorFromCommandLine(Program& p, int64_t sector);
Outcome SeekOffsetFromCommandLine(Program& p, int64_t offset);
