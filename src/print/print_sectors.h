// Printing sectors on LPT1.
#pragma once

// Ctrl-P: the current sector or the whole target.
void PrintSectors();
