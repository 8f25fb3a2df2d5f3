// The value inspector: the bytes from a place in a sector read as integers
// of each width and byte order, floating-point numbers, times, a GUID and
// texts, as rows ready for a window beside the grid.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A row is a name column, a space and a value column. A window of
// InspectorLineWidth + 2 columns (38, with its frame) holds the lines: it
// fits on the half of the 80-column screen away from the cursor, and its
// InspectorLineCount lines with the frame fit the grid's 22 rows.
inline constexpr int InspectorNameWidth = 8;
inline constexpr int InspectorValueWidth = 27;
inline constexpr int InspectorLineWidth = InspectorNameWidth + 1 + InspectorValueWidth;
inline constexpr int InspectorLineCount = 20;

struct InspectorRow {
    std::string Name;  // CP437 cells, at most InspectorNameWidth
    std::string Value; // CP437 cells; "-" when the value runs past the valid bytes
    int Bytes = 0;     // the bytes the value reads from the position (0 for "-")
};

// The values of the bytes from position (counted from the sector's first
// byte) in a sector whose valid bytes are valid. A value wider than the
// value column (the GUID) is given whole: InspectorLines lays it out.
std::vector<InspectorRow> InspectValues(std::span<const uint8_t> valid, int position);

// The rows as lines of exactly InspectorLineWidth cells: the name, a space
// and the value; a value too wide for its column stands on a line of its
// own below its name, at the right.
std::vector<std::string> InspectorLines(const std::vector<InspectorRow>& rows);
