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

// Line (1 to 22) of the printed block of a sector whose first length bytes
// are valid (the rest blank), numbered by digits (its number in plain
// decimal), without its line end.
std::string PrintedLine(const uint8_t* bytes, int length, const std::string& digits, int line);

// Ctrl-P: the current sector or every sector of the target.
Outcome PrintSectors(Program& p);
// Prints the block of the sector in SectorBuffer (numbered ShownSector).
// True when the printer took all 22 lines; a refused line does not stop the
// block.
bool PrintSector(const SectorView& view);
// The "Problem!" window; waits for a key.
void PrinterError(Program& p);
