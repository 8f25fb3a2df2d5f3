// Looking for a byte sequence in sectors: a match lies wholly within one
// sector and within that sector's valid bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int ScanSectorBytes = 512;

// A sequence made ready for scanning many sectors: candidates are found by
// two of its bytes that are seldom common (compared 16 or 32 positions at
// once) and then compared whole.
struct ScanPattern {
    std::string Bytes;
    size_t First = 0;  // index of the rarer of the two bytes
    size_t Second = 0; // index of the other (equal to First for one byte)
};

ScanPattern PrepareScanPattern(const std::string& bytes);

// The start offsets of every match in one sector with valid bytes, in
// order, overlapping ones included; calls found(offset) for each and
// returns how many there were.
template <typename Found>
int ForEachMatch(const uint8_t* sector, int valid, const std::string& pattern, Found found);

// The index of the first of count consecutive sectors (512 bytes each, all
// valid except the last, which has lastValid valid bytes) that holds the
// pattern, or -1 when none does.
int64_t FirstSectorHolding(const uint8_t* data, size_t count, int lastValid,
                           const ScanPattern& pattern);

template <typename Found>
int ForEachMatch(const uint8_t* sector, int valid, const std::string& pattern, Found found) {
    int length = static_cast<int>(pattern.size());
    if (length == 0) return 0;
    int matches = 0;
    for (int i = 0; i + length <= valid; ++i) {
        if (sector[i] != static_cast<uint8_t>(pattern[0])) continue;
        if (pattern.compare(0, std::string::npos, reinterpret_cast<const char*>(sector + i),
                            static_cast<size_t>(length)) != 0)
            continue;
        ++matches;
        found(i);
    }
    return matches;
}
