// Shared between the platform layer's own files only.
#pragma once

#include <cstdint>
#include <string>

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
// The terminal has gone away: the program ends as if SIGHUP had come.
void NoteTerminalHangUp();
