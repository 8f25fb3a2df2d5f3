// Read-mode help and toggles.
#include "display/toggles.h"

#include "display/status_line.h"

void SwitchColours(bool) { Beep(); }
void NewTarget() { Beep(); }
void ShowReadHelp() { Beep(); }
void ToggleNonAscii() { Beep(); }
void ToggleHexValues() { Beep(); }
void ToggleRecordHighlight() { Beep(); }
void ResetToggleState() {}
