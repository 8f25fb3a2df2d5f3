// The status line on row 2 with the error words that blink there, and the
// key bars on row 25.
#pragma once

#include <cstdint>
#include <string>

#include "state/program.h"

// The status line for sector: its number and the last sector's after
// "Sector: " and " of ", " Read ", the end indicator and the gauge.
void ShowStatusLine(const Program& p, int64_t sector);
// The status line without the mode word and the end indicator: what it
// draws where the grid is drawn after it, which writes those two again.
void ShowSectorNumbersAndGauge(const Program& p, int64_t sector);
// The blinking error word ("Read Error!") on row 2, for three seconds or
// until a key, which is consumed; true when a key ended it. The status line
// drawn next covers it again.
bool ShowErrorWord(const Palette& palette, const char* word);
// "Write Error!" the same way; the cells under it come back after it.
void ShowWriteError(const Palette& palette);

// The sector read as a pass of a scan, a copy or a print shows it, one
// after the other: CurrentSector read (target/sector_access.h), the error
// word of a failure, then the status line, ShownSector taking its number.
// True when a key ended the wait of the error word (the key is consumed):
// a scan stops there.
bool ReadCurrentSector(Program& p);
// Takes the target file's size as it is now (one size query; a disk keeps
// its size). When it has changed, LastSector and LastSectorFull follow it,
// the status line is drawn again, and the result is true.
bool FollowTargetSize(Program& p);
// "(TOF)" on the first sector, "(EOF)" on the last, blanks between.
void ShowEndIndicator(int64_t sector, int64_t lastSector, const Palette& palette);
// Clears the mode word's place on row 2 (columns 65-75).
void ClearModeArea(const Palette& palette);
void ShowReadKeys(const Palette& palette);
void ShowEditKeys(const Palette& palette);

// Where the sector numbers ("Sector: ... of ...") start on row 2 and how
// many columns they take. Both numbers take the width of the last sector's
// number, so the field keeps one width for a whole target: 22 columns from
// column 27 up to sector 65535, more for larger targets, moved left when it
// would reach the mode label.
int SectorNumbersColumn(int64_t lastSector);
int SectorNumbersWidth(int64_t lastSector, bool hexValues);
// The number of filled gauge cells below the top one (0 to 22) for a
// sector of a target whose last sector is last.
int GaugeLevel(int64_t sector, int64_t last);
