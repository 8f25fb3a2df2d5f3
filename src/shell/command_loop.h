// The read-mode command loop, the question before quitting and the exit.
#pragma once

#include <string>

#include "state/program.h"
#include "ui/screen_writer.h"

// Reads keys and runs their commands until one of them ends the program,
// or an end is asked from outside (EndRequested); returns that end.
Outcome CommandLoop(Program& p);
// Runs the command bound to key (Beep for a key without one), first
// removing the found-bytes highlight for the keys that clear it, then
// draws once what the command changed. Returns what the command said: Done,
// or the end of the program.
Outcome RunReadCommand(Program& p, KeyCode key);
// The question before quitting, naming the key that asked for it;
// EndProgram after Y or y, or at once with NoConfirm.
Outcome ConfirmQuit(Program& p, const std::string& interruptKeyName);
// The program's one way out: closes the files, puts the directory, border,
// cursor and console back as they were found, and ends the program with
// the exit status, or with the one that an end asked from outside names
// (128 + the signal's number after a termination signal).
[[noreturn]] void ExitProgram(Program& p, int exitStatus = 0);
