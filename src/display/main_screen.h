// The read-mode screen: frame, title, name line, offsets and the sector grid.
#pragma once

#include <string>

#include "state/program.h"

// Grid geometry: the byte at sector offset i stands on row GridTop + i div
// 24, its two digits from column GridHexColumn + 2 x (i mod 24), and its
// character at column GridCharColumn + i mod 24.
inline constexpr int GridTop = 3;
inline constexpr int GridRows = 22;
inline constexpr int GridBytesPerRow = 24;
inline constexpr int GridHexColumn = 7;
inline constexpr int GridCharColumn = 56;
inline constexpr int GridRowOf(int i) {
    return GridTop + i / GridBytesPerRow;
}
inline constexpr int GridDigitColumnOf(int i) {
    return GridHexColumn + 2 * (i % GridBytesPerRow);
}
inline constexpr int GridCharColumnOf(int i) {
    return GridCharColumn + i % GridBytesPerRow;
}

// The frame, the title, the name line with the recovery indicator, and the
// offsets.
void DrawMainScreen(const Program& p);
void DrawOffsets(bool hexValues, const Palette& palette);
// The [S] on row 2, column 76 while a recovery file is open; three spaces
// otherwise.
void ShowRecoveryIndicator(bool recoveryOpen, const Palette& palette);
// Gives every grid cell its base colour.
void PaintGrid(const Palette& palette);
// Writes every grid position from SectorBuffer, then the end indicator and
// the record highlight, from the record colour RecordParity holds.
void DrawGrid(const Program& p);
// The record colour that is current once the grid of the sector is drawn:
// RecordParity carries over from one drawing to the next.
bool RecordParityAfterGrid(const Program& p);

// What a command left for the read-mode loop to draw (its Outcome), drawn
// once, in the order the screen needs: the error word of a read that
// failed, for its three seconds over the screen as it was; the main
// screen; the key bar; the grid's base colours; the status line; the grid;
// the found byte; the recovery indicator; the offsets; then the beep of a
// refused key. What is shown is kept: ShownSector, RecordParity, and
// FoundShown cleared where the grid took its base colours.
void DrawReadScreen(Program& p, const Outcome& outcome);
// Paints in AttrFound the grid cells of the run of the given bytes that
// starts at position (0 to 511); the run ends within the sector. Each
// character cell shows its given byte as it is (no "." for control codes),
// each digit pair the buffer's byte. FoundShown is the caller's to set.
void ShowFound(const SectorView& view, const Palette& palette, int position,
               const std::string& bytes);
// The target's name as the name line shows it, in PC characters: the whole
// name up to 20 characters; a longer one shortened to what follows its last
// "/", and to its last 20 characters when that is still longer.
std::string ShownName(const std::string& name);
