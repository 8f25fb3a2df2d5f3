// Seeking a sector by number (F4) and the sector that holds a byte offset
// (Shift-F4), driven through the whole program on a file target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display/number_forms.h"
#include "harness.h"
#include "key_stages.h"
#include "read_mode_script.h"
#include "search/search.h"
#include "search/seek.h"
#include "shell/command_loop.h"

namespace {

std::string HexPair(char byte) {
    static const char digits[] = "0123456789ABCDEF";
    auto b = static_cast<uint8_t>(byte);
    return {digits[b >> 4], digits[b & 15]};
}

class SeekTest : public ::testing::Test {
  protected:
    Program P;

    std::string Path;

    void Open(const std::string& bytes) { ASSERT_TRUE(RunOnNewTarget(P, bytes, Path).KeysRanOut); }

    // A sparse file of the given size: no bytes are written.
    void OpenSparse(uint64_t size) {
        Path = TempDir() + "/sparse.bin";
        WriteFileBytes(Path, "");
        std::filesystem::resize_file(Path, size);
        ASSERT_TRUE(RunProgram(P, {Path}).KeysRanOut);
    }

    RunResult Press(std::initializer_list<KeyCode> keys, const std::string& text = "",
                    std::initializer_list<KeyCode> after = {}) {
        return PressInLoop(P, keys, text, after);
    }

    // All three cells of sector offset i (two digits and the character)
    // have the attribute.
    bool CellsHave(int i, uint8_t attribute) {
        int row = 3 + i / 24, k = i % 24;
        return AttrAt(row, 7 + 2 * k) == attribute && AttrAt(row, 8 + 2 * k) == attribute &&
               AttrAt(row, 56 + k) == attribute;
    }
};

TEST_F(SeekTest, SectorEntriesAreClampedAndReadInTheChosenBase) {
    struct Case {
        bool Hex;
        std::string Entry;
        int64_t Sector;
    } cases[] = {
        {false, "0", 0},   {false, "17", 17}, {false, "99999", 299}, {false, "-3", 0},
        {false, "12x", 0}, {true, "1F", 31},  {true, "1f", 31},      {true, "FFFF", 299},
    };
    for (const Case& c : cases) {
        Open(PatternBytes(300 * 512));
        Press({KeyPgDn, KeyPgDn});
        P.Settings.HexValues = c.Hex;
        Press({KeyF4}, c.Entry, {KeyEnter});
        EXPECT_EQ(P.View.CurrentSector, c.Sector) << c.Entry;
        EXPECT_EQ(P.Seek->NumberEntry, c.Entry) << c.Entry;
        // The sector was read and drawn.
        const std::string first = PatternBytes(300 * 512).substr(c.Sector * 512, 1);
        EXPECT_EQ(TextAt(3, 7, 2), HexPair(first[0])) << c.Entry;
        EXPECT_EQ(P.View.SectorBuffer[0], static_cast<uint8_t>(first[0])) << c.Entry;
    }
}

TEST_F(SeekTest, EmptyEntryOrEscChangesNothing) {
    Open(PatternBytes(10 * 512));
    Press({KeyPgDn, KeyPgDn});
    const std::vector<uint8_t> before = ScreenImage();
    for (auto keys : {std::vector<KeyCode>{KeyF4, KeyEnter}, {KeyF4, '5', KeyEsc}}) {
        Keys({});
        for (KeyCode k : keys)
            Keys({k});
        RunSteps(P, CommandLoop);
        EXPECT_EQ(P.View.CurrentSector, 2);
        EXPECT_TRUE(ScreenImage() == before);
    }
}

TEST_F(SeekTest, SecondPromptOffersTheFirstEntryAndTypingReplacesIt) {
    Open(PatternBytes(10 * 512));
    Press({KeyF4}, "7", {KeyEnter});
    ASSERT_EQ(P.View.CurrentSector, 7);
    RunStages({{{KeyF4}, [] { EXPECT_EQ(TextAt(12, 45, 6), "7\xF9\xF9\xF9\xF9\xF9"); }},
               {{'4', KeyEnter}, nullptr}},
              [&] { CommandLoop(P); });
    EXPECT_EQ(P.View.CurrentSector, 4);
    // Up and Down accept the entry as Enter does.
    Press({KeyF4}, "6", {KeyUp});
    EXPECT_EQ(P.View.CurrentSector, 6);
}

TEST_F(SeekTest, OffsetShowsItsSectorWithTheByteMarked) {
    struct Case {
        std::string Entry;
        int64_t Sector;
        int Pos;
    } cases[] = {{"0", 0, 0}, {"512", 1, 0}, {"1000", 1, 488}, {"1023", 1, 511}};
    for (const Case& c : cases) {
        Open(PatternBytes(4 * 512));
        Press({KeyShiftF4}, c.Entry, {KeyEnter});
        EXPECT_EQ(P.View.CurrentSector, c.Sector) << c.Entry;
        EXPECT_EQ(P.View.FoundPos, c.Pos) << c.Entry;
        EXPECT_TRUE(P.View.FoundShown);
        EXPECT_TRUE(CellsHave(c.Pos, AttrFound(P.Palette))) << c.Entry;
        // Only that byte.
        int other = c.Pos == 0 ? 1 : c.Pos - 1;
        EXPECT_FALSE(CellsHave(other, AttrFound(P.Palette))) << c.Entry;
    }
    // The byte at offset 511: row 24, columns 21-22 and 63.
    EXPECT_EQ(AttrAt(24, 21), AttrFound(P.Palette));
    EXPECT_EQ(AttrAt(24, 22), AttrFound(P.Palette));
    EXPECT_EQ(AttrAt(24, 63), AttrFound(P.Palette));
    // The next moving key takes the marking away.
    Press({KeyPgUp});
    EXPECT_FALSE(CellsHave(511, AttrFound(P.Palette)));
    EXPECT_FALSE(P.View.FoundShown);
}

TEST_F(SeekTest, OffsetsOutsideTheTargetDoNothing) {
    for (std::string entry : {"2048", "99999999", "-1", "-512"}) {
        Open(PatternBytes(4 * 512));
        Press({KeyPgDn});
        const std::vector<uint8_t> before = ScreenImage();
        int bells = HeadlessBellCount();
        Press({KeyShiftF4}, entry, {KeyEnter});
        EXPECT_EQ(P.View.CurrentSector, 1) << entry;
        EXPECT_FALSE(P.View.FoundShown) << entry;
        EXPECT_TRUE(ScreenImage() == before) << entry;
        EXPECT_EQ(HeadlessBellCount(), bells) << entry;
    }
}

TEST_F(SeekTest, OffsetPastTheValidBytesOfAPartialSectorShowsTheZeroFill) {
    std::string bytes = PatternBytes(1000, 1);
    bytes[100] = 0x07;
    Open(bytes);
    Press({KeyShiftF4}, "1010", {KeyEnter});
    EXPECT_EQ(P.View.CurrentSector, 1);
    // Offset 498 of sector 1: blank in the grid, 00 once marked.
    EXPECT_EQ(TextAt(3 + 498 / 24, 7 + 2 * (498 % 24), 2), "00");
    EXPECT_EQ(CharAt(3 + 498 / 24, 56 + 498 % 24), 0x00);
    EXPECT_TRUE(CellsHave(498, AttrFound(P.Palette)));
    EXPECT_EQ(TextAt(3 + 497 / 24, 7 + 2 * (497 % 24), 2), "  ");
    // A control byte is shown as its own character, not as ".".
    Press({KeyShiftF4}, "100", {KeyEnter});
    EXPECT_EQ(CharAt(3 + 100 / 24, 56 + 100 % 24), 0x07);
    EXPECT_EQ(TextAt(3 + 100 / 24, 7 + 2 * (100 % 24), 2), "07");
}

TEST_F(SeekTest, OffsetSeekEmptiesTheSharedEntriesEvenAfterEsc) {
    Open(PatternBytes(10 * 512));
    P.Search->SearchPattern = "xy";
    P.Seek->NumberEntry = "3";
    Press({KeyShiftF4, KeyEsc});
    EXPECT_TRUE(P.Search->SearchPattern.empty());
    EXPECT_TRUE(P.Seek->NumberEntry.empty());
    int bells = HeadlessBellCount();
    Press({KeyShiftF8});
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_EQ(P.View.CurrentSector, 0);
    // The seek prompt starts empty too.
    RunStages({{{KeyF4}, [] { EXPECT_EQ(TextAt(12, 45, 6), std::string(6, '\xF9')); }},
               {{KeyEsc}, nullptr}},
              [&] { CommandLoop(P); });
}

// A target of 3 TiB: sector numbers above 2^32 and offsets of 13 digits
// are typed in fields wide enough for them and reach the exact place.
TEST_F(SeekTest, LargeTargetsAreReachedWithWiderFields) {
    const uint64_t size = 3ull << 40;
    const int64_t last = static_cast<int64_t>(size / 512 - 1); // 6442450943
    OpenSparse(size);
    ASSERT_EQ(P.Target.LastSector, last);
    std::vector<KeyCode> entry;
    for (char c : std::to_string(last - 1))
        entry.push_back(static_cast<KeyCode>(c));
    entry.push_back(KeyEnter);
    RunStages({{{KeyF4}, [] { EXPECT_EQ(TextAt(12, 45, 10), std::string(10, '\xF9')); }},
               {entry, nullptr}},
              [&] { CommandLoop(P); });
    EXPECT_EQ(P.View.CurrentSector, last - 1);

    Keys({KeyShiftF4});
    TypeText(std::to_string(size - 1));
    Keys({KeyEnter});
    RunSteps(P, CommandLoop);
    EXPECT_EQ(P.View.CurrentSector, last);
    EXPECT_EQ(P.View.FoundPos, 511);
    // The window grows with the field when the classic one is too narrow.
    RunStages({{{KeyShiftF4},
                [] {
                    EXPECT_EQ(TextAt(12, 43, 13), std::string(13, '\xF9'));
                    EXPECT_EQ(TextAt(12, 22, 21), "Byte offset to seek: ");
                }},
               {{KeyEsc}, nullptr}},
              [&] { CommandLoop(P); });
}

TEST(SeekFieldWidth, ClassicWidthsUnlessTheTargetNeedsMore) {
    EXPECT_EQ(NumberFieldWidth(6, 65535, false), 6);
    EXPECT_EQ(NumberFieldWidth(9, 33554431, false), 9);
    EXPECT_EQ(NumberFieldWidth(6, 6442450943, false), 10);
    EXPECT_EQ(NumberFieldWidth(9, 3298534883327, false), 13);
    EXPECT_EQ(NumberFieldWidth(6, 6442450943, true), 9); // 17FFFFFFF
}

} // namespace
