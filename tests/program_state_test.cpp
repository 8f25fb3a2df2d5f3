/*
 * Checks the state a Program starts with: settings, palette, parameters, and the target that the
 * command line selects. The fixture tests call SetColours or InitState directly on a Program that
 * has the built-in settings. The StartUp tests instead go through the program's own start-up with
 * a 600-byte file, then look at the palette, the target and the emulated screen. The platform is
 * global state, so it is made fresh and the parameters are set before the code that reads them
 * runs.
 */
#include <gtest/gtest.h>

#include "custom/settings_block.h"
#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "shell/command_loop.h"
#include "shell/start_up.h"

namespace {

// GoogleTest builds a new fixture for each test, so changes to the Program or its settings do not
// carry over from one test to the next.
class ProgramStateTest : public ::testing::Test {
  protected:
    Program P;

    void SetUp() override {
        FreshPlatform();
        SetBuiltInSettings(P.Settings);
    }
};

TEST_F(ProgramStateTest, BuiltInSettingsComeFromTheSettingsRecord) {
    EXPECT_FALSE(P.Settings.NoConfirm);
    EXPECT_FALSE(P.Settings.HexValues);
    // One byte for each colour slot, in slot order; the loop below relies on ColourSlotCount being
    // no more than these 11.
    const uint8_t expected[] = {0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D, 0x01, 0x1A, 0x4E, 0x4F, 0x4F};
    for (int k = 0; k < ColourSlotCount; ++k)
        EXPECT_EQ(P.Settings.Colours[k], expected[k]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(SettingsRecordImage.data()) % 512, 0u);
}

TEST_F(ProgramStateTest, ColourSlotsTheirMarkersAndTheBorder) {
    SetColours(P.Palette, P.Settings, true);
    // Slots count from 1 but Colours from 0: slot 1 has Colours[0], 0x4F. A marker is the byte
    // 0xFF followed by the slot's attribute; the casts matter because a plain char may be signed,
    // and 0xFF would then compare as -1.
    for (int slot = 1; slot <= ColourSlotCount; ++slot) {
        ASSERT_EQ(Marker(P.Palette, slot).size(), 2u);
        EXPECT_EQ(static_cast<uint8_t>(Marker(P.Palette, slot)[0]), 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(Marker(P.Palette, slot)[1]), SlotAttr(P.Palette, slot));
        EXPECT_EQ(SlotAttr(P.Palette, slot), P.Settings.Colours[slot - 1]);
    }
    EXPECT_EQ(ReadColourSelect(), 0x01);

    // With false the palette no longer follows Settings.Colours: the filename attribute goes from
    // 0x4F to 0x0F, though the settings are unchanged.
    SetColours(P.Palette, P.Settings, false);
    EXPECT_EQ(AttrFilename(P.Palette), 0x0F);
    EXPECT_EQ(AttrChanged(P.Palette), 0x70);
    EXPECT_EQ(AttrBorder(P.Palette), 0x00);
    EXPECT_EQ(AttrFound(P.Palette), 0x8F);
    EXPECT_EQ(ReadColourSelect(), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(Marker(P.Palette, SlotEditCursor)[1]), 0x70);
}

// A monochrome adapter (a terminal without colours) starts as "/B" does;
// Ins still gives the colour bytes.
TEST(StartUp, MonochromeAdapterStartsInTheMonochromeAttributes) {
    Program p;
    std::string file = TempDir() + "/mono.bin";
    WriteFileBytes(file, PatternBytes(600));
    FreshPlatform(7);
    SetParameters({file});
    // No keys are queued, so start-up is expected to run until it wants one, which KeysRanOut
    // reports.
    ASSERT_TRUE(RunSteps(p, StartProgram).KeysRanOut);
    // The order matters: the first pass looks at the state start-up left, the second at the same
    // Program after Ins. MonochromeAttributes is indexed by the slot itself, Colours by slot - 1.
    for (bool ins : {false, true}) {
        if (ins) {
            Keys({KeyIns});
            ASSERT_TRUE(RunSteps(p, CommandLoop).KeysRanOut);
        }
        for (int slot = 1; slot <= ColourSlotCount; ++slot) {
            EXPECT_EQ(SlotAttr(p.Palette, slot),
                      ins ? p.Settings.Colours[slot - 1] : MonochromeAttributes[slot])
                << "slot " << slot << (ins ? " after Ins" : "");
        }
        EXPECT_EQ(ReadColourSelect(), ins ? 0x01 : 0x00);
        // Byte 0 of the grid is even: the main window's attribute.
        EXPECT_EQ(AttrAt(3, 7), ins ? 0x1E : 0x0F);
    }
}

TEST_F(ProgramStateTest, SlashBInEitherPositionSelectsMonochrome) {
    const std::vector<std::vector<std::string>> lines = {{"/b"}, {"file", "/B"}, {"/B", "file"}};
    for (const auto& line : lines) {
        SetParameters(line);
        InitState(P, TestCommandLine());
        EXPECT_EQ(AttrFilename(P.Palette), 0x0F);
        EXPECT_EQ(AttrBorder(P.Palette), 0x00);
    }
    // The loop left the palette monochrome, so this also shows that InitState brings the colours
    // back when no "/b" is given.
    SetParameters({"file"});
    InitState(P, TestCommandLine());
    EXPECT_EQ(AttrFilename(P.Palette), 0x4F);
}

TEST_F(ProgramStateTest, ParametersAreUpperCasedAndTheTargetRuleCountsThem) {
    struct Case {
        std::vector<std::string> line;
        bool fromCommandLine;
    };
    // One or two parameters name a target unless the only one is "/b"; none, or three, do not.
    const Case cases[] = {
        {{}, false},
        {{"disk.img"}, true},
        {{"/b"}, false},
        {{"disk.img", "/b"}, true},
        {{"/b", "disk.img"}, true},
        {{"a", "b", "c"}, false},
    };
    for (const Case& c : cases) {
        SetParameters(c.line);
        InitState(P, TestCommandLine());
        EXPECT_EQ(TargetFromCommandLineRule(P.Session), c.fromCommandLine) << c.line.size();
    }
    SetParameters({"disk.img", "/i"});
    InitState(P, TestCommandLine());
    EXPECT_EQ(P.Session.Param1, "DISK.IMG");
    EXPECT_EQ(P.Session.Param2, "/I");
}

TEST_F(ProgramStateTest, InitStateGivesTheStartValues) {
    // Every value is first set to something other than its start value, so the checks fail if
    // InitState leaves one alone.
    P.View.CurrentSector = 99;
    P.Display.ShowNonAscii = P.View.FoundShown = P.Display.HighlightRecords = true;
    P.Display.RecordLength = 12;
    P.Target.TargetName = "X";
    SetParameters({});
    InitState(P, TestCommandLine());
    EXPECT_EQ(P.View.CurrentSector, 0);
    EXPECT_FALSE(P.Display.ShowNonAscii || P.View.FoundShown || P.Display.HighlightRecords);
    EXPECT_EQ(P.Display.RecordLength, 0);
    EXPECT_TRUE(P.Target.TargetName.empty());
    EXPECT_FALSE(P.Session.StartDirectory.empty());
    EXPECT_EQ(OpenWindowCount(P.Windows), 0);
}

// The command line through the whole start-up: which target is opened and
// in which colours.
TEST(StartUp, CommandLineChoosesTheTargetAndTheColours) {
    // One Program serves all the cases, so each run must also replace the target and colours left
    // by the run before.
    Program p;
    std::string file = TempDir() + "/start.bin";
    WriteFileBytes(file, PatternBytes(600));
    struct Case {
        std::vector<std::string> Line;
        bool Opened;      // the file is the target; else the prompt waits
        int ExitCode;     // -1: still running
        uint8_t Filename; // the attribute of slot 1
    } cases[] = {
        {{file}, true, -1, 0x4F},
        {{file, "/b"}, true, -1, 0x0F},
        {{"/b", file}, false, 1, 0x0F}, // "/b" is the name, and no file has it
        {{file, "x", "y"}, false, -1, 0x4F},
        {{file, "/b", "y"}, false, -1, 0x0F},
    };
    for (const Case& c : cases) {
        RunResult run = RunProgram(p, c.Line);
        std::string line = c.Line[0] + " ... " + std::to_string(c.Line.size());
        EXPECT_EQ(run.Ended ? run.ExitCode : -1, c.ExitCode) << line;
        // The target must carry the name as typed, not the upper-cased form that Param1 holds. A
        // run that ended counts as not opened, whatever the target still says.
        EXPECT_EQ(!run.Ended && p.Target.TargetName == file && DosFileIsOpen(p.Target.TargetFile),
                  c.Opened)
            << line;
        EXPECT_EQ(AttrFilename(p.Palette), c.Filename) << line;
    }
}

} // namespace
