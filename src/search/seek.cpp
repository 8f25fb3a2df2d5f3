// Seek sector and seek offset.
#include "search/seek.h"

#include "display/status_line.h"

void SeekSector() { Beep(); }
void SeekOffset() { Beep(); }
void ShowFound(int, int) {}
void ResetSeekState() {}
