// The recovery file.
#include "recovery/recovery_file.h"

#include "display/status_line.h"

void ToggleRecoveryFile() { Beep(); }
void WriteSectorToRecovery() { Beep(); }
void SaveRange() { Beep(); }
bool AskYesNo(const std::string&) { return false; }
void CloseRecoveryFile() {}
void ResetRecoveryState() {}
