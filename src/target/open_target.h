// Choosing and opening the target: a file or a disk.
#pragma once

// Opens the target named on the command line, or asks for one, and draws
// the read-mode screen.
void ChooseTarget();
