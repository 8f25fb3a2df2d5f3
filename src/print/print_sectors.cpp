// Printing sectors.
#include "print/print_sectors.h"

#include "display/status_line.h"

void PrintSectors() { Beep(); }
