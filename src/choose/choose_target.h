// Choosing the target: the name from the command line or from the target
// prompt, the opening (target/open_target.h) with the notices it calls
// for, and the read-mode screen of the target chosen.
#pragma once

#include "state/program.h"

// Opens the target named on the command line, or asks for one, and draws
// the main screen; the outcome draws the rest of the read-mode screen.
// The end of the program, with nothing drawn, when the user left the
// target prompt with Esc (exit status 0), when the target named on the
// command line cannot be opened (1, its console line written) and when the
// start place lies past its end (2).
Outcome ChooseTarget(Program& p);
// F5: another target, chosen as at start (the caller has closed the
// recovery file); the end of the program after Esc at the prompt.
Outcome NewTarget(Program& p);
// Opens a target (asking for its name when it does not come from the
// command line) until one is open; the ends as for ChooseTarget.
Outcome OpenTarget(Program& p);
