// The sector shown: its number, its bytes and the marking of found bytes.
#pragma once

#include <cstdint>

#include "state/target.h"

// What reading the current sector did: its bytes were read; the file ended
// before them (another program shortened it: its new size is taken and the
// bytes it still holds were read); or they could not be read, and the
// buffer holds zeros.
enum class ReadResult { Read, Short, Failed };
struct SectorRead {
    ReadResult Result = ReadResult::Read;
    // Why it failed, as the screen says it ("Read Error!", "Seek Error!");
    // nullptr unless it failed.
    const char* ErrorWord = nullptr;
};

struct SectorView {
    // Sector numbers are 64-bit: every sector of any file or device can be
    // reached.
    int64_t CurrentSector = 0;
    // The current sector's bytes; the customisation screen also uses them
    // as its work buffer.
    uint8_t SectorBuffer[SectorSize] = {};
    // The number of valid bytes in SectorBuffer: 512 except in a file's
    // partial last sector.
    int SectorLength = 0;
    // The current sector has been written back (edit mode leaves then).
    bool SectorWritten = false;
    // CurrentSector as the status line last showed it.
    int64_t ShownSector = 0;
    // Some grid cells are painted in AttrFound (bytes found by a search, or
    // the byte at a sought offset).
    bool FoundShown = false;
    // Offset within the sector of the first byte of the last marked run.
    int FoundPos = 0;
};
