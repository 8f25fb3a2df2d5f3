// Start-up: the program's start values and its entry.
#pragma once

#include <string>

#include "state/program.h"

// The start values of the program state, the command line, the start
// directory and the colour slots (monochrome after "/B").
void InitState(Program& p);
// The program's entry after the platform is started: the customisation
// screen alone, or the target and the read-mode command loop. Ends through
// ExitProgram.
void StartUp(Program& p);
// The run of `vantor --journal TARGET`, before the screen is taken: the
// target's recorded writes on standard output, newest first; exit code 0,
// or 1 with a message when none can be listed.
int ListRecordedWrites(const std::string& target);
