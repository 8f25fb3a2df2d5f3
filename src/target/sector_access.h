// Reading and writing the current sector of a file or a disk, and moving
// from sector to sector.
#pragma once

#include <cstdint>

// One sector of a disk, read or written: 0 when done, else the error word.
uint16_t AbsoluteRead(uint8_t* data, int drive, int count, int64_t sector);
uint16_t AbsoluteWrite(const uint8_t* data, int drive, int count, int64_t sector);

// Reads CurrentSector into SectorBuffer (setting SectorLength) and redraws
// the status line.
void ReadCurrentSector();
void ReadFileSector();
void ReadDiskSector();
// Writes SectorBuffer back after the confirmation; sets SectorWritten when
// it was written (and flushed to the device).
void WriteCurrentSector();

void GoFirstSector();
void GoLastSector();
void GoNextSector();
void GoPreviousSector();
