// Printing sectors on LPT1: each sector as a block of 22 lines of 24 bytes,
// in hexadecimal and as characters, with "Sector" and the sector's number
// written downwards beside it. Lines end with CR LF.
#pragma once

#include "state/program.h"

// Ctrl-P: the current sector or every sector of the target.
Outcome PrintSectors(Program& p);
// Prints the block of the sector in SectorBuffer (numbered ShownSector).
// True when the printer took all 22 lines; a refused line does not stop the
// block.
bool PrintSector(const SectorView& view);
// The "Problem!" window; waits for a key.
void PrinterError(Program& p);
