// The status line on row 2, the key bars on row 25, and the program's
// sounds and message boxes.
#pragma once

#include <cstdint>
#include <string>

#include "state/program.h"

// The status line for sector: its number and the last sector's after
// "Sector: " and " of ", " Read ", the end indicator and the gauge.
// ShownSector takes the sector's number.
void ShowStatusLine(Program& p, int64_t sector);
// "(TOF)" on the first sector, "(EOF)" on the last, blanks between.
void ShowEndIndicator(int64_t sector, int64_t lastSector, const Palette& palette);
// Clears the mode word's place on row 2 (columns 65-75).
void ClearModeArea(const Palette& palette);
void ShowReadKeys(const Palette& palette);
void ShowEditKeys(const Palette& palette);
// A refused key: 1,000 Hz for 10 ms.
void Beep();
// count tones of 975 Hz, 190 ms each.
void Tone(int count);
// The text centred in a small window, the tones, then a wait of seconds
// (a key ends it).
void MessageBox(WindowStack& windows, const std::string& text, uint8_t frameAttribute,
                uint8_t textAttribute, int seconds, int tones);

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
