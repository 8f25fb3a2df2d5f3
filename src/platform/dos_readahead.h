// Hints for reading a target from start to end (a search scan), so that
// the system reads ahead in large pieces.
#pragma once

#include "platform/dos.h"

// The file will be read in order from here on. Only a hint: nothing fails.
void DosAdviseSequential(const DosFile& file);
