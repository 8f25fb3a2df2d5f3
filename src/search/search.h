// Searching the target for hexadecimal bytes or a text.
#pragma once

#include <cstdint>
#include <string>

#include "search/scanner.h"
#include "search/search_state.h"
#include "state/program.h"

// The most sectors a scan reads at once (256 KiB).
inline constexpr int MaxBlockSectors = 512;

// F6, F8, Alt-F8, Shift-F8 and Ctrl-F8.
Outcome FindHex(Program& p);
Outcome FindText(Program& p);
Outcome FindTextAnyCase(Program& p);
Outcome RepeatSearch(Program& p);
Outcome RepeatSearchBackward(Program& p);

// One scan from CurrentSector up to the last sector (or down to sector 0),
// stopped by a key.
void ScanTarget(Program& p, ScanDirection direction = ScanDirection::Forward);
// Ends every search that scanned: when nothing was found, the message box,
// then the sector the search began at, read again for the loop to draw.
Outcome ReportSearch(Program& p);
