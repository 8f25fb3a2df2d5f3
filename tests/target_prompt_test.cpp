// The target prompt under the banner: at a start without a target and
// after F5. The tests run in a directory of their own, so that typed names
// and the directory browser find the fixture files there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "key_stages.h"
#include "platform/terminal/key_decoder.h"
#include "shell/command_loop.h"
#include "shell/start_up.h"
#include "ui/line_editor.h"

namespace {

std::vector<KeyCode> Typed(const std::string& text, KeyCode last = KeyEnter) {
    std::vector<KeyCode> keys;
    for (char c : text)
        keys.push_back(static_cast<uint8_t>(c));
    keys.push_back(last);
    return keys;
}

std::string Dots(int n) {
    return std::string(static_cast<size_t>(n), EmptyMark);
}

// Types text as a terminal sends it: each character through the key
// decoder, with the character it types beside its key code.
void TypeAsTerminal(const std::u32string& text) {
    KeyDecoder decoder;
    for (char32_t c : text) {
        DecodedKeys keys = decoder.Feed(c, false, 1000);
        for (int i = 0; i < keys.Count; ++i)
            KeyQueuePushKey(keys.Codes[i], keys.Characters[i]);
    }
}

class TargetPromptTest : public ::testing::Test {
  protected:
    Program P;

    std::string Dir;
    std::string SavedDirectory;

    void SetUp() override {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        SavedDirectory = buffer;
        Dir = TempDir();
        ASSERT_EQ(chdir(Dir.c_str()), 0);
        WriteFileBytes(Dir + "/Data.Bin", PatternBytes(1024, 1));
    }
    void TearDown() override { ASSERT_EQ(chdir(SavedDirectory.c_str()), 0); }

    // Starts the program with these parameters and runs the stages.
    RunResult Start(const std::vector<std::string>& parameters,
                    const std::vector<KeyStage>& stages) {
        P = Program();
        FreshPlatform();
        SetParameters(parameters);
        return RunStages(stages, [&] { StartProgram(P); });
    }

    static bool PromptShown() {
        return TextAt(9, 6, 17) == "Enter file/disk (" && TextAt(7, 4, 1) != " ";
    }
};

TEST_F(TargetPromptTest, AStartWithoutATargetAsksForOneUnderTheBanner) {
    RunResult r =
        Start({}, {{{}, [&] {
                        EXPECT_NE(RowText(2).find("*****  Vantor  *****"), std::string::npos);
                        EXPECT_EQ(TextAt(9, 6, 34), "Enter file/disk (Esc:exit CR:dir):");
                        EXPECT_EQ(AttrAt(9, 6), AttrDialog(P.Palette));
                        EXPECT_EQ(AttrAt(9, 23), AttrFilename(P.Palette)); // Esc
                        EXPECT_EQ(AttrAt(9, 26), AttrDialog(P.Palette));
                        EXPECT_EQ(AttrAt(9, 32), AttrFilename(P.Palette)); // CR
                        EXPECT_EQ(TextAt(9, 40, 35), Dots(35));
                        EXPECT_EQ(AttrAt(9, 40), AttrFilename(P.Palette));
                        EXPECT_EQ(AttrAt(7, 4), AttrDialog(P.Palette));
                        EXPECT_NE(RowText(22).find("Editing Keys"), std::string::npos);
                    }}});
    EXPECT_TRUE(r.KeysRanOut);
}

TEST_F(TargetPromptTest, ATypedNameOpensAsTyped) {
    Start({}, {{Typed("Data.Bin"), [this] {
                    EXPECT_EQ(P.Target.TargetName, "Data.Bin");
                    EXPECT_EQ(TextAt(2, 5, 9), "Data.Bin ");
                    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
                    EXPECT_EQ(TextAt(3, 7, 2), "01");
                    EXPECT_EQ(ReadFileBytes(Dir + "/Data.Bin"), PatternBytes(1024, 1));
                }}});
}

TEST_F(TargetPromptTest, EscAtThePromptEndsTheProgram) {
    RunResult r = Start({}, {{{KeyEsc}, nullptr}});
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(TargetPromptTest, AWrongNameComesBackInTheFieldForCorrection) {
    int bells = 0;
    Start({}, {{Typed("data.bin"),
                [&] {
                    EXPECT_TRUE(PromptShown());
                    EXPECT_EQ(TextAt(9, 40, 10), "data.bin" + Dots(2));
                    bells = HeadlessBellCount();
                }},
               {{KeyLeft, 'D', KeyRight, KeyRight, KeyRight, KeyRight, 'B', KeyEnter}, [&] {
                    EXPECT_EQ(P.Target.TargetName, "Data.Bin");
                    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
                }}});
    EXPECT_GE(bells, 3); // the message's three tones
}

TEST_F(TargetPromptTest, EnterOnAnEmptyFieldOpensTheDirectoryBrowser) {
    // Leaving the browser without a choice shows the prompt again.
    Start({}, {{{KeyEnter}, [] { EXPECT_NE(RowText(5).find(".."), std::string::npos); }},
               {{KeyEsc}, [] {
                    EXPECT_TRUE(PromptShown());
                    EXPECT_EQ(TextAt(9, 40, 35), Dots(35));
                }}});

    // Choosing the file opens it by its full name.
    Start({}, {{{KeyEnter, KeyDown, KeyEnter}, [this] {
                    EXPECT_EQ(P.Target.TargetName, Dir + "/Data.Bin");
                    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
                }}});
}

TEST_F(TargetPromptTest, F5AsksForAnotherTargetAndKeepsTheDisplaySwitches) {
    WriteFileBytes(Dir + "/other.bin", std::string(600, 'z'));
    // The banner of a target named on the command line takes the first key.
    Start({"Data.Bin"}, {{{}, nullptr},
                         {{KeyCtrlR, '1', '0', KeyEnter, KeyF7, KeyF5},
                          [] {
                              EXPECT_TRUE(PromptShown());
                              // The field offers the name of the target shown so far.
                              EXPECT_EQ(TextAt(9, 40, 9), "Data.Bin" + Dots(1));
                          }},
                         {Typed("other.bin"), [&] {
                              EXPECT_EQ(P.Target.TargetName, "other.bin");
                              EXPECT_EQ(P.View.CurrentSector, 0);
                              EXPECT_EQ(P.Target.LastSector, 1);
                              EXPECT_EQ(TextAt(3, 7, 4), "7A7A");
                              EXPECT_TRUE(P.Display.HighlightRecords);
                              EXPECT_TRUE(P.Display.ShowNonAscii);
                              EXPECT_NE(AttrAt(3, 7 + 2 * 9),
                                        AttrAt(3, 7 + 2 * 10)); // a record starts at 10
                              EXPECT_EQ(TextAt(25, 3, 8), " F1:Save");
                          }}});
}

TEST_F(TargetPromptTest, AfterF5AWrongNameShowsThePromptAgainAndEscEndsTheProgram) {
    RunResult r = Start({"Data.Bin"}, {{{}, nullptr},
                                       {{KeyF5, 'x', '.', 'b', 'i', 'n', KeyEnter},
                                        [] {
                                            EXPECT_TRUE(PromptShown());
                                            EXPECT_EQ(TextAt(9, 40, 6), "x.bin" + Dots(1));
                                        }},
                                       {{KeyEsc}, nullptr}});
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 0);
}

// The field is 35 characters wide; a longer name offered in it and taken
// back unchanged is the whole name, not its first 35 characters.
TEST_F(TargetPromptTest, ALongNameTakenBackUnchangedIsKeptWhole) {
    const std::string name = Dir + "/a-name-long-enough-to-pass-the-field.bin";
    ASSERT_GT(name.size(), 35u);
    WriteFileBytes(name, std::string(512, 'q'));
    Start({name}, {{{}, nullptr}, {{KeyF5, KeyEnter}, [&] {
                                       EXPECT_EQ(P.Target.TargetName, name);
                                       EXPECT_EQ(TextAt(2, 64, 6), " Read ");
                                       EXPECT_EQ(TextAt(3, 7, 2), "71");
                                   }}});
}

// The field is 35 columns wide; a path typed into it is kept whole, spaces
// and all.
TEST_F(TargetPromptTest, ATypedPathLongerThanTheFieldOpensWhole) {
    const std::string name = Dir + "/x/with space dir/x.img";
    ASSERT_GT(name.size(), 35u);
    std::filesystem::create_directories(Dir + "/x/with space dir");
    WriteFileBytes(name, std::string(512, 'w'));
    Start({}, {{Typed(name), [&] {
                    EXPECT_EQ(P.Target.TargetName, name);
                    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
                    EXPECT_EQ(TextAt(3, 7, 2), "77");
                }}});
}

// F5 offers the current name whole, however long: End, Backspace and one
// typed character change only its last character.
TEST_F(TargetPromptTest, EditingALongCurrentNameKeepsAllOfIt) {
    std::string dir = Dir + "/" + std::string(200, 'd');
    std::filesystem::create_directories(dir);
    std::string first = dir + "/" + std::string(334 - dir.size(), 'n') + "a";
    std::string second = first.substr(0, first.size() - 1) + "b";
    ASSERT_EQ(first.size(), 336u);
    WriteFileBytes(first, std::string(512, 'a'));
    WriteFileBytes(second, std::string(512, 'b'));
    Start({first}, {{{}, nullptr}, {{KeyF5, KeyEnd, KeyBackspace, 'b', KeyEnter}, [&] {
                                        EXPECT_EQ(P.Target.TargetName, second);
                                        EXPECT_EQ(TextAt(3, 7, 2), "62");
                                    }}});
}

// A name is typed as the terminal sends it, e acute and all, and opened by
// its own bytes; row 2 shows each character as its PC character.
TEST_F(TargetPromptTest, ACharacterTypedFromTheTerminalOpensTheNameTyped) {
    WriteFileBytes(Dir + "/caf\xC3\xA9.bin", std::string(512, 'c'));
    Start({}, {{{}, [] { TypeAsTerminal(U"caf\u00E9.bin\r"); }},
               {{}, [&] {
                    EXPECT_EQ(P.Target.TargetName, "caf\xC3\xA9.bin");
                    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
                    EXPECT_EQ(TextAt(2, 5, 9), "caf\x82.bin ");
                }}});
}

} // namespace
