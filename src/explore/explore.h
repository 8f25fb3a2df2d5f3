// The read-mode commands that explore what the target holds: where the
// sector shown lies and which files own it (Ctrl-W), the layout of
// partitions and gaps (Ctrl-L), going to a file (Ctrl-G) and from sector
// to sector of it across its fragments (Ctrl-PgDn, Ctrl-PgUp). None of
// them writes.
#pragma once

#include "state/program.h"

// Ctrl-W: the window "Sector N", closed by any key.
Outcome ShowWhereIs(Program& p);
// Ctrl-L: the regions in sector order; Enter goes to the chosen one's
// first sector as F4 would, Esc closes.
Outcome ShowLayoutWindow(Program& p);
// Ctrl-G: a path or "#N" of the file system of the sector shown (or of the
// only one); Enter goes to the sector of the file's first byte, and the
// file is followed from then on.
Outcome GoToFile(Program& p);
// Ctrl-PgDn and Ctrl-PgUp: the next (previous) sector of the file
// followed; a beep at its last (first) sector and when none is followed.
Outcome GoNextSectorOfFile(Program& p);
Outcome GoPreviousSectorOfFile(Program& p);
// Another target is chosen: its layout and the file followed are
// forgotten.
void ForgetExplored(Program& p);
