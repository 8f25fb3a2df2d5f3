// The status line on row 2, the key bars on row 25, and the program's
// sounds and message boxes.
#pragma once

#include <cstdint>
#include <string>

// ShownSector, the sector numbers, " Read ", the end indicator and the gauge.
void ShowStatusLine();
void ShowEndIndicator();
// Clears the mode word's place on row 2 (columns 65-75).
void ClearModeArea();
void ShowReadKeys();
void ShowEditKeys();
// A refused key: 1,000 Hz for 10 ms.
void Beep();
// count tones of 975 Hz, 190 ms each.
void Tone(int count);
// The text centred in a small window, the tones, then a wait of seconds
// (a key ends it).
void MessageBox(const std::string& text, uint8_t frameAttribute, uint8_t textAttribute,
                int seconds, int tones);
