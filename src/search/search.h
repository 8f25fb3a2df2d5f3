// Searching the target for hexadecimal bytes or a text.
#pragma once

#include <cstdint>
#include <string>

#include "search/scanner.h"
#include "state/program.h"

enum class SearchKind { None, Hex, Text };

// The most sectors a scan reads at once (256 KiB).
inline constexpr int MaxBlockSectors = 512;

// Kept for the whole run (the start entry is seek's NumberEntry).
struct SearchState {
    // The bytes of the last search: Shift-F8 and Ctrl-F8 look for them
    // again.
    std::string SearchPattern;
    // How the letters of SearchPattern match, set with it: exactly after
    // F6 and F8, in either case after Alt-F8.
    LetterCase PatternCase = LetterCase::Exact;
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

// F6, F8, Alt-F8, Shift-F8 and Ctrl-F8.
Outcome FindHex(Program& p);
Outcome FindText(Program& p);
Outcome FindTextAnyCase(Program& p);
Outcome RepeatSearch(Program& p);
Outcome RepeatSearchBackward(Program& p);
// Leaves no search to repeat (an offset seek).
void ForgetSearchPattern(SearchState& search);

// One scan from CurrentSector up to the last sector (or down to sector 0),
// stopped by a key.
void ScanTarget(Program& p, ScanDirection direction = ScanDirection::Forward);
// Whether the sector in SectorBuffer (sector CurrentSector - 1) holds the
// pattern; marks every occurrence when it does.
bool ScanSector(Program& p);
// Ends every search that scanned: the message box when nothing was found.
void ReportSearch(Program& p);
