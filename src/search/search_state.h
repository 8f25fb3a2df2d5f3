// What the search keeps from one search to the next: the pattern that
// Shift-F8 looks for again and how the last scan ended. Apart from the
// commands, so that the offset seek, which leaves no search to repeat,
// reaches it without the search's commands.
#pragma once

#include <cstdint>
#include <string>

#include "search/scanner.h"

enum class SearchKind { None, Hex, Text };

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

// Leaves no search to repeat (an offset seek).
inline void ForgetSearchPattern(SearchState& search) {
    search.SearchPattern.clear();
}
