// Searching the target for hexadecimal bytes or a text.
#pragma once

#include <cstdint>
#include <string>

enum class SearchKind { None, Hex, Text };

// Kept for the whole run (the pattern and the start entry are in Seek).
struct SearchState {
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
};
extern SearchState Search;

// F6, F8 and Shift-F8.
void FindHex();
void FindText();
void RepeatSearch();
void ResetSearchState();

// One scan from CurrentSector up to the last sector, stopped by a key.
void ScanTarget();
// Whether the sector in SectorBuffer (sector CurrentSector - 1) holds the
// pattern; marks every occurrence when it does.
bool ScanSector();
// Ends every search that scanned: the message box when nothing was found.
void ReportSearch();
