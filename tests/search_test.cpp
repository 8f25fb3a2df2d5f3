// Searching for hexadecimal values (F6) and text (F8), repeating (Shift-F8),
// stopping a scan with a key; the scanner and the hexadecimal entry alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/main_screen.h"
#include "display/status_line.h"
#include "harness.h"
#include "key_stages.h"
#include "platform/dos/dos_fault_injection.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "read_mode_script.h"
#include "scan_oracles.h"
#include "search/hex_entry.h"
#include "search/scanner.h"
#include "search/search.h"
#include "search/seek.h"
#include "shell/command_loop.h"
#include "target/sector_access.h"
#include "ui/screen_writer.h"

namespace {

// n sectors of bytes that never hold the test patterns ("a." over and
// over), with the given pieces put at byte offsets.
std::string Sectors(int n, std::vector<std::pair<size_t, std::string>> pieces = {}) {
    std::string bytes(static_cast<size_t>(n) * 512, 'a');
    for (size_t i = 1; i < bytes.size(); i += 2)
        bytes[i] = '.';
    for (auto& [at, piece] : pieces)
        bytes.replace(at, piece.size(), piece);
    return bytes;
}

std::vector<KeyCode> Typed(const std::string& text) {
    std::vector<KeyCode> keys;
    for (char c : text)
        keys.push_back(static_cast<uint8_t>(c));
    return keys;
}

std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string NotFound = "Text NOT found.  Press any key:";
const std::string Aborted = "Search ABORTED.  Press any key:";

class SearchTest : public ::testing::Test {
  protected:
    Program P;

    std::string Path;

    void Open(const std::string& bytes) { ASSERT_TRUE(RunOnNewTarget(P, bytes, Path).KeysRanOut); }

    ScriptResult Press(const std::vector<KeyCode>& keys) {
        return RunScriptSteps([&] { CommandLoop(P); }, {{keys, nullptr}});
    }

    // F6 with the entry and the start field, or F8 the same.
    ScriptResult FindHexKeys(const std::string& entry, const std::string& start = "",
                             std::vector<KeyCode> after = {}) {
        return Press(std::vector<KeyCode>{KeyF6} + Typed(entry) + std::vector<KeyCode>{KeyEnter} +
                     Typed(start) + std::vector<KeyCode>{KeyEnter} + after);
    }
    ScriptResult FindTextKeys(const std::string& text, const std::string& start = "",
                              std::vector<KeyCode> after = {}) {
        return Press(std::vector<KeyCode>{KeyF8} + Typed(text) + std::vector<KeyCode>{KeyEnter} +
                     Typed(start) + std::vector<KeyCode>{KeyEnter} + after);
    }

    bool Marked(int i) {
        int row = 3 + i / 24, k = i % 24;
        return AttrAt(row, 7 + 2 * k) == AttrFound(P.Palette) &&
               AttrAt(row, 8 + 2 * k) == AttrFound(P.Palette) &&
               AttrAt(row, 56 + k) == AttrFound(P.Palette);
    }
    std::vector<int> MarkedOffsets() {
        std::vector<int> offsets;
        for (int i = 0; i < 512; ++i)
            if (Marked(i)) offsets.push_back(i);
        return offsets;
    }
};

TEST(HexEntry, SeriesOfTwoDigitValues) {
    struct Case {
        std::string Entry;
        bool Taken;
        std::string Bytes;
    } cases[] = {
        {"0A 1F 3B", true, "\x0A\x1F\x3B"},
        {"0A1F3B", true, "\x0A\x1F\x3B"},
        {"   0A  1F3B  ", true, "\x0A\x1F\x3B"},
        {"00", true, std::string(1, '\0')},
        {"FF", true, "\xFF"},
        {"0A1", false, ""},   // odd number of digits
        {"0G", false, ""},    // not a hex digit
        {"0 A", false, ""},   // a space inside a pair
        {"0A,1F", false, ""}, // no separators but spaces
        {"0a", false, ""},    // the entry is upper-cased before it is read
        {"   ", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string bytes = "old";
        EXPECT_EQ(ParseHexEntry(c.Entry, bytes), c.Taken) << c.Entry;
        EXPECT_EQ(bytes, c.Taken ? c.Bytes : "old") << c.Entry;
    }
}

// The block scanner against the one-sector reference, on sectors where
// matches fit, straddle a boundary or run past the valid bytes.
TEST(Scanner, FirstSectorHoldingAgreesWithTheSectorByStepReference) {
    const std::string pattern = "\x9C\x01Zq";
    struct Case {
        std::vector<size_t> At; // where the pattern is put, in 8 sectors
        int LastValid;
        int64_t Sector;
    } cases[] = {
        {{}, 512, -1},
        {{510}, 512, -1},            // straddles sectors 0 and 1
        {{510, 1534, 2000}, 512, 3}, // two straddles, then sector 3
        {{508}, 512, 0},             // ends exactly at the sector's end
        {{7 * 512 + 100}, 104, 7},   // ends exactly at the last valid byte
        {{7 * 512 + 100}, 103, -1},  // one byte past it
        {{4096 - 4}, 512, 7},
    };
    const ScanPattern prepared = PrepareScanPattern(pattern);
    for (const Case& c : cases) {
        std::string data(8 * 512, '\0');
        for (size_t at : c.At)
            data.replace(at, pattern.size(), pattern);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        EXPECT_EQ(FirstSectorHolding(bytes, 8, c.LastValid, prepared), c.Sector);
        int64_t reference = -1;
        for (int s = 0; s < 8 && reference < 0; ++s) {
            int valid = s == 7 ? c.LastValid : 512;
            if (ForEachMatch(bytes + s * 512, valid, pattern, [](int) {}) > 0) reference = s;
        }
        EXPECT_EQ(reference, c.Sector);
    }
    // One byte, and a pattern longer than a sector.
    std::string data(1024, 'x');
    data[700] = 'y';
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    EXPECT_EQ(FirstSectorHolding(bytes, 2, 512, PrepareScanPattern("y")), 1);
    EXPECT_EQ(FirstSectorHolding(bytes, 2, 188, PrepareScanPattern("y")), -1);
    EXPECT_EQ(FirstSectorHolding(bytes, 2, 512, PrepareScanPattern(std::string(513, 'x'))), -1);
}

TEST_F(SearchTest, HexEntryWithOrWithoutSpacesFindsTheSameBytes) {
    for (std::string entry : {"0A 1F 3B", "0a1f3b"}) {
        Open(Sectors(6, {{3 * 512 + 100, "\x0A\x1F\x3B"}}));
        FindHexKeys(entry);
        EXPECT_EQ(P.Search->SearchPattern, "\x0A\x1F\x3B") << entry;
        EXPECT_EQ(P.Search->SearchEcho, entry == "0a1f3b" ? "0A1F3B" : entry);
        EXPECT_EQ(P.View.CurrentSector, 3);
        EXPECT_EQ(MarkedOffsets(), (std::vector<int>{100, 101, 102})) << entry;
        EXPECT_EQ(P.View.FoundPos, 100);
        EXPECT_TRUE(P.View.FoundShown);
        EXPECT_EQ(TextAt(2, 27, 22), "Sector:     3 of     5");
        EXPECT_EQ(TextAt(2, 64, 6), " Read ");
        EXPECT_EQ(OpenWindowCount(P.Windows), 0);
    }
}

TEST_F(SearchTest, TextIsCaseSensitiveAndNothingFoundShowsTheBoxAndTheStartSector) {
    Open(Sectors(6, {{4 * 512 + 7, "ABC"}}));
    Press({KeyPgDn, KeyPgDn});
    const std::vector<uint8_t> before = ScreenImage();
    int bells = HeadlessBellCount();
    ScriptResult run = FindTextKeys("abc");
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 40 - 31 / 2, NotFound));
    EXPECT_FALSE(AnyScreenShows(run.PauseScreens, 12, 40 - 31 / 2, Aborted));
    EXPECT_EQ(HeadlessBellCount(), bells + 1); // one tone
    EXPECT_EQ(P.View.CurrentSector, 2);
    EXPECT_FALSE(P.View.FoundShown);
    EXPECT_TRUE(ScreenImage() == before);
    // The same words after a hexadecimal search.
    run = FindHexKeys("41 42 43 44");
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 40 - 31 / 2, NotFound));
    FindTextKeys("ABC");
    EXPECT_EQ(P.View.CurrentSector, 4);
}

TEST_F(SearchTest, MatchesLieWithinOneSector) {
    // "WXYZ" from offset 510: its first bytes end sector 0, its last begin
    // sector 1.
    Open(Sectors(3, {{510, "WXYZ"}}));
    FindTextKeys("WXYZ");
    EXPECT_EQ(P.View.CurrentSector, 0);
    EXPECT_FALSE(P.View.FoundShown);
    FindTextKeys("YZ");
    EXPECT_EQ(P.View.CurrentSector, 1);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{0, 1}));
}

TEST_F(SearchTest, EveryOccurrenceIsMarkedOverlappingAndAcrossGridRows) {
    // AAA from offset 22 (row 3's last two positions and row 4's first),
    // and AA at 300.
    Open(Sectors(4, {{512 + 22, "AAA"}, {512 + 300, "AA"}, {3 * 512, "AA"}}));
    FindTextKeys("AA");
    EXPECT_EQ(P.View.CurrentSector, 1);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{22, 23, 24, 300, 301}));
    EXPECT_EQ(AttrAt(4, 7), AttrFound(P.Palette)); // the run goes on at the next row
    EXPECT_EQ(AttrAt(4, 56), AttrFound(P.Palette));
    EXPECT_EQ(P.View.FoundPos, 300); // the last occurrence
    // Shift-F8 goes on after the found sector.
    Press({KeyShiftF8});
    EXPECT_EQ(P.View.CurrentSector, 3);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{0, 1}));
    // From the last sector there is nothing to go on with.
    int bells = HeadlessBellCount();
    Press({KeyShiftF8});
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_EQ(P.View.CurrentSector, 3);
}

TEST_F(SearchTest, RepeatBeforeAnySearchBeeps) {
    Open(Sectors(4));
    const std::vector<uint8_t> before = ScreenImage();
    int bells = HeadlessBellCount();
    Press({KeyShiftF8});
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_TRUE(ScreenImage() == before);
}

TEST_F(SearchTest, PartialLastSectorMatchesOnlyBeforeItsEnd) {
    // 1000 bytes: sector 1 has 488 valid bytes; the zero fill after them
    // holds no match.
    Open(Sectors(2, {{512 + 486, "QQ"}}).substr(0, 1000));
    FindTextKeys("QQ");
    EXPECT_EQ(P.View.CurrentSector, 1);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{486, 487}));
    FindHexKeys("00 00");
    EXPECT_FALSE(P.View.FoundShown);
    EXPECT_EQ(P.View.CurrentSector, 1);
}

TEST_F(SearchTest, StartFieldIsClamped) {
    struct Case {
        std::string Start;
        int64_t Found;
    } cases[] = {{"", 2}, {"0", 2}, {"-4", 2}, {"x", 2}, {"3", 9}, {"9999", 9}};
    for (const Case& c : cases) {
        Open(Sectors(10, {{2 * 512 + 5, "QRS"}, {9 * 512 + 5, "QRS"}}));
        Press({KeyPgDn, KeyPgDn, KeyPgDn, KeyPgDn});
        FindTextKeys("QRS", c.Start);
        EXPECT_EQ(P.View.CurrentSector, c.Found) << c.Start;
        EXPECT_EQ(P.Seek->NumberEntry, c.Start);
    }
}

TEST_F(SearchTest, EscInTheStartFieldLeavesThePatternForRepeat) {
    Open(Sectors(5, {{3 * 512 + 9, "\x0A"}}));
    Press({KeyF6, '0', 'A', KeyEnter, KeyEsc});
    EXPECT_EQ(P.View.CurrentSector, 0);
    EXPECT_FALSE(P.View.FoundShown);
    EXPECT_EQ(OpenWindowCount(P.Windows), 0);
    Press({KeyShiftF8});
    EXPECT_EQ(P.View.CurrentSector, 3);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{9}));
}

TEST_F(SearchTest, MalformedHexEntryIsRefusedAndKeptForCorrection) {
    Open(Sectors(5, {{2 * 512, "\x1F"}, {4 * 512, "\x0A"}}));
    FindHexKeys("0A"); // the pattern Shift-F8 would repeat
    ASSERT_EQ(P.View.CurrentSector, 4);
    Press({KeyHome});
    for (std::string entry : {"0a1", "0g", "0 a"}) {
        int bells = HeadlessBellCount();
        std::string upper = entry;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        RunStages(
            {{std::vector<KeyCode>{KeyF6, KeyCtrlE} + Typed(entry) + std::vector<KeyCode>{KeyEnter},
              [&] {
                  // The same prompt, the entry in capitals, a beep.
                  EXPECT_EQ(TextAt(14, 12, static_cast<int>(upper.size())), upper);
                  EXPECT_EQ(TextAt(11, 12, 10), "Enter the ");
                  EXPECT_EQ(HeadlessBellCount(), bells + 1);
              }},
             {{KeyEsc}, nullptr}},
            [&] { CommandLoop(P); });
        EXPECT_EQ(P.Search->SearchPattern, "\x0A") << entry;
        EXPECT_EQ(P.Search->SearchEcho, "0A") << entry;
        EXPECT_EQ(P.View.CurrentSector, 0);
        EXPECT_EQ(OpenWindowCount(P.Windows), 0);
    }
    // Corrected in the same prompt, the entry is searched.
    Press(std::vector<KeyCode>{KeyF6, KeyCtrlE} + Typed("1") + std::vector<KeyCode>{KeyEnter} +
          std::vector<KeyCode>{KeyCtrlE} + Typed("1f") + std::vector<KeyCode>{KeyEnter, KeyEnter});
    EXPECT_EQ(P.Search->SearchPattern, "\x1F");
    EXPECT_EQ(P.View.CurrentSector, 2);
}

TEST_F(SearchTest, PromptsStartWithTheLastEntryOfTheirKind) {
    Open(Sectors(5, {{3 * 512, "xyz\x0A"}}));
    FindHexKeys("0a");
    FindTextKeys("xyz", "1");
    ASSERT_EQ(P.View.CurrentSector, 3);
    auto dots = [](size_t n) { return std::string(n, '\xF9'); };
    RunStages({{{KeyF8}, [&] { EXPECT_EQ(TextAt(12, 32, 4), "xyz" + dots(1)); }},
               {{KeyEnter}, [&] { EXPECT_EQ(TextAt(14, 32, 2), "1" + dots(1)); }},
               {{KeyEsc}, nullptr}},
              [&] { CommandLoop(P); });
    // The last search that scanned was a text search: F6 starts empty.
    RunStages({{{KeyF6}, [&] { EXPECT_EQ(TextAt(14, 12, 2), dots(2)); }},
               {std::vector<KeyCode>{'0', 'a', KeyEnter},
                [&] { EXPECT_EQ(TextAt(16, 32, 2), "1" + dots(1)); }},
               {{KeyEnter}, nullptr}},
              [&] { CommandLoop(P); });
    RunStages(
        {{{KeyF6}, [&] { EXPECT_EQ(TextAt(14, 12, 3), "0A" + dots(1)); }}, {{KeyEsc}, nullptr}},
        [&] { CommandLoop(P); });
    // F8 after a hexadecimal search starts empty.
    RunStages({{{KeyF8}, [&] { EXPECT_EQ(TextAt(12, 32, 2), dots(2)); }}, {{KeyEsc}, nullptr}},
              [&] { CommandLoop(P); });
}

TEST_F(SearchTest, KeyDuringTheScanAbortsAndASecondKeyClosesTheBox) {
    // The key is waiting when the scan begins: the first pass notices it
    // and still searches its sector; the box throws the key away and waits
    // for another, or 20 seconds.
    for (bool second : {false, true}) {
        Open(Sectors(50, {{2 * 512 + 100, "QRS"}, {3 * 512, "QRS"}}));
        Press({KeyPgDn, KeyPgDn});
        const std::vector<uint8_t> before = ScreenImage();
        uint64_t started = MillisecondsNow();
        std::vector<KeyCode> keys{'x'};
        if (second) keys.push_back('y');
        ScriptResult run = FindTextKeys("QRS", "1", keys);
        EXPECT_TRUE(KeyQueueEmpty());
        EXPECT_EQ(P.View.CurrentSector, 2);
        EXPECT_TRUE(P.Search->Aborted);
        EXPECT_TRUE(ScreenImage() == before);
        if (!second) {
            EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 40 - 31 / 2, Aborted));
            EXPECT_GE(MillisecondsNow() - started, 20000u);
        } else {
            EXPECT_LT(MillisecondsNow() - started, 2000u);
        }
    }
}

TEST_F(SearchTest, KeyDuringTheFindingPassIsLeftForTheCommandLoop) {
    Open(Sectors(5, {{512 + 40, "QRS"}}));
    ScriptResult run = FindTextKeys("QRS", "1", {KeyF7});
    EXPECT_FALSE(AnyScreenShows(run.PauseScreens, 12, 40 - 31 / 2, Aborted));
    EXPECT_EQ(P.View.CurrentSector, 1);
    EXPECT_TRUE(P.Display.ShowNonAscii); // F7 ran as the next command
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{40, 41, 42}));
}

// The scan reads many sectors at once and draws the status line only when
// the screen can be shown. Here the clock moves a millisecond each time it
// is read, so the scan tests for keys often, and each read takes a few
// milliseconds of real time, as on slow storage, so that the scan takes
// many passes; every frame shown must be the screen the sector-by-sector
// steps give at that moment, and a key pressed in the middle stops the
// scan.
TEST_F(SearchTest, EveryShownFrameIsTheSectorBySectorScreen) {
    const int sectors = 20000;
    Open(Sectors(sectors, {{19000 * 512 + 3, "QRS"}}));
    DosInjectReadDelay(Path, 5);
    std::vector<std::vector<uint8_t>> frames;
    Backend saved = ActiveBackend;
    static uint64_t ticks;
    ticks = saved.Now();
    static std::vector<std::vector<uint8_t>>* sink;
    sink = &frames;
    ActiveBackend.Now = [] { return ++ticks; };
    ActiveBackend.Show = [](bool) { sink->emplace_back(VideoMemory, VideoMemory + ScreenBytes); };
    FindTextKeys("QRS");
    ActiveBackend = saved;
    DosClearInjectedFaults();
    EXPECT_EQ(P.View.CurrentSector, 19000);

    // Frames during the scan show the "Scanning..." window; each one must
    // equal the first of them with the status line of some sector drawn,
    // later frames the same or later sectors (a key test while the next
    // block is still being read shows the frame before it again).
    std::vector<std::vector<uint8_t>> scanning;
    for (auto& f : frames)
        if (ScreenText(f, 10, 40 - 16 / 2, 17) == "Searching for QRS") scanning.push_back(f);
    ASSERT_GT(scanning.size(), 10u);
    const std::vector<uint8_t> base = scanning.front();
    int64_t previous = -1;
    int checked = 0;
    for (auto& f : scanning) {
        std::string number = ScreenText(f, 2, 35, 5);
        int64_t shown = std::stoll(number);
        if (&f == &scanning.front()) continue; // before the first sector
        EXPECT_GE(shown, previous);
        if (shown == previous) continue;
        previous = shown;
        std::copy(base.begin(), base.end(), VideoMemory);
        ShowStatusLine(P, shown);
        EXPECT_TRUE(std::vector<uint8_t>(VideoMemory, VideoMemory + ScreenBytes) == f)
            << "sector " << shown;
        ++checked;
    }
    EXPECT_GT(checked, 5);
    EXPECT_LT(previous, 19000);
}

TEST_F(SearchTest, KeyInTheMiddleOfAScanStopsItThere) {
    Open(Sectors(20000));
    DosInjectReadDelay(Path, 5);
    Backend saved = ActiveBackend;
    static uint64_t ticks;
    static int polls;
    static void (*poll)(int);
    ticks = saved.Now();
    polls = 0;
    poll = saved.PollKeys;
    ActiveBackend.Now = [] { return ++ticks; };
    // The user presses a key after the scan has tested for keys 5 times.
    ActiveBackend.PollKeys = [](int timeoutMs) {
        if (timeoutMs == 0 && ++polls == 5) KeyQueuePushCode('x');
        poll(timeoutMs);
    };
    FindTextKeys("QRS");
    ActiveBackend = saved;
    DosClearInjectedFaults();
    EXPECT_TRUE(P.Search->Aborted);
    EXPECT_GE(polls, 5);
    EXPECT_EQ(P.View.CurrentSector, 0);
    EXPECT_FALSE(P.View.FoundShown);
}

// The literal scan, step by step and sector by sector, run by the test: the folded scan
// must leave the same screen and state.
void LiteralScan(Program& p, ScanDirection direction) {
    const bool backward = direction == ScanDirection::Backward;
    p.Search->Found = false;
    p.Search->Aborted = false;
    int n = static_cast<int>(p.Search->SearchEcho.size());
    OpenWindow(p.Windows, 9, 39 - (n + 16) / 2, 2, n + 18, AttrDialog(p.Palette), FrameSingle,
               "Scanning...", AttrDialog(p.Palette), true, true);
    WriteAt(10, 40 - (n + 13) / 2, AttrFilename(p.Palette),
            "Searching for " + p.Search->SearchEcho);
    do {
        if (KeyWaiting()) p.Search->Aborted = true;
        ReadCurrentSector(p);
        ++p.View.CurrentSector;
        // Marks the sector read, and shows it when it holds the pattern.
        if (!ScanSector(p) && backward) p.View.CurrentSector -= 2;
    } while (!p.Search->Found && !p.Search->Aborted &&
             (backward ? p.View.CurrentSector >= 0 : p.View.CurrentSector <= p.Target.LastSector));
    if (!p.Search->Found) CloseWindow(p.Windows);
    if (p.View.CurrentSector > p.Target.LastSector) --p.View.CurrentSector;
    if (p.View.CurrentSector < 0) p.View.CurrentSector = 0;
    ShowStatusLine(p, p.View.CurrentSector);
}

// Runs ScanTarget (or the literal scan) and ReportSearch from start with
// the pattern QRS on the target opened by open; the screen and the state
// after each.
struct ScanOutcome {
    std::vector<uint8_t> Final;
    SectorView After;
    int64_t LastSector;
    std::vector<Screen> Pauses;
};

ScanOutcome ScanFrom(Program& p, const std::function<void()>& open, int64_t start, bool literal,
                     ScanDirection direction = ScanDirection::Forward) {
    open();
    p.View.CurrentSector = start;
    p.Search->SearchPattern = p.Search->SearchEcho = "QRS";
    p.Search->SearchOrigin = start;
    ScriptResult run = RunScriptSteps(
        [&] {
            if (literal) {
                LiteralScan(p, direction);
            } else {
                ScanTarget(p, direction);
            }
            // As the read-mode loop draws what the search leaves.
            DrawReadScreen(p, ReportSearch(p));
        },
        {});
    return {ScreenImage(), p.View, p.Target.LastSector, run.PauseScreens};
}

void ExpectSameOutcome(const ScanOutcome& folded, const ScanOutcome& literal) {
    EXPECT_TRUE(folded.Final == literal.Final);
    EXPECT_TRUE(folded.Pauses == literal.Pauses);
    EXPECT_EQ(folded.After.CurrentSector, literal.After.CurrentSector);
    EXPECT_EQ(folded.After.ShownSector, literal.After.ShownSector);
    EXPECT_EQ(folded.After.SectorLength, literal.After.SectorLength);
    EXPECT_EQ(folded.After.FoundShown, literal.After.FoundShown);
    EXPECT_EQ(0, std::memcmp(folded.After.SectorBuffer, literal.After.SectorBuffer, 512));
}

TEST_F(SearchTest, FoldedScanEndsAsTheSectorBySectorScan) {
    struct Case {
        std::vector<std::pair<size_t, std::string>> Pieces;
        int64_t Start;
    } cases[] = {
        {{{2999 * 512 + 100, "QRS"}}, 5}, // the very end, far from the start
        {{{1500 * 512 + 511, "QRS"}, {2100 * 512, "QRS"}}, 0},
        {{}, 7}, // not found
    };
    for (const Case& c : cases) {
        // A partial last sector.
        std::string bytes = Sectors(3000, c.Pieces).substr(0, 3000 * 512 - 300);
        auto open = [&] { Open(bytes); };
        ExpectSameOutcome(ScanFrom(P, open, c.Start, false), ScanFrom(P, open, c.Start, true));
        // Backwards from the far end, down across the blocks to sector 0.
        const auto back = ScanDirection::Backward;
        ExpectSameOutcome(ScanFrom(P, open, 2999 - c.Start, false, back),
                          ScanFrom(P, open, 2999 - c.Start, true, back));
    }
    // Another program shortens the file after it was opened: the scan
    // follows the new end as the sector reads do.
    std::string bytes = Sectors(3000, {{2500 * 512, "QRS"}});
    auto openShortened = [&] {
        Open(bytes);
        std::filesystem::resize_file(Path, 1800 * 512 + 77);
    };
    ScanOutcome folded = ScanFrom(P, openShortened, 3, false);
    ExpectSameOutcome(folded, ScanFrom(P, openShortened, 3, true));
    EXPECT_EQ(folded.LastSector, 1800);
}

// A disk whose boot sector counts 30 sectors on an image of 20 (or 17):
// reading the sectors past the image fails. Each failed read shows its
// error word, as sector by sector, and the scan goes on. On the image of
// 17 the first failing read is the first sector of a block: the status
// line shown with its error word is that of the sector before it.
TEST_F(SearchTest, ReadErrorsDuringTheScanAreReportedAndTheScanGoesOn) {
    struct Case {
        int Sectors;
        int64_t Needle;
    } cases[] = {{19, 18}, {19, -1}, {16, -1}};
    for (const Case& c : cases) {
        const int64_t needle = c.Needle;
        std::string boot(512, '\0');
        boot[11] = 0x00;
        boot[12] = 0x02; // 512 bytes a sector
        boot[19] = 30;
        std::string image = boot + Sectors(c.Sectors);
        if (needle >= 0) image.replace(static_cast<size_t>(needle) * 512 + 100, 3, "QRS");
        const std::string path = TempDir() + "/disk.img";
        WriteFileBytes(path, image);
        const std::string config = TempDir() + "/mtoolsrc";
        WriteFileBytes(config, "drive a: file=\"" + path + "\"\n");
        setenv("MTOOLSRC", config.c_str(), 1);
        auto open = [&] {
            DosResetDrives();
            ASSERT_TRUE(RunProgram(P, {"A:"}).KeysRanOut);
            ASSERT_TRUE(P.Target.TargetIsDisk);
            ASSERT_EQ(P.Target.LastSector, 29);
        };
        ScanOutcome folded = ScanFrom(P, open, 1, false);
        ScanOutcome literal = ScanFrom(P, open, 1, true);
        // Backwards from the last sector, through the failing ones first.
        const auto back = ScanDirection::Backward;
        ScanOutcome foldedBack = ScanFrom(P, open, 29, false, back);
        ScanOutcome literalBack = ScanFrom(P, open, 29, true, back);
        unsetenv("MTOOLSRC");
        SCOPED_TRACE(c.Sectors);
        ExpectSameOutcome(folded, literal);
        ExpectSameOutcome(foldedBack, literalBack);
        EXPECT_EQ(folded.After.CurrentSector, needle >= 0 ? needle : 1);
        EXPECT_EQ(AnyScreenShows(folded.Pauses, 2, 64, "Read Error!"), needle < 0);
    }
}

// A disk whose boot sector counts 30 sectors on an image of 5: sectors 5 to
// 29 cannot be read, each showing "Read Error!" for three seconds. A key
// pressed during the first of those waits ends it, as every wait ends on
// a key, and stops the scan there: the box says it was stopped, and the
// 24 other waits (72 s) do not come.
TEST_F(SearchTest, AKeyDuringAReadErrorsWaitStopsTheScan) {
    std::string boot(512, '\0');
    boot[12] = 0x02; // 512 bytes a sector
    boot[19] = 30;
    const std::string path = TempDir() + "/disk.img";
    WriteFileBytes(path, boot + Sectors(4));
    const std::string config = TempDir() + "/mtoolsrc";
    WriteFileBytes(config, "drive a: file=\"" + path + "\"\n");
    SavedVariable saved("MTOOLSRC");
    setenv("MTOOLSRC", config.c_str(), 1);
    DosResetDrives();
    ASSERT_TRUE(RunProgram(P, {"A:"}).KeysRanOut);
    saved.Restore();
    Backend before = ActiveBackend;
    static void (*poll)(int);
    static int waitsSeen;
    poll = before.PollKeys;
    waitsSeen = 0;
    // The key comes a while into the first wait (not before it starts: a
    // key already waiting is taken away by the wait).
    ActiveBackend.PollKeys = [](int timeoutMs) {
        if (TextAt(2, 64, 11) == "Read Error!" && ++waitsSeen == 3) KeyQueuePushCode('x');
        poll(timeoutMs);
    };
    const uint64_t started = MillisecondsNow();
    ScriptResult run = FindTextKeys("QRS");
    ActiveBackend = before;
    EXPECT_TRUE(P.Search->Aborted);
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 40 - 31 / 2, Aborted));
    EXPECT_EQ(P.View.CurrentSector, 0);
    // One wait ended by the key, then the box's 20 seconds.
    EXPECT_LT(MillisecondsNow() - started, 30000u);
}

// A read that the storage does not answer (a dying disk takes 30 s and
// more): a key stops the scan at once, while the read is still held, and
// the box says so; the read ends on its own thread once let go. (A guard
// lets it go after a few seconds in any case, and the scan must have
// ended before that.)
TEST_F(SearchTest, AKeyStopsTheScanWhileAReadIsHeld) {
    for (ScanDirection direction : {ScanDirection::Forward, ScanDirection::Backward}) {
        const bool backward = direction == ScanDirection::Backward;
        SCOPED_TRACE(backward ? "backward" : "forward");
        Open(Sectors(400));
        DosInjectReadStall(Path, (backward ? 150 : 250) * 512);
        Backend before = ActiveBackend;
        static uint64_t ticks;
        static void (*poll)(int);
        static bool pressed;
        ticks = before.Now();
        poll = before.PollKeys;
        pressed = false;
        ActiveBackend.Now = [] { return ++ticks; };
        // The key comes once the scan waits for the held read.
        ActiveBackend.PollKeys = [](int timeoutMs) {
            if (!pressed && DosStalledReads() > 0) {
                pressed = true;
                KeyQueuePushCode('x');
            }
            poll(timeoutMs);
        };
        std::atomic<bool> ended{false}, letGo{false};
        std::thread guard([&] {
            for (int k = 0; k < 500 && !ended; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!ended) {
                letGo = true;
                DosReleaseReadStalls();
            }
        });
        ScriptResult run =
            backward ? RunScriptSteps([&] { CommandLoop(P); },
                                      {{{KeyEnd}, [&] { P.Search->SearchPattern = "QRS"; }},
                                       {{KeyCtrlF8}, nullptr}})
                     : FindTextKeys("QRS");
        const int held = DosStalledReads();
        ended = true;
        guard.join();
        ActiveBackend = before;
        DosClearInjectedFaults();
        // The held thread has ended before the next round looks for one.
        for (int k = 0; k < 500 && DosStalledReads() > 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(letGo) << "the scan waited for the held read";
        EXPECT_GT(held, 0);
        EXPECT_TRUE(P.Search->Aborted);
        EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 40 - 31 / 2, Aborted));
        EXPECT_EQ(P.View.CurrentSector, backward ? 399 : 0);
    }
}

// A file that another program makes longer after it was opened: F6, F8,
// Alt-F8 and Shift-F8 take its size first, as every move does, and search
// it to its new end; the start field is clamped to the new last sector.
TEST_F(SearchTest, SearchesFollowAFileThatHasGrown) {
    struct Case {
        const char* Name;
        std::vector<KeyCode> Before; // keys before the file grows
        std::vector<KeyCode> Keys;
        int64_t Found;
    } cases[] = {
        {"Shift-F8 from the old last sector", {KeyEnd}, {KeyShiftF8}, 8},
        {"F8 from past the old end", {}, Typed("QRS") + std::vector<KeyCode>{KeyEnter}, 8},
        {"F6 from past the old end", {}, Typed("51 52 53") + std::vector<KeyCode>{KeyEnter}, 8},
        {"Alt-F8 from past the old end", {}, Typed("qrs") + std::vector<KeyCode>{KeyEnter}, 8},
        {"F8 from the clamped start", {}, Typed("QRS") + std::vector<KeyCode>{KeyEnter}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(Sectors(4, {{512 + 4, "QRS"}}));
        // The pattern Shift-F8 repeats.
        FindTextKeys("QRS");
        ASSERT_EQ(P.View.CurrentSector, 1);
        Press(c.Before);
        // Another program writes six more sectors: QRS in sectors 8 and 9.
        WriteFileBytes(
            Path, Sectors(10, {{512 + 4, "QRS"}, {8 * 512 + 40, "QRS"}, {9 * 512 + 40, "QRS"}}));
        std::vector<KeyCode> keys = c.Keys;
        const std::string name = c.Name;
        if (name.rfind("F8", 0) == 0) keys.insert(keys.begin(), {KeyF8, KeyCtrlE});
        if (name.rfind("F6", 0) == 0) keys.insert(keys.begin(), {KeyF6, KeyCtrlE});
        if (name.rfind("Alt-F8", 0) == 0) keys.insert(keys.begin(), {KeyAltF8, KeyCtrlE});
        if (name.find("past the old end") != std::string::npos) {
            keys = keys + Typed("5") + std::vector<KeyCode>{KeyEnter};
        } else if (name.find("clamped") != std::string::npos) {
            keys = keys + Typed("99") + std::vector<KeyCode>{KeyEnter};
        }
        Press(keys);
        EXPECT_EQ(P.Target.LastSector, 9);
        EXPECT_EQ(P.View.CurrentSector, c.Found);
        EXPECT_TRUE(P.View.FoundShown);
    }
}

// A 3 TiB sparse target: the start field takes sector numbers above 2^32
// and the scan finds a needle in the last sector.
TEST_F(SearchTest, LargeTargetStartFieldAndScan) {
    const uint64_t size = 3ull << 40;
    const int64_t last = static_cast<int64_t>(size / 512 - 1);
    Path = TempDir() + "/sparse.bin";
    WriteFileBytes(Path, "");
    std::filesystem::resize_file(Path, size);
    {
        DosFile file;
        ASSERT_EQ(DosOpenFile(Path, DosAccess::ReadWrite, file), DosOk);
        size_t written = 0;
        ASSERT_EQ(DosWriteAt(file, size - 100, "needle", 6, written), DosOk);
        DosCloseFile(file);
    }
    ASSERT_TRUE(RunProgram(P, {Path}).KeysRanOut);
    std::string start = std::to_string(last - 3000);
    RunStages({{std::vector<KeyCode>{KeyF8} + Typed("needle") + std::vector<KeyCode>{KeyEnter},
                [] { EXPECT_EQ(TextAt(14, 32, 10), std::string(10, '\xF9')); }},
               {Typed(start) + std::vector<KeyCode>{KeyEnter}, nullptr}},
              [&] { CommandLoop(P); });
    EXPECT_EQ(P.View.CurrentSector, last);
    EXPECT_EQ(P.View.FoundPos, 412);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{412, 413, 414, 415, 416, 417}));
}

} // namespace

// Alt-F8: the F8 dialog under its own title; letters match in either case,
// the code page's own pairs too, and every match of the shown sector is
// marked as the sector holds it. Shift-F8 goes on in any case; F8 after it
// matches exactly again. The e acute is typed as the terminal gives it.
TEST_F(SearchTest, AltF8FindsTextInAnyCaseAndShiftF8KeepsIt) {
    // "caf\x90" is cafÉ, "CAF\x82" CAFé in the code page.
    Open(Sectors(8, {{2 * 512 + 10, "caf\x90"}, {2 * 512 + 100, "Caf\x82"}, {5 * 512, "CAF\x82"}}));
    auto typeCafe = [](const std::string& caf) {
        return [caf] {
            KeyQueuePushCode(KeyCtrlE); // the last text is offered: cleared
            for (char c : caf)
                KeyQueuePushCode(static_cast<uint8_t>(c));
            KeyQueuePushKey(0x82, U'\u00E9');
            KeyQueuePushCode(KeyEnter);
            KeyQueuePushCode(KeyEnter);
        };
    };
    ScriptResult run =
        RunScriptSteps([&] { CommandLoop(P); }, {{{KeyAltF8}, nullptr}, {{}, typeCafe("caF")}});
    EXPECT_NE(ScreenText(run.Screens[1], 10, 1, 80).find("Find Text, Any Case"), std::string::npos);
    EXPECT_EQ(P.Search->SearchPattern, "caF\x82");
    EXPECT_EQ(P.View.CurrentSector, 2);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{10, 11, 12, 13, 100, 101, 102, 103}));
    Press({KeyShiftF8});
    EXPECT_EQ(P.View.CurrentSector, 5);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{0, 1, 2, 3}));
    // The same letters with F8 find only the bytes as typed.
    RunScriptSteps([&] { CommandLoop(P); }, {{{KeyF8}, nullptr}, {{}, typeCafe("Caf")}});
    EXPECT_EQ(P.View.CurrentSector, 2);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{100, 101, 102, 103}));
    ScriptResult again = Press({KeyShiftF8});
    EXPECT_TRUE(AnyScreenShows(again.PauseScreens, 12, 40 - 31 / 2, NotFound));
    EXPECT_EQ(P.View.CurrentSector, 2);
}

// Ctrl-F8 and Alt-Shift-F8 look from the sector before the current one
// down to sector 0, across the blocks of a long target, and show the
// nearest match; at sector 0 there is nothing to look at, and before any
// search they beep as Shift-F8 does.
TEST_F(SearchTest, CtrlF8RepeatsTheSearchBackwards) {
    Open(Sectors(3000, {{100, "QRS"},
                        {1200 * 512 + 509, "QRS"},
                        {1700 * 512 + 511, "QRS"},
                        {2990 * 512 + 5, "QRS"}}));
    for (KeyCode key : {KeyCtrlF8, KeyAltShiftF8}) {
        int bells = HeadlessBellCount();
        Press({key});
        EXPECT_EQ(HeadlessBellCount(), bells + 1);
        EXPECT_EQ(P.View.CurrentSector, 0);
    }
    FindTextKeys("QRS", "2950");
    ASSERT_EQ(P.View.CurrentSector, 2990);
    Press({KeyCtrlF8});
    EXPECT_EQ(P.View.CurrentSector, 1200); // the cut match at 1700 lies in two sectors
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{509, 510, 511}));
    Press({KeyAltShiftF8});
    EXPECT_EQ(P.View.CurrentSector, 0);
    EXPECT_EQ(MarkedOffsets(), (std::vector<int>{100, 101, 102}));
    int bells = HeadlessBellCount();
    Press({KeyCtrlF8});
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_EQ(P.View.CurrentSector, 0);
    // Not found below: the box, and the sector it started from.
    FindTextKeys("QRS", "1201");
    ASSERT_EQ(P.View.CurrentSector, 2990);
    FindTextKeys("TUV", "9"); // not found: back at 2990
    ScriptResult run = Press({KeyCtrlF8});
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 40 - 31 / 2, NotFound));
    EXPECT_EQ(P.View.CurrentSector, 2990);
    EXPECT_FALSE(P.View.FoundShown);
}
