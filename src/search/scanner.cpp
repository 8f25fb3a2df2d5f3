// The sector scanner.
#include "search/scanner.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTOR_SCAN_X86 1
#endif

namespace {

// How common a byte is in disk images and files, roughly: zero fill and
// FFh erased space first, then spaces, text and digits; control codes and
// bytes above 7Fh are the rarest. Only the order matters.
int Commonness(uint8_t b) {
    // All 26 letters stand here, so the strchr calls below find their letter and never give null.
    static const char Letters[] = "etaoinshrdlcumwfgypbvkjxqz";
    if (b == 0x00) return 1000;
    if (b == 0xFF) return 900;
    if (b == ' ') return 800;
    if (b >= 'a' && b <= 'z') {
        // Letters rank by place: 'e' gets 700 and 'z' 675, still above the 600 of a digit.
        // Capitals run the same way from 550 down to 525, so the classes never overlap.
        const char* place = std::strchr(Letters, b);
        return 700 - static_cast<int>(place - Letters);
    }
    if (b >= '0' && b <= '9') return 600;
    if (b >= 'A' && b <= 'Z') {
        const char* place = std::strchr(Letters, b - 'A' + 'a');
        return 550 - static_cast<int>(place - Letters);
    }
    if (b == '\n' || b == '\r' || b == '\t') return 500;
    if (b > ' ' && b < 0x7F) return 400;
    if (b < ' ') return 200;
    return 100;
}

// The next candidate start p from `from` to `last` (inclusive) at which the
// two chosen bytes stand in their places, or SIZE_MAX.
size_t NextCandidateScalar(const uint8_t* data, size_t from, size_t last, const ScanPattern& p) {
    const uint8_t first = static_cast<uint8_t>(p.Bytes[p.First]);
    const uint8_t second = static_cast<uint8_t>(p.Bytes[p.Second]);
    // Here last is itself a valid start. The caller guarantees that the whole pattern fits after
    // it, which keeps both indexed reads inside the data.
    for (size_t i = from; i <= last; ++i) {
        if (data[i + p.First] == first && data[i + p.Second] == second) return i;
    }
    return SIZE_MAX;
}

#ifdef VANTOR_SCAN_X86

// The target attribute permits AVX2 instructions in this function alone. It may only be called
// once HasAvx2 has been tested, since a processor without them would fault.
__attribute__((target("avx2"))) size_t NextCandidateAvx2(const uint8_t* data, size_t from,
                                                         size_t last, const ScanPattern& p) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(p.Bytes[p.First]));
    const __m256i second = _mm256_set1_epi8(static_cast<char>(p.Bytes[p.Second]));
    // With each pointer moved on by its byte's index, position i in both blocks belongs to the
    // same candidate start i.
    const uint8_t* a = data + p.First;
    const uint8_t* b = data + p.Second;
    size_t i = from;
    // Two blocks of 32 a round: the loads of the second overlap the compare
    // of the first.
    for (; i + 63 <= last; i += 64) {
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
        __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(a0, first), _mm256_cmpeq_epi8(b0, second));
        __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(a1, first), _mm256_cmpeq_epi8(b1, second));
        // One test rejects all 64 starts when neither half has a match; continue still performs
        // the i += 64.
        if (_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1))) continue;
        uint32_t mask0 = static_cast<uint32_t>(_mm256_movemask_epi8(m0));
        // The lowest set bit is the earliest start. The count of trailing zeros is undefined for
        // 0, hence the test before it.
        if (mask0 != 0) return i + static_cast<size_t>(__builtin_ctz(mask0));
        uint32_t mask1 = static_cast<uint32_t>(_mm256_movemask_epi8(m1));
        // The first half was empty and the two together were not, so mask1 has a bit set. With i =
        // 64 and bit 5 lowest, the result is 64 + 32 + 5 = 101.
        return i + 32 + static_cast<size_t>(__builtin_ctz(mask1));
    }
    // Fewer than 64 starts remain, so this runs at most once and leaves up to 31 for the scalar
    // loop.
    for (; i + 31 <= last; i += 32) {
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(a0, first), _mm256_cmpeq_epi8(b0, second));
        uint32_t mask0 = static_cast<uint32_t>(_mm256_movemask_epi8(m0));
        if (mask0 != 0) return i + static_cast<size_t>(__builtin_ctz(mask0));
    }
    // The blocks can end exactly at last: from 0 with last 63, one round leaves i at 64 and
    // nothing to test.
    if (i > last) return SIZE_MAX;
    return NextCandidateScalar(data, i, last, p);
}

// The same search with 16 starts a round; up to 15 are left to the scalar loop.
size_t NextCandidateSse2(const uint8_t* data, size_t from, size_t last, const ScanPattern& p) {
    const __m128i first = _mm_set1_epi8(static_cast<char>(p.Bytes[p.First]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(p.Bytes[p.Second]));
    const uint8_t* a = data + p.First;
    const uint8_t* b = data + p.Second;
    size_t i = from;
    for (; i + 15 <= last; i += 16) {
        __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        int mask =
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a0, first), _mm_cmpeq_epi8(b0, second)));
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    if (i > last) return SIZE_MAX;
    return NextCandidateScalar(data, i, last, p);
}

// Asked once at start-up, so that each search only reads a flag.
const bool HasAvx2 = __builtin_cpu_supports("avx2");

#endif

// Needs a pattern that is not empty and from <= last; otherwise the length given to memchr would
// wrap around. FirstSectorHolding ensures both.
size_t NextCandidate(const uint8_t* data, size_t from, size_t last, const ScanPattern& p) {
    if (p.Bytes.size() == 1) {
        const void* hit =
            std::memchr(data + from, static_cast<uint8_t>(p.Bytes[0]), last - from + 1);
        return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : SIZE_MAX;
    }
#ifdef VANTOR_SCAN_X86
    if (HasAvx2) return NextCandidateAvx2(data, from, last, p);
    return NextCandidateSse2(data, from, last, p);
#else
    return NextCandidateScalar(data, from, last, p);
#endif
}

} // namespace

// Picks the two least common bytes, so that few candidates need the full compare. For "ease" the
// ranks are 700, 698, 694 and 700, which gives First = 2 and Second = 1. On a tie the earlier
// index stays.
ScanPattern PrepareScanPattern(const std::string& bytes) {
    ScanPattern p;
    p.Bytes = bytes;
    if (bytes.size() < 2) return p;
    size_t rarest = 0;
    for (size_t i = 1; i < bytes.size(); ++i) {
        if (Commonness(static_cast<uint8_t>(bytes[i])) <
            Commonness(static_cast<uint8_t>(bytes[rarest])))
            rarest = i;
    }
    // Starting from an index other than rarest keeps the two places different even when all bytes
    // are equal: three zero bytes give 0 and 1.
    size_t other = rarest == 0 ? 1 : 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == rarest) continue;
        if (Commonness(static_cast<uint8_t>(bytes[i])) <
            Commonness(static_cast<uint8_t>(bytes[other])))
            other = i;
    }
    p.First = rarest;
    p.Second = other;
    return p;
}

// Searches the run as one flat buffer and then rejects candidates that leave their sector. The
// result is an index within the run, not a byte offset; ScanSector goes through the sector again
// to mark the matches.
int64_t FirstSectorHolding(const uint8_t* data, size_t count, int lastValid,
                           const ScanPattern& pattern) {
    const size_t length = pattern.Bytes.size();
    // These tests also keep total - length below from wrapping around.
    if (length == 0 || length > ScanSectorBytes || count == 0) return -1;
    const size_t total = count * ScanSectorBytes;
    const size_t last = total - length; // the last start that fits the run
    size_t from = 0;
    while (from <= last) {
        size_t p = NextCandidate(data, from, last, pattern);
        if (p == SIZE_MAX) return -1;
        size_t sector = p / ScanSectorBytes;
        size_t offset = p % ScanSectorBytes;
        size_t valid = sector + 1 == count ? static_cast<size_t>(lastValid) : ScanSectorBytes;
        // A match may not cross into the next sector. With 4 bytes at p = 510 the end would be
        // 514, past 512, so the search resumes at 512. In a last sector with 100 valid bytes,
        // offset 98 ends the search.
        if (offset + length > valid) {
            // Every later start in this sector runs past its valid bytes too.
            if (sector + 1 == count) return -1;
            from = (sector + 1) * ScanSectorBytes;
            continue;
        }
        if (std::memcmp(data + p, pattern.Bytes.data(), length) == 0)
            return static_cast<int64_t>(sector);
        // One step only, not the pattern's length: a true match can begin inside a failed
        // candidate.
        from = p + 1;
    }
    return -1;
}
