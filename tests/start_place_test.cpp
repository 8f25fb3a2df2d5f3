// --sector and --offset on the command line: the target opens as F4 or
// Shift-F4 would leave it, and a place past the end of the target is a
// usage error before anything is shown (one without a target: the command
// line's tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "search/search.h"
#include "search/seek.h"
#include "shell/command_loop.h"

namespace {

// What a place given on the command line must leave exactly as the keys do. The screen image
// belongs to the platform and not to a Program, so a snapshot has to be taken before the next
// program draws.
struct Seen {
    std::vector<uint8_t> Screen;
    int64_t Sector;
    bool FoundShown;
    int FoundPos;
    std::string NumberEntry, SearchPattern;
};

Seen SeenOf(const Program& p) {
    return {ScreenImage(),   p.View.CurrentSector, p.View.FoundShown,
            p.View.FoundPos, p.Seek->NumberEntry,  p.Search->SearchPattern};
}

// The command's key, the entry character by character, then Enter. The cast to uint8_t below keeps
// a character above 127 from becoming a negative key code.
std::vector<KeyCode> Typing(KeyCode command, const std::string& entry) {
    std::vector<KeyCode> keys{command};
    for (char c : entry)
        keys.push_back(static_cast<uint8_t>(c));
    keys.push_back(KeyEnter);
    return keys;
}

TEST(StartPlace, OpensAsF4OrShiftF4WouldLeaveIt) {
    const std::string path = TempDir() + "/target.bin";
    // The target is 12 bytes short of 300 sectors, so sector 299 holds 500 bytes and the last
    // offset is 153587, byte 499 of that sector.
    WriteFileBytes(path, PatternBytes(300 * 512 - 12, 3));
    const std::string last = std::to_string(300 * 512 - 13);
    // Keys holds the decimal form throughout: 0x11 and 11h are both 17, and 0x3E8 is 1000.
    // NumberEntry is compared too, so the option's own spelling must not stay behind as the entry.
    // Offset 1000 lies in sector 1, since 1000 / 512 is 1 with 488 over.
    struct Case {
        std::vector<std::string> Options;
        std::vector<KeyCode> Keys;
        int64_t Sector;
    } cases[] = {
        {{"--sector", "17"}, Typing(KeyF4, "17"), 17},
        {{"--sector", "0x11"}, Typing(KeyF4, "17"), 17},
        {{"--sector=11h"}, Typing(KeyF4, "17"), 17},
        {{"--sector", "0"}, Typing(KeyF4, "0"), 0},
        {{"--sector", "299"}, Typing(KeyF4, "299"), 299},
        {{"--offset", "1000"}, Typing(KeyShiftF4, "1000"), 1},
        {{"--offset", "0x3E8"}, Typing(KeyShiftF4, "1000"), 1},
        {{"--offset", "0"}, Typing(KeyShiftF4, "0"), 0},
        // The last byte, in the partial last sector.
        {{"--offset", last}, Typing(KeyShiftF4, last), 299},
    };
    for (const Case& c : cases) {
        Program given;
        std::vector<std::string> arguments = c.Options;
        arguments.push_back(path);
        ASSERT_TRUE(RunProgram(given, arguments).KeysRanOut) << c.Options[0];
        Seen fromCommandLine = SeenOf(given);

        // The second program gets the target alone and reaches the place by keys, so a difference
        // between the snapshots comes from the option.
        Program typed;
        ASSERT_TRUE(RunProgram(typed, {path}).KeysRanOut);
        for (KeyCode k : c.Keys)
            Keys({k});
        RunSteps(typed, CommandLoop);
        Seen fromKeys = SeenOf(typed);

        const std::string name = c.Options.back();
        EXPECT_EQ(fromCommandLine.Sector, c.Sector) << name;
        // Only an offset names a byte to mark. The whole word is compared, so an offset case has
        // to keep the option and its number as two arguments.
        EXPECT_EQ(fromCommandLine.FoundShown, c.Options[0] == "--offset") << name;
        EXPECT_EQ(fromCommandLine.Sector, fromKeys.Sector) << name;
        EXPECT_EQ(fromCommandLine.FoundShown, fromKeys.FoundShown) << name;
        EXPECT_EQ(fromCommandLine.FoundPos, fromKeys.FoundPos) << name;
        EXPECT_EQ(fromCommandLine.NumberEntry, fromKeys.NumberEntry) << name;
        EXPECT_EQ(fromCommandLine.SearchPattern, fromKeys.SearchPattern) << name;
        EXPECT_TRUE(fromCommandLine.Screen == fromKeys.Screen) << name;
    }
}

TEST(StartPlace, AfterAnOffsetShiftF8HasNothingToRepeat) {
    Program p;
    const std::string path = TempDir() + "/target.bin";
    WriteFileBytes(path, PatternBytes(20 * 512));
    // 5000 is 9 * 512 + 392, hence sector 9.
    ASSERT_TRUE(RunProgram(p, {"--offset", "5000", path}).KeysRanOut);
    EXPECT_EQ(p.View.CurrentSector, 9);
    EXPECT_TRUE(p.View.FoundShown);
    // Bells are compared as a difference, so that those rung during start-up do not count.
    int bells = HeadlessBellCount();
    Keys({KeyShiftF8});
    RunSteps(p, CommandLoop);
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_EQ(p.View.CurrentSector, 9);
    // The marking goes with the next clearing key, as after Shift-F4.
    EXPECT_FALSE(p.View.FoundShown);
}

TEST(StartPlace, PastTheEndIsAUsageError) {
    const std::string dir = TempDir();
    const std::string path = dir + "/target.bin";
    const std::string small = dir + "/small.bin";
    WriteFileBytes(path, PatternBytes(300 * 512));
    WriteFileBytes(small, PatternBytes(1000));
    // Sectors run from 0 to 299, so 300 (0x12C) is the first one past the end, as 153600 is the
    // first offset past 153599. The message must repeat the number as it was given. The small file
    // has 488 bytes in its last sector, so offset 1000 is refused by the byte count although
    // sector 1 exists.
    struct Case {
        std::vector<std::string> Arguments;
        std::string Message;
    } cases[] = {
        {{"--sector", "300", path}, "vantor: --sector 300: past the end (the last sector is 299)"},
        {{"--sector", "0x12C", path},
         "vantor: --sector 0x12C: past the end (the last sector is 299)"},
        {{path, "--offset", "153600"},
         "vantor: --offset 153600: past the end (the target holds 153600 bytes)"},
        // Past the last byte, though inside the last sector.
        {{"--offset", "1000", small},
         "vantor: --offset 1000: past the end (the target holds 1000 bytes)"},
    };
    for (const Case& c : cases) {
        Program p;
        RunResult r = RunProgram(p, c.Arguments);
        EXPECT_TRUE(r.Ended) << c.Message;
        EXPECT_EQ(r.ExitCode, 2) << c.Message;
        EXPECT_EQ(HeadlessConsoleText(), c.Message + "\n");
        // Nothing was shown: no banner, no screen, no prompt.
        EXPECT_EQ(RowText(2), std::string(80, ' ')) << c.Message;
        EXPECT_EQ(RowText(12), std::string(80, ' ')) << c.Message;
    }
    // The last byte of the small file is a place.
    Program p;
    // 999 - 512 is 487: the last of the 488 bytes in sector 1, counted from 0.
    ASSERT_TRUE(RunProgram(p, {"--offset", "999", small}).KeysRanOut);
    EXPECT_EQ(p.View.CurrentSector, 1);
    EXPECT_EQ(p.View.FoundPos, 487);
}

} // namespace
