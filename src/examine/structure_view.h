// The structure view: the sector decoded as the disk structure it holds,
// a row for each field (its offset, name and value, and where a checksum
// or a signature can be checked, whether it holds), in a window over the
// grid. Left and Right read the sector as another kind, Up and Down choose
// a row. In read mode Enter on a field that names a place goes there, as
// F4 would; in edit mode Enter on a numeric field takes a new value into
// the sector being edited, and the GPT header's CRCs that no longer hold
// are offered, each after a question. Nothing here writes to the target.
#pragma once

#include <bitset>

#include "state/program.h"

// Ctrl-T in read mode.
Outcome ShowStructure(Program& p);
// Ctrl-T in edit mode: the view over SectorBuffer as edited so far. The
// values taken go into SectorBuffer alone; changed gets the offsets of the
// bytes put there, for edit mode to draw as changed bytes.
void EditStructure(Program& p, std::bitset<SectorSize>& changed);
