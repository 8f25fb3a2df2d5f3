// The plain forms of the search that the tests hold the scanner and the
// folded scan to: every match found by comparing byte after byte, and one
// sector of the literal scan marked as the search marks it.
#pragma once

#include <cstdint>
#include <string>

#include "display/main_screen.h"
#include "search/scanner.h"
#include "search/search.h"
#include "state/program.h"

// The start offsets of every exact match of pattern in one sector with
// valid bytes, in order, overlapping ones included; calls found(offset)
// for each and returns how many there were.
template <typename Found>
int ForEachMatch(const uint8_t* sector, int valid, const std::string& pattern, Found found) {
    int length = static_cast<int>(pattern.size());
    if (length == 0) return 0;
    int matches = 0;
    for (int i = 0; i + length <= valid; ++i) {
        if (pattern.compare(0, std::string::npos, reinterpret_cast<const char*>(sector + i),
                            static_cast<size_t>(length)) != 0)
            continue;
        ++matches;
        found(i);
    }
    return matches;
}

// Whether the sector in SectorBuffer (sector CurrentSector - 1) holds the
// search's pattern; when it does, the scanning window is closed, that
// sector is shown and every occurrence marked, its bytes as the sector
// holds them, as the search does.
inline bool ScanSector(Program& p) {
    SearchState& search = *p.Search;
    SectorView& view = p.View;
    const ScanPattern pattern = PrepareScanPattern(search.SearchPattern, search.PatternCase);
    const size_t length = pattern.Bytes.size();
    bool found = false;
    for (int i = 0; length > 0 && i + static_cast<int>(length) <= view.SectorLength; ++i) {
        if (!MatchesAt(view.SectorBuffer + i, pattern)) continue;
        if (!found) {
            CloseWindow(p.Windows);
            view.CurrentSector -= 1;
            DrawReadScreen(p, Outcome::Drawing(RedrawGrid));
            found = true;
        }
        view.FoundPos = i;
        view.FoundShown = true;
        ShowFound(view, p.Palette, i,
                  std::string(reinterpret_cast<const char*>(view.SectorBuffer + i), length));
    }
    if (found) search.Found = true;
    return found;
}
