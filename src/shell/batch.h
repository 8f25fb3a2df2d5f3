// A run of the program without the screen: --find, --find-hex, --dump and
// --struct on the target named on the command line, opened for reading
// only.
#pragma once

#include "shell/command_line.h"

// The whole batch run that the command line asks for; its exit status: 0 found (or dumped, or
// decoded), 1 nothing found, 2 trouble (a target that cannot be opened or read, a bad entry, a
// place past the end, output refused), 128 + the signal when a termination signal stopped it.
int RunBatch(const CommandLine& line);
