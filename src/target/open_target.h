// Choosing and opening the target: a file or a disk.
#pragma once

#include <string>

#include "platform/dos.h"

// Opens the target named on the command line, or asks for one, and draws
// the read-mode screen.
void ChooseTarget();
// F5: another target, chosen as at start.
void NewTarget();
// Opens a target (asking for its name when it does not come from the
// command line) until one is open; a command-line target that cannot be
// opened ends the program.
void OpenTarget();
// The banner screen, then a wait of seconds (a key ends it; 0: none).
void ShowBanner(int seconds);
// A name is a disk when it is a letter (either case) or another character
// followed by a colon, nothing more.
bool IsDiskName(const std::string& name);
