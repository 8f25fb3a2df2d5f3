// Start-up: the program's start values and its entry.
#pragma once

#include <string>

#include "shell/command_line.h"
#include "state/program.h"

// The start values of the program state, what the command line asks of
// the run (in the Session), the start directory and the colour slots
// (monochrome after "/B").
void InitState(Program& p, const CommandLine& line);
// The program's entry after the platform is started: the customisation
// screen alone, or the target and the read-mode command loop. Never
// returns: it ends the program once, through ExitProgram, with the exit
// status that the run ended with.
[[noreturn]] void StartUp(Program& p, const CommandLine& line);
// The run of `vantor --journal TARGET`, before the screen is taken: the
// target's recorded writes on standard output, newest first; exit code 0,
// 1 with a message when none can be listed, 2 when standard output does
// not take them.
int ListRecordedWrites(const std::string& target);
