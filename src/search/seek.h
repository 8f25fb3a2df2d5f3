// Seeking a sector by number or the sector that holds a byte offset, the
// marking of found bytes, and the entries that seeking and searching share.
#pragma once

#include <cstdint>
#include <string>

// Kept for the whole run; seek and search both read and change them.
struct SeekState {
    // The last entry of the "Sector number to seek: " and "Start at sector:"
    // prompts; each of them starts with it.
    std::string NumberEntry;
    // The bytes of the last search.
    std::string SearchPattern;
    // Offset within the sector of the first byte of the last marked run.
    int FoundPos = 0;
};
extern SeekState Seek;

// F4 and Shift-F4.
void SeekSector();
void SeekOffset();
// Paints in AttrFound the grid cells of the run of the given bytes that
// starts at position (0 to 511); the run ends within the sector. Each
// character cell shows its given byte as it is (no "." for control codes),
// each digit pair the buffer's byte. FoundShown is the caller's to set.
void ShowFound(int position, const std::string& bytes);
void ResetSeekState();
