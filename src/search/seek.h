// Seeking a sector by number or the sector that holds a byte offset, and the
// marking of found bytes.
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
// Paints in AttrFound the grid cells of the run of the given bytes that
// starts at position (0 to 511); the run ends within the sector. Each
// character cell shows its given byte as it is (no "." for control codes),
// each digit pair the buffer's byte. FoundShown is the caller's to set.
void ShowFound(const SectorView& view, const Palette& palette, int position,
               const std::string& bytes);
