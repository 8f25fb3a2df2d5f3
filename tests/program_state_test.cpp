#include <gtest/gtest.h>

#include "custom/settings_block.h"
#include "harness.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "shell/command_loop.h"
#include "shell/program_state.h"

namespace {

class ProgramStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FreshPlatform();
        SetBuiltInSettings(State.Settings);
    }
};

TEST_F(ProgramStateTest, BuiltInSettingsComeFromTheSettingsRecord) {
    EXPECT_FALSE(State.Settings.NoConfirm);
    EXPECT_FALSE(State.Settings.HexValues);
    const uint8_t expected[] = {0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D, 0x01, 0x1A, 0x4E, 0x4F, 0x4F};
    for (int k = 0; k < ColourSlotCount; ++k)
        EXPECT_EQ(State.Settings.Colours[k], expected[k]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(SettingsRecordImage.data()) % 512, 0u);
}

TEST_F(ProgramStateTest, ColourSlotsTheirMarkersAndTheBorder) {
    SetColours(true);
    for (int slot = 1; slot <= ColourSlotCount; ++slot) {
        ASSERT_EQ(Marker(slot).size(), 2u);
        EXPECT_EQ(static_cast<uint8_t>(Marker(slot)[0]), 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(Marker(slot)[1]), SlotAttr(slot));
        EXPECT_EQ(SlotAttr(slot), State.Settings.Colours[slot - 1]);
    }
    EXPECT_EQ(ReadColourSelect(), 0x01);

    SetColours(false);
    EXPECT_EQ(AttrFilename(), 0x0F);
    EXPECT_EQ(AttrChanged(), 0x70);
    EXPECT_EQ(AttrBorder(), 0x00);
    EXPECT_EQ(AttrFound(), 0x8F);
    EXPECT_EQ(ReadColourSelect(), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(Marker(SlotEditCursor)[1]), 0x70);
}

// A monochrome adapter (a terminal without colours) starts as "/B" does;
// Ins still gives the colour bytes.
TEST(StartUp, MonochromeAdapterStartsInTheMonochromeAttributes) {
    std::string file = TempDir() + "/mono.bin";
    WriteFileBytes(file, PatternBytes(600));
    FreshPlatform(7);
    SetParameters({file});
    ASSERT_TRUE(RunSteps(StartUp).KeysRanOut);
    for (bool ins : {false, true}) {
        if (ins) {
            Keys({KeyIns});
            ASSERT_TRUE(RunSteps(CommandLoop).KeysRanOut);
        }
        for (int slot = 1; slot <= ColourSlotCount; ++slot) {
            EXPECT_EQ(SlotAttr(slot),
                      ins ? State.Settings.Colours[slot - 1] : MonochromeAttributes[slot])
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
        InitState();
        EXPECT_EQ(AttrFilename(), 0x0F);
        EXPECT_EQ(AttrBorder(), 0x00);
    }
    SetParameters({"file"});
    InitState();
    EXPECT_EQ(AttrFilename(), 0x4F);
}

TEST_F(ProgramStateTest, ParametersAreUpperCasedAndTheTargetRuleCountsThem) {
    struct Case {
        std::vector<std::string> line;
        bool fromCommandLine;
    };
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
        InitState();
        EXPECT_EQ(TargetFromCommandLineRule(), c.fromCommandLine) << c.line.size();
    }
    SetParameters({"disk.img", "/i"});
    InitState();
    EXPECT_EQ(State.Session.Param1, "DISK.IMG");
    EXPECT_EQ(State.Session.Param2, "/I");
}

TEST_F(ProgramStateTest, InitStateGivesTheStartValues) {
    State.View.CurrentSector = 99;
    State.Display.ShowNonAscii = State.View.FoundShown = State.Display.HighlightRecords = true;
    State.Display.RecordLength = 12;
    State.Target.TargetName = "X";
    SetParameters({});
    InitState();
    EXPECT_EQ(State.View.CurrentSector, 0);
    EXPECT_FALSE(State.Display.ShowNonAscii || State.View.FoundShown ||
                 State.Display.HighlightRecords);
    EXPECT_EQ(State.Display.RecordLength, 0);
    EXPECT_TRUE(State.Target.TargetName.empty());
    EXPECT_FALSE(State.Session.StartDirectory.empty());
    EXPECT_EQ(OpenWindowCount(State.Windows), 0);
}

// The command line through the whole start-up: which target is opened and
// in which colours.
TEST(StartUp, CommandLineChoosesTheTargetAndTheColours) {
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
        RunResult run = RunProgram(c.Line);
        std::string line = c.Line[0] + " ... " + std::to_string(c.Line.size());
        EXPECT_EQ(run.Ended ? run.ExitCode : -1, c.ExitCode) << line;
        EXPECT_EQ(!run.Ended && State.Target.TargetName == file &&
                      DosFileIsOpen(State.Target.TargetFile),
                  c.Opened)
            << line;
        EXPECT_EQ(AttrFilename(), c.Filename) << line;
    }
}

} // namespace
