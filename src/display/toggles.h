// Read-mode help and the display switches.
#pragma once

#include <string>

#include "state/program.h"

// Kept for the whole run.
struct ToggleState {
    // The text typed at the last "Enter Record Length:" prompt; the next
    // prompt starts with it.
    std::string RecordEntry;
};

// Ins/Del, F10, F7, Shift-F7 and Ctrl-R.
Outcome SwitchColours(Program& p, bool colour);
Outcome ShowReadHelp(Program& p);
Outcome ToggleNonAscii(Program& p);
Outcome ToggleHexValues(Program& p);
Outcome ToggleRecordHighlight(Program& p);
