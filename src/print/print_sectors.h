// Printing sectors on LPT1: each sector as a block of 22 lines of 24 bytes,
// in hexadecimal and as characters, with "Sector" and the sector's number
// written downwards beside it. Lines end with CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "state/program.h"

// The lines of a printed block, and the end that each line is sent with.
inline constexpr int PrintedBlockLines = 22;
inline constexpr char PrintLineEnd[] = "\r\n";

// The printed block of a sector whose first length bytes are valid (the
// rest blank): its 22 lines, each with its line end, numbered sector (in
// plain decimal). In the whole target's layout (that of Ctrl-P F) three
// lines of a space follow, and after an odd sector a line of a form feed.
std::string PrintedBlock(const uint8_t* bytes, int length, int64_t sector, bool pageLayout);

// Ctrl-P: the current sector or every sector of the target.
Outcome PrintSectors(Program& p);
// Prints the block of the sector in SectorBuffer (numbered ShownSector) in
// one write. True when the printer took all 22 lines; a refused line does
// not stop the block.
bool PrintSector(const SectorView& view);
// The "Problem!" window; waits for a key.
void PrinterError(Program& p);
