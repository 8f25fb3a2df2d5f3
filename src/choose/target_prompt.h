// The target prompt under the banner.
#pragma once

#include "state/program.h"

// The banner screen, then a wait of seconds (a key ends it; 0: none).
void ShowBanner(const Program& p, int seconds);
// Asks for a target until TargetName holds a name. EndProgram after Esc:
// the program ends, also after F5, as there is no way back to the previous
// target.
Outcome AskTargetName(Program& p);
