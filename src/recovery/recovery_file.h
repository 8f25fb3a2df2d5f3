// The recovery file (the "save file" of the messages): sectors of the target
// copied into a file of 512-byte records, with no header and nothing between
// the records. F1 opens or closes it, F2 writes the sector on the screen,
// Shift-F2 a range of sectors.
#pragma once

#include <cstdint>
#include <string>

// F1: offers to close an open recovery file; otherwise asks for one until a
// file is open or the user presses Esc. Ends by drawing the indicator.
void ToggleRecoveryFile();
// F2: writes SectorBuffer as the next record (opening a file first when
// none is open, without writing).
void WriteSectorToRecovery();
// Shift-F2: asks for a first and a last sector and copies them, in
// ascending order, as the next records.
void SaveRange();
// A question in a small "Yes or No" window: true for Y or y.
bool AskYesNo(const std::string& question);

// The [S] on row 2, column 76 while a recovery file is open; three spaces
// otherwise.
void ShowRecoveryIndicator();

// Closes the recovery file when one is open (another target, the exit) and
// clears RecoveryOpen.
void CloseRecoveryFile();
// Start values: no file open, no name typed yet.
void ResetRecoveryState();

// The name last typed for the recovery file, as typed.
const std::string& RecoveryName();
// The number of the record last written (-1 before the first one of a new
// or overwritten file).
int64_t RecoveryRecord();
