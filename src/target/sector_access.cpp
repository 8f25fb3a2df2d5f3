// Sector access and navigation.
#include "target/sector_access.h"

uint16_t AbsoluteRead(uint8_t*, int, int, int64_t) { return 1; }
uint16_t AbsoluteWrite(const uint8_t*, int, int, int64_t) { return 1; }
void ReadCurrentSector() {}
void ReadFileSector() {}
void ReadDiskSector() {}
void WriteCurrentSector() {}
void GoFirstSector() {}
void GoLastSector() {}
void GoNextSector() {}
void GoPreviousSector() {}
