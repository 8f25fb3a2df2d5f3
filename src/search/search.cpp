// Search.
#include "search/search.h"

#include "display/status_line.h"

void FindHex() { Beep(); }
void FindText() { Beep(); }
void RepeatSearch() { Beep(); }
void ResetSearchState() {}
