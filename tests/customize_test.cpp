// The customisation screen: its lines and keys, the presets, the colour
// picker, the preview, "Choose One:" and what the run does afterwards.
#include <gtest/gtest.h>

#include "custom/customize.h"
#include "custom/program_file.h"
#include "custom_fixture.h"
#include "harness.h"
#include "shell/start_up.h"

namespace {

// Feeds keys to the customisation screen on a headless display and reads the result from the
// screen cells, the settings in use and the program file. Keys are handed over one at a time, and
// a callback gets the index of the key being asked for: index i shows the screen after the first i
// keys, and an index equal to the number of keys shows it after the last. Adding or removing a key
// in a script therefore means adjusting the index its callback tests. The program file is a small
// one with a settings record at byte 1024, so saving can be checked there.
const uint8_t ColourBytes[ColourSlotCount] = {0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D,
                                              0x01, 0x1A, 0x4E, 0x4F, 0x4F};
const uint8_t MonoBytes[ColourSlotCount] = {0x0F, 0x07, 0x07, 0x0F, 0x07, 0x70,
                                            0x00, 0x8F, 0x07, 0x0F, 0x70};
const char* const Labels[ColourSlotCount] = {
    "Filename Display",         "Sector # / Dialog Boxes",  "Heading / Odd Bytes",
    "Even Bytes / Main Window", "Mode \"Wait\" Message",    "Bytes Changed in Edit mode",
    "Border Color (CGA)",       "Bytes Found by Search",    "Help Windows Border/Normal",
    "Help Windows Bright Text", "Cursor in Edit mode (**)",
};

// The row of the pointer (CDh 10h at column 2), 0 when none is shown.
int PointerRow() {
    // Rows 4 to 16 hold the 13 lines: two switches, then the 11 colour slots. The scan goes on
    // after a hit, so that a pointer left behind on an old line is noticed.
    int found = 0;
    for (int row = 4; row <= 16; ++row) {
        if (CharAt(row, 2) == 0xCD && CharAt(row, 3) == 0x10) {
            EXPECT_EQ(found, 0) << "two pointers";
            found = row;
        }
    }
    return found;
}

class CustomizeTest : public ::testing::Test {
  protected:
    Program P;

    void SetUp() override {
        FreshStart(P);
        ProgramFile = TempDir() + "/program";
        WriteFileBytes(ProgramFile, RecordFileBytes(BuiltInSettings()));
        SetProgramFileForTest(P, ProgramFile);
    }
    void TearDown() override { SetProgramFileForTest(P, ""); }

    // Runs the screen with the keys; look(i) sees the screen when key i is
    // asked for. Returns after Customize returns (or the keys run out).
    RunResult Run(std::vector<KeyCode> keys, std::function<void(size_t)> look = nullptr) {
        // The keys must be in place before the run starts, because the screen asks for its first
        // key during RunSteps.
        FeedKeys(std::move(keys), std::move(look));
        return RunSteps(P, Customize);
    }

    std::string ProgramFile;
};

TEST_F(CustomizeTest, ScreenShowsTheLinesTheKeyLineAndThePreview) {
    // The checks sit in a callback; without this flag a run that never asked for a key would pass
    // without checking the screen.
    bool looked = false;
    RunResult run = Run({}, [&](size_t) {
        looked = true;
        EXPECT_NE(RowText(1).find("Customization for Vantor 6.6"), std::string::npos);
        EXPECT_EQ(TextAt(4, 5, 22), "Confirm Writes / Exit?");
        EXPECT_EQ(AttrAt(4, 5), 0x0F);
        EXPECT_EQ(TextAt(5, 5, 22), "Display Values in Hex?");
        EXPECT_EQ(TextAt(4, 33, 3), "Yes");
        EXPECT_EQ(TextAt(5, 33, 3), "No ");
        EXPECT_EQ(AttrAt(5, 33), 0x0F);
        // Slot k stands on row k + 5, slot 1 on row 6 and slot 11 on row 16, with its label
        // painted in its own colour.
        for (int k = 1; k <= ColourSlotCount; ++k) {
            std::string label = Labels[k - 1];
            EXPECT_EQ(TextAt(k + 5, 5, static_cast<int>(label.size())), label);
            EXPECT_EQ(AttrAt(k + 5, 5), ColourBytes[k - 1]) << label;
        }
        EXPECT_EQ(PointerRow(), 4);
        const std::string keyLine =
            "[ Esc:Done  F3:Monochrome  F4:Color  F5:Read current settings ]";
        size_t at = RowText(25).find(keyLine);
        ASSERT_NE(at, std::string::npos) << RowText(25);
        // find counts from 0 and screen columns from 1. In the key line "Esc" starts two cells
        // after the bracket, and the colon follows at 5, where the plain help colour returns.
        int column = static_cast<int>(at) + 1;
        EXPECT_EQ(AttrAt(25, column), AttrHelp(P.Palette));
        EXPECT_EQ(AttrAt(25, column + 2), AttrHelpBright(P.Palette)); // "Esc"
        EXPECT_EQ(AttrAt(25, column + 5), AttrHelp(P.Palette));       // ":Done"
        // The miniature main screen in the working colours.
        EXPECT_EQ(TextAt(3, 55, 10), "[ Vantor ]");
        EXPECT_EQ(AttrAt(3, 55), 0x1F);
        EXPECT_EQ(CharAt(3, 42), 0xC9); // double frame
        EXPECT_EQ(AttrAt(3, 42), 0x1E);
        EXPECT_EQ(TextAt(4, 44, 8), "Filename");
        EXPECT_EQ(AttrAt(4, 44), 0x4F);
        EXPECT_EQ(AttrAt(4, 56), 0x4E);
        EXPECT_EQ(AttrAt(4, 69), 0x2F);
        EXPECT_EQ(CharAt(7, 44), '0');
        // Neighbouring bytes take turns between the odd and the even colour, 1Fh and 1Eh, in the
        // hexadecimal part and in the characters at the right.
        EXPECT_EQ(AttrAt(7, 44), 0x1F);
        EXPECT_EQ(AttrAt(7, 46), 0x1E);
        EXPECT_EQ(CharAt(7, 67), '.');
        EXPECT_EQ(AttrAt(7, 67), 0x1F);
        EXPECT_EQ(AttrAt(7, 68), 0x1E);
        EXPECT_EQ(TextAt(5, 67, 6), "Edited");
        EXPECT_EQ(AttrAt(5, 67), 0x1D);
        EXPECT_EQ(TextAt(6, 69, 5), "Found");
        EXPECT_EQ(AttrAt(6, 69), 0x1A);
        EXPECT_EQ(TextAt(9, 55, 8), "[ Help ]");
        EXPECT_EQ(AttrAt(9, 55), 0x4E);
        EXPECT_EQ(TextAt(10, 56, 6), "Bright");
        EXPECT_EQ(AttrAt(10, 56), 0x4F);
        EXPECT_EQ(TextAt(8, 71, 2), "**");
    });
    EXPECT_TRUE(run.KeysRanOut);
    EXPECT_TRUE(looked);
    EXPECT_TRUE(P.Custom->InCustomization);
}

TEST_F(CustomizeTest, LinesWrapAroundAtBothEnds) {
    const struct {
        std::vector<KeyCode> keys;
        int row;
    } cases[] = {
        {{KeyUp}, 16},                  // line 0 -> 12
        {{KeyUp, KeyDown}, 4},          // line 12 -> 0
        {{KeyDown, KeyDown, KeyUp}, 5}, // line 2 -> 1
        {Repeat(KeyDown, 13), 4},
        {{KeyDown, KeyDown, 'x', KeyF1}, 6}, // other keys do nothing
    };
    for (const auto& c : cases) {
        FreshStart(P);
        RunResult run = Run(c.keys);
        EXPECT_TRUE(run.KeysRanOut);
        EXPECT_EQ(PointerRow(), c.row);
    }
}

TEST_F(CustomizeTest, SwitchKeysShowAndApplyTheirValues) {
    const struct {
        std::vector<KeyCode> keys;
        const char* confirm;
        const char* hex;
        // NoConfirm is the opposite of what the first line shows: "No" there means true. HexValues
        // goes with its line.
        bool noConfirm, hexValues;
    } cases[] = {
        {{'n'}, "No ", "No ", true, false},
        {{'N', 'Y'}, "Yes", "No ", false, false},
        {{KeyEnter}, "No ", "No ", true, false},
        {{KeyEnter, KeyEnter}, "Yes", "No ", false, false},
        {{KeyDown, 'y'}, "Yes", "Yes", false, true},
        {{KeyDown, KeyEnter, 'n'}, "Yes", "No ", false, false},
    };
    for (const auto& c : cases) {
        FreshStart(P);
        std::vector<KeyCode> keys = c.keys;
        // Index of the Esc added next: the screen is looked at after the case's own keys and
        // before it is left. For {'N', 'Y'} that is 2.
        size_t shown = keys.size();
        keys.insert(keys.end(), {KeyEsc, 'q'});
        Run(keys, [&](size_t i) {
            if (i != shown) return;
            EXPECT_EQ(TextAt(4, 33, 3), c.confirm);
            EXPECT_EQ(TextAt(5, 33, 3), c.hex);
        });
        // Q leaves without saving, yet the values chosen stay in use.
        EXPECT_EQ(P.Settings.NoConfirm, c.noConfirm);
        EXPECT_EQ(P.Settings.HexValues, c.hexValues);
        EXPECT_FALSE(P.Custom->InCustomization);
    }
}

// Down to slot 1 (4Fh: row 4, column 15 of the grid), Enter, the moves.
std::vector<KeyCode> PickSlotOne(std::vector<KeyCode> moves) {
    return Join({{KeyDown, KeyDown, KeyEnter}, moves});
}

TEST_F(CustomizeTest, PickerMovesStopAtTheEdgesAndEscRestores) {
    const struct {
        std::vector<KeyCode> moves;
        // The grid's row is the high digit and its column the low one: from 4Fh, three Downs give
        // 7Fh, and four Downs with 15 Lefts give 80h. In these cases b and B take the cell
        // reached, as Enter does.
        uint8_t picked;
    } cases[] = {
        {{KeyRight, KeyEnter}, 0x4F},                              // column 15 is the edge
        {Join({Repeat(KeyDown, 20), {KeyRight, KeyEnter}}), 0xFF}, // row 15 too
        {Join({Repeat(KeyUp, 9), Repeat(KeyLeft, 20), {'b'}}), 0x00},
        {Join({Repeat(KeyDown, 3), {KeyEnter}}), 0x7F},                 // row 7, column 15
        {Join({Repeat(KeyDown, 4), Repeat(KeyLeft, 15), {'B'}}), 0x80}, // row 8, column 0
        {{KeyDown, KeyLeft, KeyF1, 'x', KeyEsc}, 0x4F},                 // Esc restores
    };
    for (const auto& c : cases) {
        FreshStart(P);
        std::vector<KeyCode> keys = PickSlotOne(c.moves);
        // Index of the Esc that follows the picker's keys, when the picker has closed and the
        // customisation screen waits again.
        size_t closed = keys.size();
        keys.insert(keys.end(), {KeyEsc, 'q'});
        Run(keys, [&](size_t i) {
            if (i != closed) return;
            EXPECT_EQ(AttrAt(6, 5), c.picked) << "label after the picker";
            EXPECT_EQ(AttrAt(4, 44), c.picked) << "preview after the picker";
            EXPECT_EQ(CharAt(5, 32), ' ') << "picker closed";
        });
        EXPECT_EQ(P.Settings.Colours[0], c.picked);
        EXPECT_EQ(P.Settings.Colours[1], 0x4E);
    }
}

TEST_F(CustomizeTest, PickerShowsTheGridTheStartCellAndTheMarkers) {
    std::vector<KeyCode> keys = PickSlotOne({KeyDown, KeyLeft});
    Run(keys, [&](size_t i) {
        if (i == 3) { // the picker has just opened on 4Fh
            EXPECT_NE(RowText(4).find("Pick a Color"), std::string::npos);
            EXPECT_EQ(CharAt(4, 31), 0xDA); // single frame round the grid
            EXPECT_EQ(CharAt(21, 48), 0xD9);
            EXPECT_EQ(TextAt(22, 28, 24), " CR accepts, ESC aborts ");
            EXPECT_EQ(AttrAt(22, 28), 0x0E);
            // Attribute 16 * r + c stands at row 5 + r, column 32 + c. The start cell 4Fh, at row
            // 9 and column 47, holds another character and is checked on its own below.
            for (int r = 0; r < 16; ++r) {
                for (int c = 0; c < 16; ++c) {
                    if (r == 4 && c == 15) continue;
                    ASSERT_EQ(CharAt(5 + r, 32 + c), 0xFE);
                    ASSERT_EQ(AttrAt(5 + r, 32 + c), 16 * r + c);
                }
            }
            EXPECT_EQ(CharAt(9, 47), 0x0F); // the start cell
            EXPECT_EQ(AttrAt(9, 47), 0x4F);
            EXPECT_EQ(CharAt(9, 31), 0x1A);
            EXPECT_EQ(CharAt(21, 47), 0x18);
            EXPECT_EQ(AttrAt(21, 47), 0x0E);
        }
        // 5 is the number of keys, so this is the screen after both moves. The old marks must have
        // turned back into frame characters, and the new ones stand at row 10 and column 46.
        if (i == 5) { // one down and one left: 5Eh
            EXPECT_EQ(CharAt(9, 31), 0xB3);
            EXPECT_EQ(CharAt(10, 31), 0x1A);
            EXPECT_EQ(CharAt(21, 47), 0xC4);
            EXPECT_EQ(CharAt(21, 46), 0x18);
            EXPECT_EQ(AttrAt(6, 5), 0x5E) << "the label shows the candidate";
            int row = 0, column = 0;
            GetCursorPos(row, column);
            EXPECT_EQ(row, 10);
            EXPECT_EQ(column, 46);
            EXPECT_TRUE(CursorVisible());
        }
    });
}

TEST_F(CustomizeTest, PresetsChangeOnlyTheColours) {
    // F3 then Q: the monochrome attributes become the colour bytes.
    P.Settings.HexValues = true;
    SetColours(P.Palette, P.Settings, true);
    Run({KeyDown, KeyDown, KeyF3, KeyEsc, 'Q'});
    for (int k = 0; k < ColourSlotCount; ++k)
        EXPECT_EQ(P.Settings.Colours[k], MonoBytes[k]);
    EXPECT_TRUE(P.Settings.HexValues);
    EXPECT_EQ(ReadFileBytes(ProgramFile), RecordFileBytes(BuiltInSettings())) << "Q saves nothing";

    // F4 then S stores the built-in colour bytes, from any start.
    Settings odd = BuiltInSettings();
    for (auto& colour : odd.Colours)
        colour = 0x35;
    P.Settings = odd;
    SetColours(P.Palette, P.Settings, true);
    bool looked = false;
    Run({KeyF4, KeyEsc, 'S'}, [&](size_t i) {
        if (i != 1) return;
        looked = true;
        EXPECT_EQ(AttrAt(6, 5), 0x4F);
        EXPECT_EQ(AttrAt(3, 42), 0x1E) << "preview redrawn";
    });
    EXPECT_TRUE(looked);
    // The string from ReadFileBytes lives until the end of this statement, long enough for the
    // record to be read; a pointer kept for later would dangle.
    Settings stored = SettingsFromRecord(
        reinterpret_cast<const uint8_t*>(ReadFileBytes(ProgramFile).data()) + RecordFileOffset);
    for (int k = 0; k < ColourSlotCount; ++k)
        EXPECT_EQ(stored.Colours[k], ColourBytes[k]);
}

TEST_F(CustomizeTest, F5LoadsTheStoredSwitchesAndColours) {
    Settings saved;
    saved.NoConfirm = true;
    saved.HexValues = true;
    for (int k = 0; k < ColourSlotCount; ++k)
        saved.Colours[k] = static_cast<uint8_t>(0x21 + k);
    WriteFileBytes(ProgramFile, RecordFileBytes(saved));
    bool looked = false;
    Run({KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyF5, KeyEsc, 'q'}, [&](size_t i) {
        // Key 6 is the Esc after five Downs and F5, so the screen shows what F5 loaded.
        if (i != 6) return;
        looked = true;
        EXPECT_EQ(TextAt(4, 33, 3), "No ");
        EXPECT_EQ(TextAt(5, 33, 3), "Yes");
        for (int k = 1; k <= ColourSlotCount; ++k)
            EXPECT_EQ(AttrAt(k + 5, 5), 0x20 + k);
        EXPECT_EQ(AttrAt(4, 44), 0x21);
    });
    EXPECT_TRUE(looked);
    EXPECT_TRUE(P.Settings.NoConfirm);
    EXPECT_TRUE(P.Settings.HexValues);
    EXPECT_EQ(P.Settings.Colours[10], 0x2B);
}

TEST_F(CustomizeTest, ChooseOneAnswersOnlySQAndEsc) {
    std::vector<KeyCode> keys = {KeyEsc, KeyF1, KeyUp, KeyEnter, 'x', KeyF10, 'q'};
    Run(keys, [&](size_t i) {
        if (i == 1) {
            EXPECT_NE(RowText(8).find("Choose One:"), std::string::npos);
            EXPECT_EQ(TextAt(10, 14, 51), "<S>ave changes, <Q>uit trying, or <Esc> to go back:");
            EXPECT_EQ(AttrAt(10, 14), 0x70);
            EXPECT_EQ(PointerRow(), 0) << "Esc erased the pointer";
        }
        // Indexes 2 to 6 are the states after F1, Up, Enter, x and F10: the question must still be
        // open after each of them.
        if (i >= 2 && i < 7) {
            EXPECT_NE(RowText(8).find("Choose One:"), std::string::npos) << "after key " << i;
        }
    });
    EXPECT_FALSE(P.Custom->InCustomization);
    EXPECT_EQ(OpenWindowCount(P.Windows), 0);
}

TEST_F(CustomizeTest, EscAtChooseOneStartsAgainFromTheValuesInUse) {
    std::vector<uint8_t> before = ScreenImage();
    bool looked = false;
    Run({'n', KeyDown, 'y', KeyDown, KeyF3, KeyEsc, KeyEsc}, [&](size_t i) {
        // This is after the second Esc. Before it the script had turned confirming off,
        // hexadecimal on and the colours to monochrome; all of that must be gone.
        if (i != 7) return;
        looked = true;
        EXPECT_EQ(RowText(8).find("Choose One:"), std::string::npos);
        EXPECT_EQ(TextAt(4, 33, 3), "Yes");
        EXPECT_EQ(TextAt(5, 33, 3), "No ");
        EXPECT_EQ(AttrAt(6, 5), 0x4F);
        EXPECT_EQ(AttrAt(11, 5), 0x1D);
        EXPECT_EQ(PointerRow(), 4) << "the lines start again at line 0";
    });
    EXPECT_TRUE(looked);

    // Leaving then brings back the screen from before.
    FreshStart(P);
    before = ScreenImage();
    Run({KeyEsc, 'q'});
    EXPECT_EQ(ScreenImage(), before);
    EXPECT_FALSE(CursorVisible());
}

TEST_F(CustomizeTest, MonochromeDisplayStartsFromTheMonochromeAttributes) {
    FreshPlatform();
    SetProgramFileForTest(P, ProgramFile);
    bool looked = false;
    // Fed directly and not through Run, because the customisation is to be reached through the /i
    // parameter of a whole program start.
    FeedKeys({KeyEsc, 'Q'}, [&](size_t i) {
        if (i != 0) return;
        looked = true;
        for (int k = 1; k <= ColourSlotCount; ++k)
            EXPECT_EQ(AttrAt(k + 5, 5), MonoBytes[k - 1]);
    });
    SetParameters({"/i", "/b"});
    RunResult run = RunSteps(P, StartProgram);
    EXPECT_TRUE(looked);
    // Started by parameter, the customisation ends the program with code 0 when left.
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0);
}

TEST_F(CustomizeTest, AnUnopenableProgramFileAsksForItsNameAndEscLeaves) {
    // Short enough that the message ends well before column 74.
    const std::string missing = "/gone-vantor-test/vantor";
    SetProgramFileForTest(P, missing);
    const std::vector<uint8_t> before = ScreenImage();
    const Settings inUse = P.Settings;
    bool looked = false;
    RunResult run = Run({KeyEsc}, [&](size_t i) {
        if (i != 0) return;
        looked = true;
        EXPECT_EQ(TextAt(7, 5, 21 + static_cast<int>(missing.size()) + 14),
                  " Cannot find or open " + missing + " - try again! ");
        // The message's characters stay in the cells while black on black hides them. The whole 70
        // columns from 5 to 74 are checked, past the end of the message.
        for (int column = 5; column <= 74; ++column)
            ASSERT_EQ(AttrAt(7, column), 0x00) << "made invisible over 70 columns: " << column;
        EXPECT_EQ(TextAt(5, 5, 51), "Enter the filename you have chosen for Vantor 6.6: ");
        EXPECT_EQ(TextAt(6, 5, static_cast<int>(missing.size())), missing);
        EXPECT_EQ(AttrAt(6, 5), 0x0E);
    });
    EXPECT_TRUE(looked);
    EXPECT_FALSE(run.KeysRanOut);
    EXPECT_FALSE(P.Custom->InCustomization);
    EXPECT_EQ(ScreenImage(), before);
    EXPECT_EQ(P.Settings.Colours[0], inUse.Colours[0]);

    // A name typed at the prompt is used; F3 takes it like Enter.
    FreshStart(P);
    SetProgramFileForTest(P, missing);
    // Ctrl-E comes first so that the typed name takes the place of the offered one.
    std::vector<KeyCode> keys = {KeyCtrlE};
    for (char c : ProgramFile)
        keys.push_back(static_cast<uint8_t>(c));
    keys.insert(keys.end(), {KeyF3, 'n', KeyEsc, 'S'});
    Run(keys);
    EXPECT_EQ(P.Custom->ProgramFileName, ProgramFile);
    EXPECT_TRUE(
        SettingsFromRecord(reinterpret_cast<const uint8_t*>(ReadFileBytes(ProgramFile).data()) +
                           RecordFileOffset)
            .NoConfirm);
}

// A program file name longer than the 70-column field is offered whole
// after a failure, so that a slip at its end can be mended there; the
// message shows the name's end in PC characters.
TEST_F(CustomizeTest, ALongProgramFileNameIsOfferedWholeForCorrection) {
    // The 60 letters and the rest of the path pass 70 characters, however short the temporary
    // directory's name is.
    const std::string top = TempDir() + "/" + std::string(60, 'p');
    const std::string dir = top + "/caf\xC3\xA9";
    std::filesystem::create_directories(dir);
    const std::string program = dir + "/vantor";
    WriteFileBytes(program, RecordFileBytes(BuiltInSettings()));
    SetProgramFileForTest(P, program + "x");
    // The name as the screen has it: é is two bytes in UTF-8 and the single byte 82h in code page
    // 437.
    const std::string shown = top + "/caf\x82/vantorx";
    bool looked = false;
    // Backspace at the end removes the x, so the name accepted is the existing file; that works
    // only if the field holds more than it shows.
    Run({KeyEnd, KeyBackspace, KeyEnter, KeyEsc, 'Q'}, [&](size_t i) {
        if (i != 0) return;
        looked = true;
        // The message takes 74 columns: 21 of text, the ~ for the cut, the last 38 characters of
        // the name and 14 of text.
        EXPECT_EQ(TextAt(7, 5, 74),
                  " Cannot find or open ~" + shown.substr(shown.size() - 38) + " - try again! ");
        EXPECT_EQ(TextAt(6, 5, 70), shown.substr(0, 69) + "\x10");
    });
    EXPECT_TRUE(looked);
    EXPECT_EQ(P.Custom->ProgramFileName, program);
}

} // namespace

namespace {

TEST_F(CustomizeTest, CtrlZComesBackToTheSectorInColourWithTheNewColours) {
    std::string target = TempDir() + "/disk.bin";
    WriteFileBytes(target, PatternBytes(5000));
    // From a monochrome display: the screen starts from the monochrome
    // attributes; F3 and Q make them the colour bytes.
    FreshPlatform();
    // Key 1 is asked for once Ctrl-Z has opened the customisation, so the callback sees its first
    // screen.
    FeedKeys({KeyCtrlZ, KeyDown, KeyDown, KeyF3, KeyEsc, 'q'}, [](size_t i) {
        if (i != 1) return;
        EXPECT_EQ(AttrAt(6, 5), 0x0F);
        EXPECT_EQ(AttrAt(11, 5), 0x70);
    });
    SetParameters({target, "/B"});
    RunResult run = RunSteps(P, StartProgram);
    EXPECT_TRUE(run.KeysRanOut);
    EXPECT_FALSE(P.Custom->InCustomization);
    EXPECT_TRUE(P.Palette.ColourMode);
    for (int k = 0; k < ColourSlotCount; ++k)
        EXPECT_EQ(P.Settings.Colours[k], MonoBytes[k]);
    EXPECT_EQ(AttrFilename(P.Palette), 0x0F);
    EXPECT_EQ(AttrAt(2, 5), 0x0F) << RowText(2);
    // The sector is read again over the borrowed buffer and shown.
    EXPECT_EQ(TextAt(3, 7, 4), "0007") << RowText(3);
    // The second byte of the pattern is 7, as in the "0007" above; the buffer lent to the
    // customisation holds the sector again.
    EXPECT_EQ(P.View.SectorBuffer[1], 7);
    EXPECT_EQ(OpenWindowCount(P.Windows), 0);
}

} // namespace
