// Shared between the platform layer's own files only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void SetVideoModeByte(uint8_t mode);
// A fresh screen (spaces in 07h), cursor, key buffer and console for a
// back end that starts, in the given video mode.
void ResetPcState(uint8_t videoMode);
bool HeadlessActive();
// The console lines not yet written to standard error.
const std::string& ConsoleText();
void ConsoleTextClear();
// Closes every file the DOS layer has open (the end of a run).
void DosCloseAll();
// Termination signals: installed by the terminal back end.
void InstallTerminationSignals();
bool TerminationPending();
// A text from outside (a terminal type, an argument) made safe for standard
// error: control bytes, DEL, C1 controls and bytes that are no UTF-8
// character as \xNN, a backslash as two; everything else as it is.
std::string EscapeControlBytes(std::string_view text);
