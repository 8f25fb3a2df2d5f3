// Ctrl-U: undoing the newest write to the target, from its write journal.
#pragma once

#include "state/program.h"

// Undoes the newest write to the target that is not undone yet, after the
// question "UNDO the write to sector N of <target> made <date time>?". The
// sector's bytes before that write are written back (recorded as an undo)
// only while the sector still holds the bytes that write put there; the
// sector is shown then. When it holds other bytes, a message says so and
// the sector, when it is the one shown, is read again and shown as it is.
// With nothing left to undo it beeps.
Outcome UndoLastWrite(Program& p);
