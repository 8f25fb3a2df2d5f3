// Looking for a byte sequence in sectors: a match lies wholly within one
// sector and within that sector's valid bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int ScanSectorBytes = 512;

// Exact: the bytes as given. AnyCase: a letter matches in either case, the
// ASCII letters and the CP437 letters whose other case CP437 also has.
enum class LetterCase { Exact, AnyCase };

enum class ScanDirection { Forward, Backward };

// The instructions a block scan uses. Best is the widest this processor
// has; the others exist so that tests and benchmarks can compare them.
enum class ScanEngine { Best, Avx2, Sse2, Portable };
bool ScanEngineAvailable(ScanEngine engine);

// The other case of a CP437 letter that has one in CP437; any other byte
// is itself.
uint8_t Cp437OtherCase(uint8_t code);

// A sequence made ready for scanning many sectors: candidates are found by
// two of its bytes that are seldom common (compared 32 or 64 positions at
// once; a third one joins them where candidates come often) and then
// compared whole.
struct ScanPattern {
    std::string Bytes;
    // For each byte of Bytes the other form it matches: its other case
    // when letters match in either case, otherwise the byte itself.
    std::string Other;
    size_t First = 0;  // index of the rarest byte
    size_t Second = 0; // index of the next rarest (equal to First for one byte)
    size_t Third = 0;  // the next after those (equal to Second below three bytes)
};

ScanPattern PrepareScanPattern(const std::string& bytes, LetterCase letterCase = LetterCase::Exact);

// What a block scan did, for benchmarks and tests: candidates (positions
// that passed the filter), and the 4 KiB stripes scanned with two filter
// bytes and with three.
struct ScanTally {
    uint64_t Candidates = 0;
    uint64_t StripesOnTwo = 0;
    uint64_t StripesOnThree = 0;
};

// The index of the first (Forward) or the last (Backward) of count
// consecutive sectors (512 bytes each, all valid except the last, which has
// lastValid valid bytes) that holds the pattern, or -1 when none does.
int64_t SectorHolding(const uint8_t* data, size_t count, int lastValid, const ScanPattern& pattern,
                      ScanDirection direction, ScanEngine engine = ScanEngine::Best,
                      ScanTally* tally = nullptr);

inline int64_t FirstSectorHolding(const uint8_t* data, size_t count, int lastValid,
                                  const ScanPattern& pattern) {
    return SectorHolding(data, count, lastValid, pattern, ScanDirection::Forward);
}
inline int64_t LastSectorHolding(const uint8_t* data, size_t count, int lastValid,
                                 const ScanPattern& pattern) {
    return SectorHolding(data, count, lastValid, pattern, ScanDirection::Backward);
}

// True when the pattern's bytes (in either of their forms) stand at at.
inline bool MatchesAt(const uint8_t* at, const ScanPattern& pattern) {
    for (size_t k = 0; k < pattern.Bytes.size(); ++k) {
        if (at[k] != static_cast<uint8_t>(pattern.Bytes[k]) &&
            at[k] != static_cast<uint8_t>(pattern.Other[k]))
            return false;
    }
    return true;
}

// The start offsets of every match in one sector with valid bytes, in
// order, overlapping ones included; calls found(offset) for each and
// returns how many there were.
template <typename Found>
int ForEachMatch(const uint8_t* sector, int valid, const ScanPattern& pattern, Found found) {
    int length = static_cast<int>(pattern.Bytes.size());
    if (length == 0) return 0;
    int matches = 0;
    for (int i = 0; i + length <= valid; ++i) {
        if (!MatchesAt(sector + i, pattern)) continue;
        ++matches;
        found(i);
    }
    return matches;
}
