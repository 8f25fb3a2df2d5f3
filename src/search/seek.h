// Seeking a sector by number or the sector that holds a byte offset.
#pragma once

#include <string>

// F4 and Shift-F4.
void SeekSector();
void SeekOffset();
// Paints in AttrFound the grid cells of a run of bytes that starts at
// position (0 to 511) and is bytes long (the run ends within the sector).
void ShowFound(int position, int bytes);
void ResetSeekState();
