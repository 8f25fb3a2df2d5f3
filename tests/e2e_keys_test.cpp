// Every key the program uses, sent as the bytes that each kind of terminal
// sends for it, must reach the program as its key: each one is checked by
// what it visibly does (a window, a moved sector, the mode word, changed
// attributes) on the real program in tmux.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "tmux_session.h"

namespace {

// A key as a terminal sends it: raw bytes, or (for a terminal that tmux
// itself is) the tmux key name, which tmux turns into its own sequence.
struct Stroke {
    std::string Raw;
    std::string Name;
};

Stroke Raw(const std::string& bytes) {
    return {bytes, ""};
}
Stroke Named(const std::string& name) {
    return {"", name};
}

using KeyTable = std::map<std::string, Stroke>;

// The keys that are the same bytes on every terminal.
KeyTable CommonKeys() {
    return {
        {"Tab", Raw("\t")},
        {"Esc", Raw("\x1b")},
        {"Enter", Raw("\r")},
        {"Ctrl-P", Raw("\x10")},
        {"Ctrl-R", Raw("\x12")},
        {"Ctrl-Z", Raw("\x1a")},
        {"Ctrl-C", Raw("\x03")},
        {"Ctrl-Space", Raw(std::string(1, '\0'))},
        {"Alt-1", Raw("\x1b"
                      "1")},
        {"Alt-0", Raw("\x1b"
                      "0")},
    };
}

// xterm (and the terminals that copy it) in keypad-transmit mode, which
// ncurses turns on: SS3 for F1-F4, the cursor keys and Home/End; CSI with
// a modifier parameter for the shifted function keys.
KeyTable XtermKeys() {
    KeyTable keys = CommonKeys();
    KeyTable own = {
        {"F1", Raw("\x1bOP")},           {"F2", Raw("\x1bOQ")},
        {"F3", Raw("\x1bOR")},           {"F4", Raw("\x1bOS")},
        {"F5", Raw("\x1b[15~")},         {"F6", Raw("\x1b[17~")},
        {"F7", Raw("\x1b[18~")},         {"F8", Raw("\x1b[19~")},
        {"F9", Raw("\x1b[20~")},         {"F10", Raw("\x1b[21~")},
        {"Home", Raw("\x1bOH")},         {"End", Raw("\x1bOF")},
        {"PgUp", Raw("\x1b[5~")},        {"PgDn", Raw("\x1b[6~")},
        {"Up", Raw("\x1bOA")},           {"Down", Raw("\x1bOB")},
        {"Right", Raw("\x1bOC")},        {"Left", Raw("\x1bOD")},
        {"Ins", Raw("\x1b[2~")},         {"Del", Raw("\x1b[3~")},
        {"Shift-Tab", Raw("\x1b[Z")},    {"Shift-F2", Raw("\x1b[1;2Q")},
        {"Shift-F4", Raw("\x1b[1;2S")},  {"Shift-F7", Raw("\x1b[18;2~")},
        {"Shift-F8", Raw("\x1b[19;2~")}, {"Alt-F8", Raw("\x1b[19;3~")},
        {"Ctrl-F8", Raw("\x1b[19;5~")},
    };
    for (auto& [name, stroke] : own)
        keys[name] = stroke;
    return keys;
}

// Inside tmux (or screen) the program's terminal is the multiplexer: the
// keys are what tmux sends for them, whatever the outer terminal is.
KeyTable TmuxKeys() {
    KeyTable keys = CommonKeys();
    const char* const names[][2] = {
        {"F1", "F1"},          {"F2", "F2"},         {"F3", "F3"},         {"F4", "F4"},
        {"F5", "F5"},          {"F6", "F6"},         {"F7", "F7"},         {"F8", "F8"},
        {"F9", "F9"},          {"F10", "F10"},       {"Home", "Home"},     {"End", "End"},
        {"PgUp", "PPage"},     {"PgDn", "NPage"},    {"Up", "Up"},         {"Down", "Down"},
        {"Right", "Right"},    {"Left", "Left"},     {"Ins", "IC"},        {"Del", "DC"},
        {"Shift-Tab", "BTab"}, {"Shift-F2", "S-F2"}, {"Shift-F4", "S-F4"}, {"Shift-F7", "S-F7"},
        {"Shift-F8", "S-F8"},  {"Tab", "Tab"},       {"Esc", "Escape"},    {"Enter", "Enter"},
        {"Alt-F8", "M-F8"},    {"Ctrl-F8", "C-F8"},
    };
    for (const auto& [key, name] : names)
        keys[key] = Named(name);
    return keys;
}

// The Linux console as distributions set up its keyboard (the keymaps
// that loadkeys loads): F1-F5 as ESC [ [ A-E, the editing keys as VT220
// ESC [ n ~, cursor keys as CSI, Shift-Tab as ESC Tab, and Shift-F1 to
// Shift-F8 as the console's F13-F20, which is how the linux terminal
// description numbers them (the kernel's own built-in keymap gives them
// ten places on instead, as F11-F18; a program cannot tell the two apart).
KeyTable ConsoleKeys() {
    KeyTable keys = XtermKeys();
    KeyTable own = {
        {"F1", Raw("\x1b[[A")},
        {"F2", Raw("\x1b[[B")},
        {"F3", Raw("\x1b[[C")},
        {"F4", Raw("\x1b[[D")},
        {"F5", Raw("\x1b[[E")},
        {"Home", Raw("\x1b[1~")},
        {"End", Raw("\x1b[4~")},
        {"Up", Raw("\x1b[A")},
        {"Down", Raw("\x1b[B")},
        {"Right", Raw("\x1b[C")},
        {"Left", Raw("\x1b[D")},
        {"Shift-Tab", Raw("\x1b\t")},
        {"Shift-F2", Raw("\x1b[26~")},
        {"Shift-F4", Raw("\x1b[29~")},
        {"Shift-F7", Raw("\x1b[33~")},
        {"Shift-F8", Raw("\x1b[34~")},
        // The console sends F8 and Shift-F8 alike with Alt or Ctrl held:
        // Esc before them at once is Alt-F8 and Alt-Shift-F8.
        {"Alt-F8", Raw("\x1b\x1b[19~")},
        {"Ctrl-F8", Raw("\x1b\x1b[34~")},
    };
    for (auto& [name, stroke] : own)
        keys[name] = stroke;
    return keys;
}

// A VT100 has only PF1-PF4 and the keypad; an emulator set to it sends
// xterm's sequences for the keys that it lacks.
KeyTable Vt100Keys() {
    KeyTable keys = XtermKeys();
    keys["F5"] = Raw("\x1bOt");
    keys["F6"] = Raw("\x1bOu");
    keys["F7"] = Raw("\x1bOv");
    keys["F8"] = Raw("\x1bOl");
    keys["F9"] = Raw("\x1bOw");
    keys["F10"] = Raw("\x1bOx");
    return keys;
}

struct Terminal {
    const char* Label;
    const char* Term;
    std::vector<std::string> Environment;
    bool Monochrome;
    KeyTable (*Keys)();
};

const Terminal Terminals[] = {
    {"Xterm256", "xterm-256color", {}, false, XtermKeys},
    {"Tmux256", "tmux-256color", {}, false, TmuxKeys},
    {"Screen256", "screen-256color", {}, false, TmuxKeys},
    {"LinuxConsole", "linux", {}, false, ConsoleKeys},
    {"XtermNoColor", "xterm-256color", {"NO_COLOR=1"}, true, XtermKeys},
    {"Vt100", "vt100", {}, true, Vt100Keys},
};

// gtest names a case by its terminal.
void PrintTo(const Terminal& terminal, std::ostream* out) {
    *out << terminal.Term;
    for (const std::string& variable : terminal.Environment)
        *out << " " << variable;
}

std::string SectorLine(int sector, int last) {
    auto field = [](int n) {
        std::string text = std::to_string(n);
        return std::string(6 - text.size(), ' ') + text;
    };
    return "Sector:" + field(sector) + " of" + field(last);
}

// The edit-mode cursor's absolute offset, from the label on row 24.
long EditOffset(const std::string& screen) {
    size_t at = screen.find("Abs.:");
    if (at == std::string::npos) return -1;
    return std::strtol(screen.c_str() + at + 5, nullptr, 10);
}

// Any colour sequence of the terminal: 8/16 colours (30-37, 40-47, 90-97,
// 100-107) or the 256-colour forms.
bool HasColourSequence(const std::string& screen) {
    for (size_t at = screen.find("\x1b["); at != std::string::npos;
         at = screen.find("\x1b[", at + 2)) {
        size_t end = screen.find('m', at);
        if (end == std::string::npos) break;
        std::string parameters = screen.substr(at + 2, end - at - 2);
        size_t start = 0;
        while (start <= parameters.size()) {
            size_t semicolon = parameters.find(';', start);
            std::string p = parameters.substr(start, semicolon - start);
            int n = p.empty() ? 0 : std::atoi(p.c_str());
            if ((n >= 30 && n <= 38) || (n >= 40 && n <= 48) || (n >= 90 && n <= 107)) return true;
            if (semicolon == std::string::npos) break;
            start = semicolon + 1;
        }
    }
    return false;
}

class KeysReachTheProgram : public ::testing::TestWithParam<Terminal> {
  protected:
    void SetUp() override {
        if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
        Keys = GetParam().Keys();
        // 20 sectors: sector 0 starts with the bytes 80h-8Fh (shown only
        // with non-ASCII on), and "NEEDLE" is in sector 7 alone.
        std::string bytes = PatternBytes(20 * 512, 1);
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == 'N') bytes[i] = 'n';
        }
        for (int i = 0; i < 16; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>(0x80 + i);
        bytes.replace(7 * 512 + 100, 6, "NEEDLE");
        Target = Session.Directory() + "/disk.bin";
        WriteFileBytes(Target, bytes);
        TmuxOptions options;
        options.Term = GetParam().Term;
        options.Environment = GetParam().Environment;
        ASSERT_TRUE(Session.Start({VANTOR_BINARY, Target}, options));
        ASSERT_TRUE(Session.WaitFor(SectorLine(0, 19))) << Session.Screen();
    }

    void Press(const std::string& key) {
        auto found = Keys.find(key);
        ASSERT_NE(found, Keys.end()) << key;
        if (!found->second.Name.empty())
            Session.Key(found->second.Name);
        else
            Session.Bytes(found->second.Raw);
    }

    // Presses the key and waits for the text it must bring.
    void PressFor(const std::string& key, const std::string& text) {
        Press(key);
        EXPECT_TRUE(Session.WaitFor(text))
            << key << " under " << GetParam().Term << " did not bring \"" << text << "\":\n"
            << Session.Screen();
    }
    // Presses the key (closing a window) and waits for the text to go.
    void PressAway(const std::string& key, const std::string& text) {
        Press(key);
        EXPECT_TRUE(Session.WaitForGone(text))
            << key << " under " << GetParam().Term << " left \"" << text << "\":\n"
            << Session.Screen();
    }

    TmuxSession Session;
    KeyTable Keys;
    std::string Target;
};

TEST_P(KeysReachTheProgram, ReadModeTableEditKeysAndShiftedKeys) {
    // Moving: each key by the sector it shows.
    const std::pair<const char*, int> moves[] = {
        {"PgDn", 1}, {"Down", 2}, {"Right", 3}, {"Tab", 4},        {"PgUp", 3},
        {"Up", 2},   {"Left", 1}, {"End", 19},  {"Shift-Tab", 18}, {"Home", 0},
    };
    for (const auto& [key, sector] : moves)
        PressFor(key, SectorLine(sector, 19));

    // The windows and questions that a key opens, each closed again.
    const std::pair<const char*, const char*> windows[] = {
        {"F4", "SEEK a sector"},    {"Shift-F4", "SEEK Offset"},   {"F6", "Find Hex Sequence"},
        {"F8", "Find Text String"}, {"Ctrl-P", "Print Sector(s)"}, {"Ctrl-R", "Highlight Records"},
    };
    for (const auto& [key, title] : windows) {
        PressFor(key, title);
        PressAway("Esc", title);
    }
    const std::pair<const char*, const char*> questions[] = {
        {"F9", "F9 has been struck"},
        {"Esc", "Esc has been struck"},
        {"Ctrl-C", "Ctrl-C has been struck"},
        {"Ctrl-Space", "Ctrl-Break has been struck"},
    };
    for (const auto& [key, text] : questions) {
        PressFor(key, text);
        Session.Type("n");
        EXPECT_TRUE(Session.WaitForGone("Quit Vantor?")) << Session.Screen();
    }
    PressFor("F10", "Read Mode Command Keys");
    Session.Type(" ");
    EXPECT_TRUE(Session.WaitForGone("Read Mode Command Keys")) << Session.Screen();
    // Esc with a digit at once: Alt+digit, the function key of terminals
    // that keep F1 and F10 for themselves.
    PressFor("Alt-0", "Read Mode Command Keys");
    Session.Type(" ");
    EXPECT_TRUE(Session.WaitForGone("Read Mode Command Keys")) << Session.Screen();

    // The toggles.
    const std::string highBytes = "\xC3\x87\xC3\xBC\xC3\xA9"; // Çüé: bytes 80h-82h
    bool shown = Session.Shows(highBytes);
    Press("F7");
    EXPECT_TRUE(Session.WaitUntil([&] { return Session.Shows(highBytes) != shown; }))
        << "F7 did not switch the non-ASCII display:\n"
        << Session.Screen();
    Press("F7");
    EXPECT_TRUE(Session.WaitUntil([&] { return Session.Shows(highBytes) == shown; }));
    PressFor("Shift-F7", "Sector:  0000 of  0013");
    PressFor("Shift-F7", SectorLine(0, 19));

    // Ins and Del: colour and monochrome attributes. A terminal without
    // colours starts in the monochrome attributes and shows the colour
    // bytes in its own way: Ins changes the look there, Del brings it back.
    ASSERT_TRUE(Session.WaitForQuiet());
    const std::string asStarted = Session.LookOfScreen();
    EXPECT_EQ(HasColourSequence(Session.ScreenWithAttributes()), !GetParam().Monochrome)
        << Session.ScreenWithAttributes();
    const char* away = GetParam().Monochrome ? "Ins" : "Del";
    const char* back = GetParam().Monochrome ? "Del" : "Ins";
    Press(away);
    EXPECT_TRUE(Session.WaitUntil([&] { return Session.LookOfScreen() != asStarted; }))
        << away << " did not switch the attributes:\n"
        << Session.ScreenWithAttributes();
    if (GetParam().Monochrome) {
        EXPECT_FALSE(HasColourSequence(Session.ScreenWithAttributes()));
    }
    Press(back);
    EXPECT_TRUE(Session.WaitUntil([&] { return Session.LookOfScreen() == asStarted; }))
        << back << " did not bring the attributes back:\n"
        << Session.ScreenWithAttributes();

    // The recovery-file keys: F1 opens one, F2 writes the sector to it,
    // Shift-F2 asks for a range, F1 again offers to close it.
    PressFor("F1", "Open a Recovery File");
    Session.Type(Session.Directory() + "/saved.rec");
    Press("Enter");
    EXPECT_TRUE(Session.WaitForGone("Open a Recovery File")) << Session.Screen();
    PressFor("F2", "Sector #0 written to");
    Session.Type(" "); // need not wait for the message to time out
    EXPECT_TRUE(Session.WaitForGone("Sector #0 written to")) << Session.Screen();
    PressFor("Shift-F2", "Save a Range");
    PressAway("Esc", "Save a Range");
    PressFor("F1", "Do you want to close");
    Session.Type("n");
    EXPECT_TRUE(Session.WaitForGone("Do you want to close")) << Session.Screen();

    // A search, then Shift-F8 repeats it from the first sector.
    PressFor("F8", "Find Text String");
    Session.Type("NEEDLE");
    Press("Enter");
    EXPECT_TRUE(Session.WaitFor("Start at sector:")) << Session.Screen();
    Press("Enter");
    EXPECT_TRUE(Session.WaitFor(SectorLine(7, 19))) << Session.Screen();
    PressFor("Home", SectorLine(0, 19));
    PressFor("Shift-F8", SectorLine(7, 19));
    PressFor("Home", SectorLine(0, 19));
    // The same in any case, then backwards from the last sector.
    PressFor("Alt-F8", "Find Text, Any Case");
    Session.Type("needle");
    Press("Enter");
    EXPECT_TRUE(Session.WaitFor("Start at sector:")) << Session.Screen();
    Press("Enter");
    EXPECT_TRUE(Session.WaitFor(SectorLine(7, 19))) << Session.Screen();
    PressFor("End", SectorLine(19, 19));
    PressFor("Ctrl-F8", SectorLine(7, 19));
    PressFor("Home", SectorLine(0, 19));

    // Edit mode and its keys, by the cursor's offset on the label.
    PressFor("F3", "Mode: Edit");
    auto offsetAfter = [&](const std::string& key, long offset) {
        Press(key);
        EXPECT_TRUE(Session.WaitUntil([&] { return EditOffset(Session.Screen()) == offset; }))
            << key << " under " << GetParam().Term << ": offset " << EditOffset(Session.Screen())
            << ", not " << offset << "\n"
            << Session.Screen();
    };
    offsetAfter("Right", 0); // the low digit of byte 0
    offsetAfter("Right", 1);
    offsetAfter("Down", 25);
    offsetAfter("Up", 1);
    offsetAfter("Left", 0);
    offsetAfter("End", 511);
    offsetAfter("Home", 0);
    // Tab: ASCII entry, so that "Z" is a character (in hex entry it is no
    // digit and changes nothing).
    Press("Tab");
    Session.Type("Z");
    EXPECT_TRUE(Session.WaitUntil([&] { return EditOffset(Session.Screen()) == 1; }))
        << Session.Screen();
    PressFor("F10", "Edit Mode Help");
    Session.Type(" ");
    EXPECT_TRUE(Session.WaitForGone("Edit Mode Help")) << Session.Screen();
    PressFor("F3", "Mode: Read"); // F3 leaves as Esc does

    // F5 asks for a target; taking the one offered opens it again.
    PressFor("F5", "Enter file/disk");
    Press("Enter");
    EXPECT_TRUE(Session.WaitFor(SectorLine(0, 19))) << Session.Screen();

    // Ctrl-Z: the customisation screen, left without saving.
    PressFor("Ctrl-Z", "Customization for Vantor");
    PressFor("Esc", "Choose One:");
    Session.Type("q");
    EXPECT_TRUE(Session.WaitFor(SectorLine(0, 19))) << Session.Screen();

    PressFor("Esc", "Quit Vantor?");
    Session.Type("y");
    EXPECT_EQ(Session.WaitForExit(), 0) << Session.Screen();
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeysReachTheProgram, ::testing::ValuesIn(Terminals),
                         [](const auto& param) { return std::string(param.param.Label); });

} // namespace
