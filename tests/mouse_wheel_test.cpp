// The mouse wheel: the key decoder's wheel steps, read mode moving as PgDn
// and PgUp do, every other place passing over the wheel (a question, a
// help window, a scan's test for a key), and the real program in tmux,
// which asks the terminal for button reports only, and for none with
// --no-mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "key_stages.h"
#include "platform/terminal/key_decoder.h"
#include "read_mode_script.h"
#include "search/search.h"
#include "shell/command_loop.h"
#include "tmux_session.h"

namespace {

std::vector<uint16_t> Codes(const DecodedKeys& keys) {
    return {keys.Codes, keys.Codes + keys.Count};
}

TEST(WheelDecoding, WheelStepsAreKeysOtherMouseEventsNone) {
    const uint32_t button1Pressed = 002u;
    struct Case {
        const char* Name;
        bool EscapeFirst;
        uint32_t Buttons;
        std::vector<uint16_t> Codes;
    } cases[] = {
        {"up", false, CursesKey::WheelUpPressed, {KeyWheelUp}},
        {"down", false, CursesKey::WheelDownPressed, {KeyWheelDown}},
        {"a click", false, button1Pressed, {}},
        {"nothing", false, 0, {}},
        // An Esc that waited is the Esc key, before the step.
        {"Esc, then down", true, CursesKey::WheelDownPressed, {KeyEsc, KeyWheelDown}},
        {"Esc, then a click", true, button1Pressed, {KeyEsc}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        if (c.EscapeFirst) {
            EXPECT_EQ(decoder.Feed(27, false, 0).Count, 0);
        }
        EXPECT_EQ(Codes(decoder.FeedMouse(c.Buttons)), c.Codes) << c.Name;
        EXPECT_FALSE(decoder.Pending()) << c.Name;
    }
}

std::string TenSectorFile() {
    std::string path = TempDir() + "/ten.bin";
    WriteFileBytes(path, PatternBytes(10 * 512));
    return path;
}

// The wheel does in read mode what PgDn and PgUp do, the removal of the
// found-bytes highlight included: the same screens, sectors and bells.
TEST(WheelInReadMode, StepsMoveAsPgDnAndPgUp) {
    const std::string path = TenSectorFile();
    auto offset600 = Typed("600");
    struct Case {
        const char* Name;
        std::vector<KeyCode> Before;
        KeyCode Wheel, Key;
        int64_t Sector;
    } cases[] = {
        {"down", {}, KeyWheelDown, KeyPgDn, 1},
        {"down from a marked byte", Join({{KeyShiftF4}, offset600}), KeyWheelDown, KeyPgDn, 2},
        {"up from a marked byte", Join({{KeyShiftF4}, offset600}), KeyWheelUp, KeyPgUp, 0},
        {"up at the first sector", {}, KeyWheelUp, KeyPgUp, 0},
        {"down at the last sector", {KeyEnd}, KeyWheelDown, KeyPgDn, 9},
    };
    for (const Case& c : cases) {
        Program wheel, keys;
        ScriptResult byWheel = RunScript(wheel, {path}, {{Join({c.Before, {c.Wheel}}), nullptr}});
        int wheelBells = HeadlessBellCount();
        ScriptResult byKey = RunScript(keys, {path}, {{Join({c.Before, {c.Key}}), nullptr}});
        EXPECT_TRUE(byWheel.Screens.back() == byKey.Screens.back()) << c.Name;
        EXPECT_EQ(wheel.View.CurrentSector, c.Sector) << c.Name;
        EXPECT_EQ(keys.View.CurrentSector, c.Sector) << c.Name;
        EXPECT_FALSE(wheel.View.FoundShown) << c.Name;
        EXPECT_EQ(wheelBells, HeadlessBellCount()) << c.Name;
    }
}

// A question takes every key but Y as no, a help window any key as the end
// of it: the wheel is no key to either, and it is not kept for read mode.
TEST(WheelElsewhere, QuestionsAndWindowsPassOverIt) {
    const std::string path = TenSectorFile();
    struct Case {
        const char* Name;
        std::vector<KeyCode> Open;
        int Row;
        std::string Shown;
        std::vector<KeyCode> Answer;
    } cases[] = {
        {"quit", {KeyEsc}, 14, "Quit Vantor? ", {'n'}},
        {"write", {KeyF3, '4', '1', KeyF4}, 14, "make these changes", {'n', KeyEsc}},
        {"help", {KeyF10}, 3, "Read Mode Command Keys", {' '}},
    };
    for (const Case& c : cases) {
        Program p;
        ASSERT_TRUE(RunProgram(p, {path}).KeysRanOut);
        auto shown = [&] { EXPECT_NE(RowText(c.Row).find(c.Shown), std::string::npos) << c.Name; };
        RunResult run = RunStages({{c.Open, shown},
                                   {{KeyWheelDown, KeyWheelUp, KeyWheelDown}, shown},
                                   {c.Answer, nullptr}},
                                  [&] { CommandLoop(p); });
        EXPECT_TRUE(run.KeysRanOut) << c.Name; // still in read mode: no quit
        EXPECT_EQ(p.View.CurrentSector, 0) << c.Name;
    }
    EXPECT_EQ(ReadFileBytes(path), PatternBytes(10 * 512));
}

// A key stops a scan; the wheel does not.
TEST(WheelElsewhere, AScanGoesOnPastIt) {
    std::string bytes = PatternBytes(200 * 512);
    bytes.replace(150 * 512 + 3, 9, "WHEELTEST");
    std::string path;
    Program p;
    ASSERT_TRUE(RunOnNewTarget(p, bytes, path).KeysRanOut);
    Keys({KeyF8});
    TypeText("WHEELTEST");
    Keys({KeyEnter, KeyEnter, KeyWheelDown, KeyWheelDown});
    RunSteps(p, CommandLoop);
    EXPECT_TRUE(p.Search->Found);
    EXPECT_FALSE(p.Search->Aborted);
    EXPECT_EQ(p.View.CurrentSector, 150);
}

class WheelInTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
        Path = Session.Directory() + "/data.bin";
        WriteFileBytes(Path, PatternBytes(10 * 512));
    }
    void Start(std::vector<std::string> options) {
        options.insert(options.begin(), VANTOR_BINARY);
        options.push_back(Path);
        ASSERT_TRUE(Session.Start(options));
        ASSERT_TRUE(Session.WaitFor("Sector:     0 of     9")) << Session.Screen();
    }
    // A step of the wheel as an xterm reports it in SGR mode, which the
    // terminal description of xterm-256color has ncurses ask for.
    void Wheel(bool down) { Session.Bytes(down ? "\x1b[<65;30;10M" : "\x1b[<64;30;10M"); }

    TmuxSession Session;
    std::string Path;
};

TEST_F(WheelInTerminal, TheWheelMovesInReadModeOnly) {
    Start({});
    // Reports of button presses, not of every motion: the terminal's own
    // selection still works with Shift.
    EXPECT_EQ(Session.PaneFormat("#{mouse_standard_flag} #{mouse_sgr_flag}"), "1 1");
    EXPECT_EQ(Session.PaneFormat("#{mouse_button_flag} #{mouse_all_flag}"), "0 0");
    Wheel(true);
    ASSERT_TRUE(Session.WaitFor("Sector:     1 of     9")) << Session.Screen();
    Wheel(true);
    ASSERT_TRUE(Session.WaitFor("Sector:     2 of     9")) << Session.Screen();
    Wheel(false);
    ASSERT_TRUE(Session.WaitFor("Sector:     1 of     9")) << Session.Screen();

    Session.Key("Escape");
    ASSERT_TRUE(Session.WaitFor("Quit Vantor?")) << Session.Screen();
    Wheel(true);
    Wheel(false);
    // A click is no answer either.
    Session.Bytes("\x1b[<0;30;10M\x1b[<0;30;10m");
    ASSERT_TRUE(Session.WaitForQuiet()) << Session.Screen();
    EXPECT_TRUE(Session.Shows("Quit Vantor?")) << Session.Screen();
    Session.Type("n");
    ASSERT_TRUE(Session.WaitForGone("Quit Vantor?")) << Session.Screen();
    EXPECT_TRUE(Session.Shows("Sector:     1 of     9")) << Session.Screen();

    Session.Key("Escape");
    ASSERT_TRUE(Session.WaitFor("Quit Vantor?")) << Session.Screen();
    Session.Type("y");
    EXPECT_EQ(Session.WaitForExit(), 0) << Session.Screen();
    // The terminal reports the mouse no more.
    EXPECT_EQ(Session.PaneFormat("#{mouse_any_flag}"), "0");
}

TEST_F(WheelInTerminal, NoMouseAsksForNothing) {
    Start({"--no-mouse"});
    EXPECT_EQ(Session.PaneFormat("#{mouse_any_flag}"), "0");
    Session.Key("Escape");
    ASSERT_TRUE(Session.WaitFor("Quit Vantor?")) << Session.Screen();
    Session.Type("y");
    EXPECT_EQ(Session.WaitForExit(), 0) << Session.Screen();
}

} // namespace
