// The recovery file (the "save file" of the messages): sectors of the target
// copied into a file of 512-byte records, with no header and nothing between
// the records. F1 opens or closes it, F2 writes the sector on the screen,
// Shift-F2 a range of sectors.
#pragma once

#include <cstdint>
#include <string>

#include "state/program.h"

// Kept for the whole run.
struct RecoveryFileState {
    DosFile File;
    // Kept as typed: file names are case-sensitive here.
    std::string Name;
    // The record last written; record n starts at byte 512 x n. 64-bit, so
    // a file of any number of records is written in its right places.
    int64_t Record = -1;
    // Esc at the Append/Overwrite question: the open dialog ends.
    bool DialogEnded = false;
};

// F1: offers to close an open recovery file; otherwise asks for one until a
// file is open or the user presses Esc. The indicator is drawn after it.
Outcome ToggleRecoveryFile(Program& p);
// F2: writes SectorBuffer as the next record (opening a file first when
// none is open, without writing).
Outcome WriteSectorToRecovery(Program& p);
// Shift-F2: asks for a first and a last sector and copies them, in
// ascending order, as the next records.
Outcome SaveRange(Program& p);
// A question in a small "Yes or No" window: true for Y or y.
bool AskYesNo(Program& p, const std::string& question);

// Closes the recovery file when one is open (another target, the exit) and
// clears RecoveryOpen.
void CloseRecoveryFile(Program& p);

// The name last typed for the recovery file, as typed.
const std::string& RecoveryName(const Program& p);
// The number of the record last written (-1 before the first one of a new
// or overwritten file).
int64_t RecoveryRecord(const Program& p);
