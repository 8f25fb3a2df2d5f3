// Read-mode help and the display switches.
#pragma once

// Ins/Del, F5, F10, F7, Shift-F7 and Ctrl-R.
void SwitchColours(bool colour);
void NewTarget();
void ShowReadHelp();
void ToggleNonAscii();
void ToggleHexValues();
void ToggleRecordHighlight();
void ResetToggleState();
