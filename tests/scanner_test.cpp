// The block scanner alone: every engine in both directions against a naive
// scan, on random data and on data made to give many candidates; the CP437
// letters that match in either case; any-case needles.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwctype>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "scan_oracles.h"
#include "search/scanner.h"

namespace {

// The first or last sector holding the pattern, position by position.
int64_t NaiveSectorHolding(const std::string& data, int lastValid, const ScanPattern& p,
                           ScanDirection direction) {
    const int64_t count = static_cast<int64_t>(data.size() / 512);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    int64_t found = -1;
    for (int64_t s = 0; s < count; ++s) {
        int valid = s + 1 == count ? lastValid : 512;
        bool holds = false;
        for (int i = 0; i + static_cast<int>(p.Bytes.size()) <= valid && !holds; ++i)
            holds = MatchesAt(bytes + s * 512 + i, p);
        if (!holds) continue;
        found = s;
        if (direction == ScanDirection::Forward) break;
    }
    return found;
}

std::string RandomBytes(std::mt19937& random, size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Zeros with 02 01 every 64 bytes: for 00 00 00 01 a candidate of its two
// rarest bytes every 64 bytes, none of them a match.
std::string ZerosWithMarks(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 30; i + 1 < n; i += 64) {
        bytes[i] = '\x02';
        bytes[i + 1] = '\x01';
    }
    return bytes;
}

// The needle over and over with one byte changed in each copy, in either
// case at random for letters: each copy a candidate, none a match.
std::string NearMisses(std::mt19937& random, const ScanPattern& p, size_t n) {
    std::string bytes;
    while (bytes.size() < n) {
        std::string copy = p.Bytes;
        for (size_t k = 0; k < copy.size(); ++k)
            if (random() & 1) copy[k] = p.Other[k];
        size_t k = random() % copy.size();
        copy[k] = static_cast<char>(copy[k] ^ 0x5A);
        bytes += copy;
        bytes += static_cast<char>(random() & 0xFF);
    }
    bytes.resize(n);
    return bytes;
}

TEST(ScannerEngines, EveryEngineAndDirectionAgreesWithTheNaiveScan) {
    std::mt19937 random(2024);
    const std::vector<ScanEngine> engines = {ScanEngine::Best, ScanEngine::Avx2, ScanEngine::Sse2,
                                             ScanEngine::Portable};
    struct Needle {
        std::string Bytes;
        LetterCase Case;
    } needles[] = {
        {"\x01", LetterCase::Exact},
        {"Q", LetterCase::AnyCase},
        {std::string("\x00\x01", 2), LetterCase::Exact},
        {std::string("\x00\x00\x00\x01", 4), LetterCase::Exact},
        {"Vantor:probe", LetterCase::Exact},
        {"Vantor:probe", LetterCase::AnyCase},
        {"0123456789abcdef", LetterCase::AnyCase}, // one whole lane
        {"0123456789abcdefg", LetterCase::Exact},  // a lane and one more
        {"A\x84\x82 stra\xE1"
         "e, \x94l! \x91the\xE5 phi\xED",
         LetterCase::AnyCase},
        {std::string(40, 'z') + "!", LetterCase::Exact},
    };
    bool threeBytesUsed = false;
    int checked = 0;
    for (const Needle& n : needles) {
        const ScanPattern p = PrepareScanPattern(n.Bytes, n.Case);
        const size_t length = n.Bytes.size();
        for (int fill = 0; fill < 3; ++fill) {
            const size_t count = fill == 0 ? 37 : 200;
            std::string data = fill == 0   ? RandomBytes(random, count * 512)
                               : fill == 1 ? ZerosWithMarks(count * 512)
                                           : NearMisses(random, p, count * 512);
            // A few planted copies (in a random mix of forms): some inside a
            // sector, some ending exactly at its end, some across the
            // boundary into the next one, and one in the last sector.
            for (int planted = 0; planted < 4; ++planted) {
                std::string copy = p.Bytes;
                for (size_t k = 0; k < length; ++k)
                    if (random() & 1) copy[k] = p.Other[k];
                size_t sector = random() % count;
                size_t offset;
                switch (planted) {
                case 0:
                    offset = 512 - length;
                    break;
                case 1:
                    offset = 512 - length + 1 + random() % length;
                    break; // across
                case 2:
                    sector = count - 1;
                    offset = random() % (512 - length + 1);
                    break;
                default:
                    offset = random() % (512 - length + 1);
                    break;
                }
                size_t at = sector * 512 + offset;
                if (at + length > data.size()) continue;
                data.replace(at, length, copy);
                for (int lastValid : {512, static_cast<int>(offset + length),
                                      static_cast<int>(offset + length) - 1, 1}) {
                    if (lastValid < 1 || lastValid > 512) continue;
                    for (ScanDirection direction :
                         {ScanDirection::Forward, ScanDirection::Backward}) {
                        int64_t expected = NaiveSectorHolding(data, lastValid, p, direction);
                        for (ScanEngine engine : engines) {
                            if (!ScanEngineAvailable(engine)) continue;
                            ScanTally tally;
                            int64_t got =
                                SectorHolding(reinterpret_cast<const uint8_t*>(data.data()), count,
                                              lastValid, p, direction, engine, &tally);
                            ASSERT_EQ(got, expected)
                                << "needle " << n.Bytes << " fill " << fill << " planted "
                                << planted << " lastValid " << lastValid << " engine "
                                << static_cast<int>(engine) << " backward "
                                << (direction == ScanDirection::Backward);
                            threeBytesUsed |= tally.StripesOnThree > 0;
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    EXPECT_TRUE(threeBytesUsed); // the data made many candidates somewhere
    EXPECT_GT(checked, 100);
}

// Every start position of a block of all-matching bytes, and blocks of one
// sector with few valid bytes.
TEST(ScannerEngines, EdgesOfTheBlock) {
    for (ScanEngine engine : {ScanEngine::Avx2, ScanEngine::Sse2, ScanEngine::Portable}) {
        if (!ScanEngineAvailable(engine)) continue;
        const ScanPattern aaa = PrepareScanPattern("aaa", LetterCase::AnyCase);
        std::string data(3 * 512, 'A');
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        struct Case {
            size_t Count;
            int LastValid;
            int64_t First, Last;
        } cases[] = {
            {3, 512, 0, 2}, {3, 3, 0, 2}, {3, 2, 0, 1}, {1, 3, 0, 0}, {1, 2, -1, -1},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(
                SectorHolding(bytes, c.Count, c.LastValid, aaa, ScanDirection::Forward, engine),
                c.First);
            EXPECT_EQ(
                SectorHolding(bytes, c.Count, c.LastValid, aaa, ScanDirection::Backward, engine),
                c.Last);
        }
        // A pattern longer than a sector is never found.
        const ScanPattern longer = PrepareScanPattern(std::string(513, 'A'));
        EXPECT_EQ(SectorHolding(bytes, 3, 512, longer, ScanDirection::Backward, engine), -1);
    }
}

// The other case of each CP437 byte is the one that the code page's own
// glyphs give by Unicode's case mapping, where CP437 has it.
TEST(LetterCase, Cp437PairsAreThoseOfTheCodePage) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    for (int code = 0; code < 256; ++code) {
        auto glyph = static_cast<wint_t>(UnicodeFromCp437(static_cast<unsigned char>(code)));
        int expected = code;
        for (wint_t other : {std::towupper(glyph), std::towlower(glyph)}) {
            if (other == glyph) continue;
            int byte = Cp437FromUnicode(static_cast<char32_t>(other));
            // Only the byte whose own glyph is that letter (not a look-alike).
            if (byte >= 0 && UnicodeFromCp437(static_cast<unsigned char>(byte)) == other)
                expected = byte;
        }
        EXPECT_EQ(Cp437OtherCase(static_cast<uint8_t>(code)), expected) << std::hex << code;
    }
    std::setlocale(LC_CTYPE, "C");
}

TEST(LetterCase, PairsAndBytesThatMustNotFold) {
    struct Case {
        uint8_t Code, Other;
    } cases[] = {
        {'a', 'A'},
        {'Z', 'z'},
        {0x82, 0x90},
        {0x84, 0x8E},
        {0x94, 0x99},
        {0x81, 0x9A},
        {0x87, 0x80},
        {0x91, 0x92},
        {0x86, 0x8F},
        {0xA4, 0xA5},
        {0xE4, 0xE5},
        {0xE8, 0xED},
        // No partner in CP437: e grave, a circumflex, y diaeresis, sharp s,
        // alpha, Gamma, pi, mu, Omega, delta.
        {0x8A, 0x8A},
        {0x83, 0x83},
        {0x98, 0x98},
        {0xE1, 0xE1},
        {0xE0, 0xE0},
        {0xE2, 0xE2},
        {0xE3, 0xE3},
        {0xE6, 0xE6},
        {0xEA, 0xEA},
        {0xEB, 0xEB},
        // Not letters: the neighbours of the ASCII letters one case bit
        // apart, digits, controls.
        {'@', '@'},
        {'`', '`'},
        {'[', '['},
        {'{', '{'},
        {']', ']'},
        {'}', '}'},
        {'^', '^'},
        {'~', '~'},
        {'_', '_'},
        {0x7F, 0x7F},
        {'1', '1'},
        {'!', '!'},
        {0x01, 0x01},
        {0x00, 0x00},
        {0xC1, 0xC1},
        {0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437OtherCase(c.Code), c.Other) << std::hex << int(c.Code);
        EXPECT_EQ(Cp437OtherCase(c.Other), c.Code) << std::hex << int(c.Other);
    }
}

TEST(LetterCase, AnyCaseNeedlesInASector) {
    struct Case {
        std::string Needle;
        std::string Sector;
        std::vector<int> AnyCase; // match offsets in any case
        std::vector<int> Exact;
    } cases[] = {
        {"abc", "xABCabcAbC", {1, 4, 7}, {4}},
        {"Stra\xE1"
         "e",
         "STRA\xE1"
         "E stra\xE1"
         "e",
         {0, 7},
         {}},
        {"\x82t\x82", "\x90T\x90 \x82t\x82", {0, 4}, {4}}, // e acute
        {"\x84\x94\x81", "\x8E\x99\x9A", {0}, {}},
        {"\x8A", "\x8A\x88\x89\xD4", {0}, {0}}, // e grave has no capital
        {"a@b", "A`B a@B", {4}, {}},
        {"[x]", "{X} [X]", {4}, {}},
        {"1a", "1A !A", {0}, {}},
        {"\xE5\xED", "\xE4\xE8\xE5\xED", {0, 2}, {2}}, // sigma, phi
        {"aa", "AaA", {0, 1}, {}},                     // overlapping runs
    };
    for (const Case& c : cases) {
        std::string sector = c.Sector + std::string(512 - c.Sector.size(), '-');
        const auto* bytes = reinterpret_cast<const uint8_t*>(sector.data());
        for (LetterCase letterCase : {LetterCase::AnyCase, LetterCase::Exact}) {
            const ScanPattern p = PrepareScanPattern(c.Needle, letterCase);
            std::vector<int> offsets;
            ForEachMatch(bytes, 512, p, [&](int i) { offsets.push_back(i); });
            const std::vector<int>& expected =
                letterCase == LetterCase::AnyCase ? c.AnyCase : c.Exact;
            EXPECT_EQ(offsets, expected) << c.Needle;
            EXPECT_EQ(FirstSectorHolding(bytes, 1, 512, p), expected.empty() ? -1 : 0) << c.Needle;
            // The text form matches exactly, as before.
            if (letterCase == LetterCase::Exact) {
                EXPECT_EQ(ForEachMatch(bytes, 512, c.Needle, [](int) {}),
                          static_cast<int>(c.Exact.size()));
            }
        }
    }
}

} // namespace
