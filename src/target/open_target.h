// Choosing and opening the target: a file or a disk.
#pragma once

#include <string>

#include "state/program.h"

// Opens the target named on the command line, or asks for one, and draws
// the read-mode screen. The end of the program, with nothing drawn, when
// the user left the target prompt with Esc (exit status 0), when the
// target named on the command line cannot be opened (1, its console line
// written) and when the start place lies past its end (2).
Outcome ChooseTarget(Program& p);
// F5: another target, chosen as at start (the caller has closed the
// recovery file); the end of the program after Esc at the prompt.
Outcome NewTarget(Program& p);
// Opens a target (asking for its name when it does not come from the
// command line) until one is open; the ends as for ChooseTarget.
Outcome OpenTarget(Program& p);
// The banner screen, then a wait of seconds (a key ends it; 0: none).
void ShowBanner(const Program& p, int seconds);
// A name is a disk when it is a letter (either case) or another character
// followed by a colon, nothing more.
bool IsDiskName(const std::string& name);

// Why the start place of the command line (--sector N or N-M, --offset N)
// lies past the end of the open target; empty when it lies inside it. An
// offset must name a byte that the target holds. OpenTarget ends the
// program with it (exit status 2) for the target named on the command line,
// before anything is shown.
std::string StartPlaceProblem(const Target& target, const StartPlaceRequest& options);
// Opens the named target for reading only, without a word on the screen (a
// run without the screen): a file or a drive letter, sized as OpenTarget
// sizes it. False, with what went wrong in problem, when it cannot be
// opened.
bool OpenTargetForReading(Target& target, const std::string& name, std::string& problem);
