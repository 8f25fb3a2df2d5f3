// The sector scanner.
//
// A block of sectors is scanned in stripes of 4 KiB. Each step of a stripe
// tests 64 start positions at once for two of the pattern's bytes (each in
// its one or two forms) and gives a mask of the candidates, which are then
// compared whole in place. Where candidates come often (the rare bytes of
// the pattern are common in the data, as zeros are in a disk image), the
// next stripes test a third byte as well: the one at which the candidates
// of the stripe before most often failed. Every so often a stripe goes
// back to two bytes to see whether the data has changed. The choice only
// decides how many positions are compared whole, never which match: every
// way gives the same result.
#include "search/scanner.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTOR_SCAN_X86 1
#endif

namespace {

// The letters of code page 437 that have their other case in it, besides
// the ASCII letters: lower case, upper case. Every other letter of the
// code page lacks its partner there and matches only itself: 83h a
// circumflex, 85h a grave, 88h-8Dh (e circumflex, e diaeresis, e grave,
// i diaeresis, i circumflex, i grave), 93h o circumflex, 95h-98h (o grave,
// u circumflex, u grave, y diaeresis), A0h-A3h (the acute a, i, o, u), E1h
// sharp s, and the Greek letters of E0h-EFh except sigma and phi, of which
// CP437 has only one case each.
struct CasePair {
    uint8_t Lower;
    uint8_t Upper;
};
constexpr CasePair Cp437CasePairs[] = {
    {0x87, 0x80}, // c cedilla
    {0x81, 0x9A}, // u diaeresis
    {0x82, 0x90}, // e acute
    {0x84, 0x8E}, // a diaeresis
    {0x86, 0x8F}, // a ring
    {0x91, 0x92}, // ae
    {0x94, 0x99}, // o diaeresis
    {0xA4, 0xA5}, // n tilde
    {0xE5, 0xE4}, // sigma
    {0xED, 0xE8}, // phi
};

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

// A byte that matches in two forms is as common as the commoner one.
int CommonnessAt(const ScanPattern& p, size_t k) {
    return std::max(Commonness(static_cast<uint8_t>(p.Bytes[k])),
                    Commonness(static_cast<uint8_t>(p.Other[k])));
}

// The rarest index of the pattern that is not one of the taken ones.
size_t RarestExcept(const ScanPattern& p, size_t takenA, size_t takenB) {
    size_t best = SIZE_MAX;
    for (size_t k = 0; k < p.Bytes.size(); ++k) {
        if (k == takenA || k == takenB) continue;
        if (best == SIZE_MAX || CommonnessAt(p, k) < CommonnessAt(p, best)) best = k;
    }
    return best;
}

constexpr size_t StepPositions = 64;
constexpr size_t StripePositions = 4096;
// More candidates than this in a stripe: the next stripes test three bytes.
constexpr uint64_t BusyStripeCandidates = 8;
// Stripes on three bytes before one on two looks at the data again.
constexpr int StripesBeforeProbe = 16;
// Failures are counted for the pattern's first bytes only.
constexpr size_t MissSlots = 64;

// The bytes a filter tests: at Offset from a start position, Form or
// OtherForm.
struct FilterBytes {
    size_t Offset[3];
    uint8_t Form[3];
    uint8_t OtherForm[3];
};

void SetFilterByte(FilterBytes& f, int slot, const ScanPattern& p, size_t index) {
    f.Offset[slot] = index;
    f.Form[slot] = static_cast<uint8_t>(p.Bytes[index]);
    f.OtherForm[slot] = static_cast<uint8_t>(p.Other[index]);
}

// The whole comparison of a candidate, with the rule that a match lies
// inside one sector's valid bytes. Counts at which byte of the pattern the
// failed candidates failed.
template <bool Vector> class CandidateCheck {
  public:
    CandidateCheck(const uint8_t* data, size_t count, int lastValid, const ScanPattern& p)
        : Data(data), Total(count * ScanSectorBytes), Count(count),
          LastValid(static_cast<size_t>(lastValid)), Length(p.Bytes.size()) {
        std::memcpy(Form, p.Bytes.data(), Length);
        std::memcpy(OtherForm, p.Other.data(), Length);
    }

    bool operator()(size_t i) {
        size_t sector = i / ScanSectorBytes;
        size_t offset = i % ScanSectorBytes;
        size_t valid = sector + 1 == Count ? LastValid : ScanSectorBytes;
        if (offset + Length > valid) return false;
        return Vector ? MatchesInLanes(i) : MatchesByteByByte(i);
    }

    void ClearMisses() { std::fill(std::begin(Misses), std::end(Misses), 0u); }

    // The index of the pattern at which most candidates failed, other than
    // the two the filter has; fallback where none failed.
    size_t MostMissed(size_t first, size_t second, size_t fallback) const {
        size_t best = fallback;
        uint32_t most = 0;
        for (size_t k = 0; k < std::min(Length, MissSlots); ++k) {
            if (k == first || k == second) continue;
            if (Misses[k] > most) {
                most = Misses[k];
                best = k;
            }
        }
        return best;
    }

  private:
    void Missed(size_t index) {
        if (index < MissSlots) ++Misses[index];
    }

    bool MatchesByteByByte(size_t i) {
        const uint8_t* at = Data + i;
        for (size_t k = 0; k < Length; ++k) {
            if (at[k] != Form[k] && at[k] != OtherForm[k]) {
                Missed(k);
                return false;
            }
        }
        return true;
    }

#ifdef VANTOR_SCAN_X86
    // A bit for each of the 16 bytes from at that equals the pattern's
    // byte k + lane in either form.
    uint32_t EqualLanes(const uint8_t* at, size_t k) const {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i form = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Form + k));
        __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(OtherForm + k));
        __m128i equal = _mm_or_si128(_mm_cmpeq_epi8(v, form), _mm_cmpeq_epi8(v, other));
        return static_cast<uint32_t>(_mm_movemask_epi8(equal));
    }

    // False, with the failure counted, when a lane of the 16 bytes at k
    // that the pattern covers (those in keep) differs.
    bool LanesEqual(size_t i, size_t k, uint32_t keep) {
        uint32_t missed = ~EqualLanes(Data + i + k, k) & keep;
        if (missed == 0) return true;
        Missed(k + static_cast<size_t>(__builtin_ctz(missed)));
        return false;
    }

    // Sixteen bytes at a time; a pattern shorter than that is read as a
    // whole lane where the block has room for one. Every read lies inside
    // the candidate's sector or the block.
    bool MatchesInLanes(size_t i) {
        if (Length < 16) {
            if (i + 16 > Total) return MatchesByteByByte(i);
            return LanesEqual(i, 0, (1u << Length) - 1);
        }
        size_t k = 0;
        for (; k + 16 <= Length; k += 16) {
            if (!LanesEqual(i, k, 0xFFFF)) return false;
        }
        if (k == Length) return true;
        return LanesEqual(i, Length - 16, 0xFFFF);
    }
#else
    bool MatchesInLanes(size_t i) {
        return MatchesByteByByte(i);
    }
#endif

    const uint8_t* Data;
    size_t Total;
    size_t Count;
    size_t LastValid;
    size_t Length;
    // The pattern's two forms, with room for a whole lane past the end.
    uint8_t Form[ScanSectorBytes + 16] = {};
    uint8_t OtherForm[ScanSectorBytes + 16] = {};
    uint32_t Misses[MissSlots] = {};
};

// The first candidate of the mask (the last, backwards) that the check
// takes, as a start position, or -1.
template <bool Backward, class Check>
inline int64_t MatchInMask(uint64_t mask, size_t base, Check& check) {
    while (mask != 0) {
        size_t bit;
        if constexpr (Backward) {
            bit = 63 - static_cast<size_t>(__builtin_clzll(mask));
            mask &= ~(uint64_t{1} << bit);
        } else {
            bit = static_cast<size_t>(__builtin_ctzll(mask));
            mask &= mask - 1;
        }
        if (check(base + bit)) return static_cast<int64_t>(base + bit);
    }
    return -1;
}

// Each engine scans the steps of 64 positions from `from` to `to` (both
// multiples of 64) with the N filter bytes, in order or backwards, and
// gives the first match its check takes.

struct PortableEngine {
    static constexpr bool VectorCheck = false;

    template <int N, bool AnyCase> static uint64_t Mask(const uint8_t* at, const FilterBytes& f) {
        uint64_t mask = 0;
        for (size_t j = 0; j < StepPositions; ++j) {
            bool all = true;
            for (int k = 0; k < N && all; ++k) {
                uint8_t b = at[j + f.Offset[k]];
                all = b == f.Form[k] || (AnyCase && b == f.OtherForm[k]);
            }
            if (all) mask |= uint64_t{1} << j;
        }
        return mask;
    }

    template <int N, bool AnyCase, bool Backward, class Check>
    static int64_t Stripe(const uint8_t* data, size_t from, size_t to, const FilterBytes& f,
                          Check& check, uint64_t& candidates) {
        for (size_t n = 0; n < (to - from) / StepPositions; ++n) {
            size_t base = Backward ? to - (n + 1) * StepPositions : from + n * StepPositions;
            uint64_t mask = Mask<N, AnyCase>(data + base, f);
            if (mask == 0) continue;
            candidates += static_cast<uint64_t>(__builtin_popcountll(mask));
            int64_t hit = MatchInMask<Backward>(mask, base, check);
            if (hit >= 0) return hit;
        }
        return -1;
    }
};

#ifdef VANTOR_SCAN_X86

struct Sse2Engine {
    static constexpr bool VectorCheck = true;

    // The lanes of 16 positions from base where the N filter bytes (each
    // read at its own place at[k]) all stand.
    template <int N, bool AnyCase>
    static __m128i Lanes(const uint8_t* const* at, size_t base, const __m128i* form,
                         const __m128i* other) {
        __m128i all = _mm_setzero_si128();
        for (int k = 0; k < N; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[k] + base));
            __m128i equal = _mm_cmpeq_epi8(v, form[k]);
            if constexpr (AnyCase) equal = _mm_or_si128(equal, _mm_cmpeq_epi8(v, other[k]));
            all = k == 0 ? equal : _mm_and_si128(all, equal);
        }
        return all;
    }

    template <int N, bool AnyCase, bool Backward, class Check>
    static int64_t Stripe(const uint8_t* data, size_t from, size_t to, const FilterBytes& f,
                          Check& check, uint64_t& candidates) {
        __m128i form[N], other[N];
        const uint8_t* at[N];
        for (int k = 0; k < N; ++k) {
            form[k] = _mm_set1_epi8(static_cast<char>(f.Form[k]));
            other[k] = _mm_set1_epi8(static_cast<char>(f.OtherForm[k]));
            at[k] = data + f.Offset[k];
        }
        for (size_t n = 0; n < (to - from) / StepPositions; ++n) {
            size_t base = Backward ? to - (n + 1) * StepPositions : from + n * StepPositions;
            __m128i m0 = Lanes<N, AnyCase>(at, base, form, other);
            __m128i m1 = Lanes<N, AnyCase>(at, base + 16, form, other);
            __m128i m2 = Lanes<N, AnyCase>(at, base + 32, form, other);
            __m128i m3 = Lanes<N, AnyCase>(at, base + 48, form, other);
            __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
            if (_mm_movemask_epi8(any) == 0) continue;
            uint64_t mask =
                static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m0))) |
                static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m1))) << 16 |
                static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m2))) << 32 |
                static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m3))) << 48;
            candidates += static_cast<uint64_t>(__builtin_popcountll(mask));
            int64_t hit = MatchInMask<Backward>(mask, base, check);
            if (hit >= 0) return hit;
        }
        return -1;
    }
};

struct Avx2Engine {
    static constexpr bool VectorCheck = true;

    // The lanes of 32 positions from base, as Sse2Engine::Lanes.
    template <int N, bool AnyCase>
    __attribute__((target("avx2"))) static __m256i
    Lanes(const uint8_t* const* at, size_t base, const __m256i* form, const __m256i* other) {
        __m256i all = _mm256_setzero_si256();
        for (int k = 0; k < N; ++k) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at[k] + base));
            __m256i equal = _mm256_cmpeq_epi8(v, form[k]);
            if constexpr (AnyCase) equal = _mm256_or_si256(equal, _mm256_cmpeq_epi8(v, other[k]));
            all = k == 0 ? equal : _mm256_and_si256(all, equal);
        }
        return all;
    }

    template <int N, bool AnyCase, bool Backward, class Check>
    __attribute__((target("avx2"))) static int64_t Stripe(const uint8_t* data, size_t from,
                                                          size_t to, const FilterBytes& f,
                                                          Check& check, uint64_t& candidates) {
        __m256i form[N], other[N];
        const uint8_t* at[N];
        for (int k = 0; k < N; ++k) {
            form[k] = _mm256_set1_epi8(static_cast<char>(f.Form[k]));
            other[k] = _mm256_set1_epi8(static_cast<char>(f.OtherForm[k]));
            at[k] = data + f.Offset[k];
        }
        for (size_t n = 0; n < (to - from) / StepPositions; ++n) {
            size_t base = Backward ? to - (n + 1) * StepPositions : from + n * StepPositions;
            __m256i low = Lanes<N, AnyCase>(at, base, form, other);
            __m256i high = Lanes<N, AnyCase>(at, base + 32, form, other);
            __m256i any = _mm256_or_si256(low, high);
            if (_mm256_testz_si256(any, any)) continue;
            uint64_t mask =
                static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
                static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
            candidates += static_cast<uint64_t>(__builtin_popcountll(mask));
            int64_t hit = MatchInMask<Backward>(mask, base, check);
            if (hit >= 0) return hit;
        }
        return -1;
    }
};

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

#endif

// One block with one engine: the stripes in the scan's order, each on two
// or three filter bytes, and the last positions (fewer than a step) one by
// one.
template <class Engine, bool AnyCase, bool Backward>
int64_t ScanBlock(const uint8_t* data, size_t count, int lastValid, const ScanPattern& p,
                  ScanTally* tally) {
    const size_t length = p.Bytes.size();
    const size_t last = count * ScanSectorBytes - length; // the last start that fits
    const size_t stepsEnd = (last + 1) / StepPositions * StepPositions;
    CandidateCheck<Engine::VectorCheck> check(data, count, lastValid, p);
    FilterBytes f{};
    SetFilterByte(f, 0, p, p.First);
    SetFilterByte(f, 1, p, p.Second);
    SetFilterByte(f, 2, p, p.Third);
    int width = length == 1 ? 1 : 2;
    int stripesLeft = 0;
    ScanTally counted;

    auto scanStripe = [&](size_t from, size_t to) -> int64_t {
        uint64_t candidates = 0;
        int64_t hit;
        if (width == 1) {
            hit =
                Engine::template Stripe<1, AnyCase, Backward>(data, from, to, f, check, candidates);
        } else if (width == 2) {
            hit =
                Engine::template Stripe<2, AnyCase, Backward>(data, from, to, f, check, candidates);
        } else {
            hit =
                Engine::template Stripe<3, AnyCase, Backward>(data, from, to, f, check, candidates);
        }
        counted.Candidates += candidates;
        ++(width == 3 ? counted.StripesOnThree : counted.StripesOnTwo);
        if (width == 2 && length >= 3 && candidates > BusyStripeCandidates) {
            SetFilterByte(f, 2, p, check.MostMissed(p.First, p.Second, p.Third));
            check.ClearMisses();
            width = 3;
            stripesLeft = StripesBeforeProbe;
        } else if (width == 3 && --stripesLeft == 0) {
            // The probe counts afresh where the candidates of two bytes fail.
            check.ClearMisses();
            width = 2;
        }
        return hit;
    };
    auto checkOneByOne = [&](size_t from, size_t to) -> int64_t {
        for (size_t n = 0; n < to - from; ++n) {
            size_t i = Backward ? to - 1 - n : from + n;
            if (check(i)) return static_cast<int64_t>(i);
        }
        return -1;
    };

    int64_t hit = -1;
    if constexpr (Backward) {
        hit = checkOneByOne(stepsEnd, last + 1);
        for (size_t to = stepsEnd; hit < 0 && to > 0;) {
            size_t from = to > StripePositions ? to - StripePositions : 0;
            hit = scanStripe(from, to);
            to = from;
        }
    } else {
        for (size_t from = 0; hit < 0 && from < stepsEnd; from += StripePositions)
            hit = scanStripe(from, std::min(from + StripePositions, stepsEnd));
        if (hit < 0) hit = checkOneByOne(stepsEnd, last + 1);
    }
    if (tally) {
        tally->Candidates += counted.Candidates;
        tally->StripesOnTwo += counted.StripesOnTwo;
        tally->StripesOnThree += counted.StripesOnThree;
    }
    return hit < 0 ? -1 : hit / ScanSectorBytes;
}

template <class Engine>
int64_t ScanWith(const uint8_t* data, size_t count, int lastValid, const ScanPattern& p,
                 ScanDirection direction, ScanTally* tally) {
    bool anyCase = p.Other != p.Bytes;
    bool backward = direction == ScanDirection::Backward;
    if (anyCase) {
        return backward ? ScanBlock<Engine, true, true>(data, count, lastValid, p, tally)
                        : ScanBlock<Engine, true, false>(data, count, lastValid, p, tally);
    }
    return backward ? ScanBlock<Engine, false, true>(data, count, lastValid, p, tally)
                    : ScanBlock<Engine, false, false>(data, count, lastValid, p, tally);
}

} // namespace

uint8_t Cp437OtherCase(uint8_t code) {
    if (code >= 'a' && code <= 'z') return static_cast<uint8_t>(code - 'a' + 'A');
    if (code >= 'A' && code <= 'Z') return static_cast<uint8_t>(code - 'A' + 'a');
    for (const CasePair& pair : Cp437CasePairs) {
        if (code == pair.Lower) return pair.Upper;
        if (code == pair.Upper) return pair.Lower;
    }
    return code;
}

bool ScanEngineAvailable(ScanEngine engine) {
    switch (engine) {
    case ScanEngine::Best:
    case ScanEngine::Portable:
        return true;
#ifdef VANTOR_SCAN_X86
    case ScanEngine::Sse2:
        return true;
    case ScanEngine::Avx2:
        return HasAvx2();
#else
    case ScanEngine::Sse2:
    case ScanEngine::Avx2:
        return false;
#endif
    }
    return false;
}

ScanPattern PrepareScanPattern(const std::string& bytes, LetterCase letterCase) {
    ScanPattern p;
    p.Bytes = bytes;
    p.Other = bytes;
    if (letterCase == LetterCase::AnyCase) {
        for (char& c : p.Other)
            c = static_cast<char>(Cp437OtherCase(static_cast<uint8_t>(c)));
    }
    if (bytes.size() < 2) return p;
    p.First = RarestExcept(p, SIZE_MAX, SIZE_MAX);
    p.Second = RarestExcept(p, p.First, SIZE_MAX);
    p.Third = bytes.size() < 3 ? p.Second : RarestExcept(p, p.First, p.Second);
    return p;
}

int64_t SectorHolding(const uint8_t* data, size_t count, int lastValid, const ScanPattern& pattern,
                      ScanDirection direction, ScanEngine engine, ScanTally* tally) {
    const size_t length = pattern.Bytes.size();
    if (length == 0 || length > ScanSectorBytes || count == 0) return -1;
#ifdef VANTOR_SCAN_X86
    if (engine == ScanEngine::Best) engine = HasAvx2() ? ScanEngine::Avx2 : ScanEngine::Sse2;
    if (engine == ScanEngine::Avx2 && HasAvx2())
        return ScanWith<Avx2Engine>(data, count, lastValid, pattern, direction, tally);
    if (engine == ScanEngine::Sse2 || engine == ScanEngine::Avx2)
        return ScanWith<Sse2Engine>(data, count, lastValid, pattern, direction, tally);
#endif
    return ScanWith<PortableEngine>(data, count, lastValid, pattern, direction, tally);
}
