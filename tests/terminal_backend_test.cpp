// The terminal back end on a pseudo-terminal: what it sends for the video
// memory and which keys it makes of what the terminal sends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/pc/backend.h"
#include "platform/pc/pc.h"
#include "platform/terminal/backends.h"
#include "pseudo_terminal.h"
#include "tmux_session.h"

namespace {

class TerminalBackend : public ::testing::Test {
  protected:
    void TearDown() override {
        if (TerminalBackendActive()) ActiveBackend.Stop();
        Terminal.Close();
        unsetenv("NO_COLOR");
        Locale.Restore();
        // The back end's termination signals are the program's, not the tests'.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        StartHeadlessBackend();
    }

    void Start(int rows = 25, int columns = 80, const char* type = "xterm-256color") {
        unsetenv("LINES");
        unsetenv("COLUMNS");
        setenv("LC_ALL", "C.UTF-8", 1); // what the terminal shows follows the locale
        ASSERT_TRUE(Terminal.Open(rows, columns));
        ASSERT_TRUE(StartTerminalBackendOn(Terminal.Input, Terminal.Output, type));
        ASSERT_TRUE(TerminalBackendActive());
    }

    std::string Received() { return Terminal.Received(); }

    void Type(const std::string& bytes) { ASSERT_TRUE(Terminal.Type(bytes)); }

    // The key words the back end made of the bytes typed: what has come
    // within waitMs, and whatever follows it within the next 60 ms.
    std::vector<uint16_t> KeysOf(const std::string& bytes, int waitMs = 2000) {
        KeyQueueClear();
        Type(bytes);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (KeyQueueEmpty() && std::chrono::steady_clock::now() < deadline) {
            ActiveBackend.PollKeys(20);
        }
        ActiveBackend.PollKeys(60);
        std::vector<uint16_t> words;
        while (!KeyQueueEmpty())
            words.push_back(BiosReadKey());
        return words;
    }

    void Put(int row, int column, uint8_t character, uint8_t attribute) {
        VideoMemory[2 * (row * ScreenColumns + column)] = character;
        VideoMemory[2 * (row * ScreenColumns + column) + 1] = attribute;
    }

  private:
    PseudoTerminal Terminal;
    SavedVariable Locale{"LC_ALL"};
};

TEST_F(TerminalBackend, ShowsCp437AsUnicodeAndControlCodesAsGlyphs) {
    Start();
    EXPECT_EQ(BiosVideoMode(), 3);
    Put(0, 0, 0x01, 0x07);
    Put(0, 1, 0x03, 0x07);
    Put(0, 2, 0x1B, 0x07);
    Put(0, 3, 0x7F, 0x07);
    Put(0, 4, 0xC9, 0x07);
    Put(0, 5, 0xFA, 0x07);
    ActiveBackend.Show(true);
    std::string sent = Received();
    EXPECT_NE(sent.find("☺♥←⌂╔·"), std::string::npos);
}

TEST_F(TerminalBackend, SendsOnlyWhatChanged) {
    Start();
    ActiveBackend.Show(true);
    Received();
    ActiveBackend.Show(true);
    EXPECT_EQ(Received(), "");
    // A key read (ncurses' own update included) and shown sends nothing.
    EXPECT_EQ(KeysOf("j"), (std::vector<uint16_t>{0x246A}));
    ActiveBackend.Show(true);
    EXPECT_EQ(Received(), "");
    Put(10, 40, 'Q', 0x07);
    ActiveBackend.Show(true);
    // The cell's position and colours, the way back to the cursor and
    // ncurses' reset of the attributes at the end of an update.
    std::string sent = Received();
    EXPECT_NE(sent.find('Q'), std::string::npos);
    EXPECT_LT(sent.size(), 64u) << testing::PrintToString(sent);
}

// The grid alternates its two colours at every byte: a change of every
// character costs a few bytes a cell, not a change of both colours each.
TEST_F(TerminalBackend, AlternatingColoursCostAFewBytesACell) {
    Start();
    for (int row = 2; row < 24; ++row) {
        for (int column = 6; column < 79; ++column)
            Put(row, column, '.', (column / 2) % 2 ? 0x1E : 0x1F);
    }
    ActiveBackend.Show(true);
    Received();
    int changed = 0;
    for (int row = 2; row < 24; ++row) {
        for (int column = 6; column < 79; ++column, ++changed)
            Put(row, column, static_cast<uint8_t>('A' + (row + column) % 26),
                (column / 2) % 2 ? 0x1E : 0x1F);
    }
    ActiveBackend.Show(true);
    std::string sent = Received();
    EXPECT_LT(sent.size(), static_cast<size_t>(4 * changed)) << sent.size() << " for " << changed;
}

TEST_F(TerminalBackend, ShowsCgaColoursWithTheirRgbValues) {
    Start();
    Put(0, 0, 'b', 0x06); // brown on black
    Put(0, 1, 'w', 0x1F); // white on blue
    ActiveBackend.Show(true);
    std::string sent = Received();
    EXPECT_NE(sent.find("38;5;130m"), std::string::npos) << "brown is AF5F00";
    EXPECT_NE(sent.find("48;5;19m"), std::string::npos);
    EXPECT_NE(sent.find("38;5;231m"), std::string::npos);
}

// NO_COLOR makes the terminal a monochrome display, which shows each
// attribute as that display does (in the look of LookOfCapture: r reverse,
// u underline, k blink, b bold).
TEST_F(TerminalBackend, NoColorShowsAttributesAsAMonochromeDisplayDoes) {
    setenv("NO_COLOR", "1", 1);
    Start();
    EXPECT_EQ(BiosVideoMode(), 7);
    Received();
    const std::pair<uint8_t, const char*> cases[] = {
        {0x07, "{|}"},   {0x0F, "{|b}"},  {0x70, "{|r}"},  {0x78, "{|rb}"}, {0x01, "{|u}"},
        {0x09, "{|ub}"}, {0x8F, "{|kb}"}, {0xF0, "{|rk}"}, {0x1E, "{|b}"},  {0x4F, "{|b}"},
        {0x17, "{|}"},   {0x71, "{|u}"},  {0x00, ""},      {0x08, ""},      {0x80, ""},
    };
    // Each case a letter from C on (B ends the terminal's character-set
    // switches), with a blank between.
    const int count = static_cast<int>(std::size(cases));
    for (int k = 0; k < count; ++k)
        Put(0, 2 * k, static_cast<uint8_t>('C' + k), cases[k].first);
    ActiveBackend.Show(true);
    std::string sent = Received();
    EXPECT_EQ(sent.find("38;5;"), std::string::npos) << "no colours";
    // The switches of the character set are no part of the look.
    for (const char* shift : {"\x1b(B", "\x1b(0", "\x0e", "\x0f"}) {
        for (size_t at; (at = sent.find(shift)) != std::string::npos;)
            sent.erase(at, std::strlen(shift));
    }
    const std::string shown = LookOfCapture(sent);
    for (int k = 0; k < count; ++k) {
        size_t at = shown.find(static_cast<char>('C' + k));
        std::string look =
            at == std::string::npos ? "" : shown.substr(at + 1, shown.find('}', at) - at);
        EXPECT_EQ(look, cases[k].second)
            << "attribute " << std::hex << int{cases[k].first} << " in " << shown;
    }
}

// A terminal smaller than 80 x 24 shows only the notice and takes no keys,
// but Esc and Ctrl-C, which the notice names, end the program with exit
// status 1, the way quitting does (the end asked of the program).
TEST_F(TerminalBackend, SmallTerminalShowsANoticeThatEscOrCtrlCQuits) {
    for (const char* key : {"\x1b", "\x03"}) {
        Start(23, 80);
        std::string notice = Received();
        EXPECT_NE(notice.find("at least 80 x 24 (it is 80 x 23)"), std::string::npos) << notice;
        EXPECT_NE(notice.find("Esc or Ctrl-C quits."), std::string::npos) << notice;
        Put(1, 0, 'Z', 0x07);
        ActiveBackend.Show(true);
        EXPECT_EQ(Received().find('Z'), std::string::npos);
        EXPECT_TRUE(KeysOf("x", 200).empty());
        EXPECT_FALSE(EndRequested()); // nothing to act on

        EXPECT_TRUE(KeysOf(key, 200).empty());
        EXPECT_TRUE(EndRequested());
        EXPECT_EQ(EndRequestStatus(), 1) << testing::PrintToString(key);
        TearDown();
    }
}

TEST_F(TerminalBackend, MakesKeysOfWhatTheTerminalSends) {
    Start();
    EXPECT_EQ(KeysOf("a"), (std::vector<uint16_t>{0x1E61}));
    EXPECT_EQ(KeysOf("\x7f"), (std::vector<uint16_t>{0x0E08})); // Backspace
    EXPECT_EQ(KeysOf("\r"), (std::vector<uint16_t>{0x1C0D}));
    EXPECT_EQ(KeysOf(std::string(1, '\0')), (std::vector<uint16_t>{0x0000})); // as Ctrl-Break
    EXPECT_EQ(KeysOf("\x03"), (std::vector<uint16_t>{0x2E03}));               // Ctrl-C
    EXPECT_EQ(KeysOf("\x1b[6~"), (std::vector<uint16_t>{0x5100}));            // PgDn
    EXPECT_EQ(KeysOf("\x1bOP"), (std::vector<uint16_t>{0x3B00}));             // F1
    EXPECT_EQ(KeysOf("\x1b[1;2Q"), (std::vector<uint16_t>{0x5500}));          // Shift-F2
    EXPECT_EQ(KeysOf("\x1b[1~"), (std::vector<uint16_t>{0x4700})); // Home, unknown to xterm's entry
    EXPECT_EQ(KeysOf("\x1bx"), (std::vector<uint16_t>{0x2D00}));   // Alt-X
    EXPECT_EQ(KeysOf("\x1b"
                     "4"),
              (std::vector<uint16_t>{0x3E00}));                     // F4
    EXPECT_EQ(KeysOf("\x1b"), (std::vector<uint16_t>{0x011B}));     // Esc alone
    EXPECT_EQ(KeysOf("\xc3\xa9"), (std::vector<uint16_t>{0x0082})); // é
}

TEST_F(TerminalBackend, StopGivesTheTerminalBackOnce) {
    Start();
    ActiveBackend.Show(true);
    Received();
    ActiveBackend.Stop();
    EXPECT_FALSE(TerminalBackendActive());
    EXPECT_NE(Received().find("\033[?1049l"), std::string::npos) << "the alternate screen is left";
    ActiveBackend.Stop();
    ActiveBackend.Show(true);
    EXPECT_EQ(Received(), "");
}

} // namespace
