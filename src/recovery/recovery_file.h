// The recovery file: copying sectors into a file of 512-byte records.
#pragma once

#include <string>

// F1, F2 and Shift-F2.
void ToggleRecoveryFile();
void WriteSectorToRecovery();
void SaveRange();
bool AskYesNo(const std::string& question);
// Closes the recovery file when one is open (another target, the exit).
void CloseRecoveryFile();
void ResetRecoveryState();
