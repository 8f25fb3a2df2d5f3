// Searching the target for hexadecimal bytes or a text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "state/program.h"

enum class SearchKind { None, Hex, Text };

// The most sectors a scan reads at once (256 KiB), and a buffer for them.
inline constexpr int MaxBlockSectors = 512;
struct alignas(64) ScanBlockBytes {
    uint8_t Bytes[MaxBlockSectors * SectorSize];
};

// Kept for the whole run (the start entry is seek's NumberEntry).
struct SearchState {
    // The bytes of the last search: Shift-F8 looks for them again.
    std::string SearchPattern;
    // After F6 the hexadecimal entry as typed, upper-cased; after F8 the
    // text. Shown after "Searching for " and offered by the next F6.
    std::string SearchEcho;
    // The kind of the last search that got as far as scanning.
    SearchKind LastSearchKind = SearchKind::None;
    // CurrentSector when the search command began: shown again when
    // nothing is found.
    int64_t SearchOrigin = 0;
    // Of the last scan.
    bool Found = false;
    bool Aborted = false;
    // Scratch for the sectors that a scan reads at once, taken by the first
    // scan: it carries nothing from one scan to the next, and is kept so
    // that a scan allocates nothing.
    std::unique_ptr<ScanBlockBytes> Block;
};

// F6, F8 and Shift-F8.
Outcome FindHex(Program& p);
Outcome FindText(Program& p);
Outcome RepeatSearch(Program& p);
// Leaves no search to repeat (an offset seek).
void ForgetSearchPattern(SearchState& search);

// One scan from CurrentSector up to the last sector, stopped by a key.
void ScanTarget(Program& p);
// Whether the sector in SectorBuffer (sector CurrentSector - 1) holds the
// pattern; marks every occurrence when it does.
bool ScanSector(Program& p);
// Ends every search that scanned: the message box when nothing was found.
void ReportSearch(Program& p);
