// The read-mode command loop, the question before quitting and the exit.
#pragma once

#include <string>

#include "state/program.h"
#include "ui/screen_writer.h"

// Reads keys and runs their commands until QuitRequested.
void CommandLoop(Program& p);
// Runs the command bound to key (Beep for a key without one), first
// removing the found-bytes highlight for the keys that clear it, and ends
// the program when the command says so. Returns what the command said:
// Done, or Quit after a confirmed quit.
Outcome RunReadCommand(Program& p, KeyCode key);
// The question before quitting, naming the key that asked for it; Quit
// (and QuitRequested) after Y or y, or at once with NoConfirm.
Outcome ConfirmQuit(Program& p, const std::string& interruptKeyName);
// Closes the files, puts the directory, border, cursor and console back as
// they were found, and ends the program with the exit status: 0 after
// quitting, 128 + the signal's number after a termination signal.
[[noreturn]] void ExitProgram(Program& p, int exitCode = 0);
