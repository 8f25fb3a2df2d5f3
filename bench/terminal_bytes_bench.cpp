// How many bytes the terminal back end sends: it runs on a pseudo-terminal
// (xterm-256color) while a thread counts what arrives at the other side.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "../tests/pseudo_terminal.h"
#include "bench.h"
#include "platform/pc/backend.h"
#include "platform/pc/pc.h"
#include "platform/terminal/backends.h"

namespace {

// The bytes that fn made the back end send.
long Measure(PseudoTerminal& terminal, const std::function<void()>& fn) {
    // What arrived before this point is taken and dropped, so that only the bytes sent during fn
    // are counted.
    terminal.Received();
    fn();
    return static_cast<long>(terminal.Received().size());
}

void PutText(int row, int column, const char* text, uint8_t attribute) {
    // Rows and columns count from 1, and text that would pass the last column is cut off there
    // rather than running on into the next row. With 80 columns, row 3 and column 7 give cell 166,
    // so the character goes to byte 332 and its attribute to byte 333.
    for (int i = 0; text[i] != '\0' && column + i <= ScreenColumns; ++i) {
        int cell = (row - 1) * ScreenColumns + column - 1 + i;
        VideoMemory[2 * cell] = static_cast<uint8_t>(text[i]);
        VideoMemory[2 * cell + 1] = attribute;
    }
}

// How the grid rows are coloured.
enum class GridColours {
    One,         // one attribute for the whole grid
    Alternating, // as the read mode paints it: two-byte groups, single characters
};

// A screen like the read mode's: title and status lines, 22 grid rows of
// offsets, hexadecimal digits and characters (control glyphs among them),
// and the key bar.
void DrawReadModeLikeScreen(std::mt19937& random, GridColours colours) {
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < ScreenCells; ++i) {
        VideoMemory[2 * i] = ' ';
        VideoMemory[2 * i + 1] = 0x17;
    }
    PutText(1, 1, "  Vantor 6.6   File: /home/user/disk.img                          Sector: 0",
            0x1F);
    PutText(2, 1, "  Read    Sector 0 of 2879                               TOF  [..........]",
            0x1E);
    for (int row = 3; row <= 24; ++row) {
        char offset[8];
        std::snprintf(offset, sizeof offset, "%04X", (row - 3) * 24);
        PutText(row, 1, offset, 0x13);
        for (int i = 0; i < 24; ++i) {
            // In the alternating scheme the odd bytes take the other attribute, so the colour
            // changes after every two digits and after every single character.
            bool other = colours == GridColours::Alternating && i % 2 == 1;
            uint8_t byte = static_cast<uint8_t>(random());
            char digits[3] = {hex[byte >> 4], hex[byte & 15], '\0'};
            PutText(row, 7 + 2 * i, digits, other ? 0x1B : 0x1F);
            // The digits fill columns 7-54 and the characters columns 56-79. The characters are
            // stored directly because a byte of 0 would end the string given to PutText.
            int cell = (row - 1) * ScreenColumns + 55 + i;
            VideoMemory[2 * cell] = byte;
            VideoMemory[2 * cell + 1] = other ? 0x1B : 0x1F;
        }
        // Column 55, the gap between digits and characters, still has the background's 0x17.
        // Giving it 0x1F makes columns 7-79 one unbroken run of a single attribute.
        if (colours == GridColours::One)
            VideoMemory[2 * ((row - 1) * ScreenColumns + 54) + 1] = 0x1F;
    }
    PutText(25, 1,
            " F1 Rec  F2 Copy  F3 Edit  F4 Seek  F5 File  F6 Hex  F8 Text  F9 Quit  F10 Help ",
            0x70);
}

// Rows 3-24, columns 7-79: new random hexadecimal digits. Gives the number
// of cells whose character changed.
int ChangeGrid(std::mt19937& random) {
    static const char hex[] = "0123456789ABCDEF";
    int changed = 0;
    for (int row = 3; row <= 24; ++row) {
        for (int column = 7; column <= 79; ++column) {
            int cell = (row - 1) * ScreenColumns + column - 1;
            uint8_t c = static_cast<uint8_t>(hex[random() % 16]);
            // Compared before the cell is overwritten: a cell that draws the digit it already
            // shows is not counted. Attributes stay as they were, so the scenario's colouring
            // still holds for the repaint.
            if (VideoMemory[2 * cell] != c) ++changed;
            VideoMemory[2 * cell] = c;
        }
    }
    return changed;
}

struct Scenario {
    const char* Name;
    const char* TerminalType;
    int Rows, Columns;
    GridColours Colours;
};

// Byte counts of the three steps in Run. GridRatio is bytes sent per changed character, so 1500
// bytes for 1000 changes give 1.5; it has a meaning only once ChangeGrid has counted at least one
// change.
struct Measured {
    long Full = 0, Grid = 0, Key = 0;
    int Changed = 0;
    bool KeyArrived = false;
    double GridRatio() const { return static_cast<double>(Grid) / Changed; }
};

// Gives false only when the terminal or the back end could not be set up; whether the numbers are
// good enough is left to the caller. The three measurements must keep their order, as each starts
// from the screen the one before it left.
bool Run(const Scenario& scenario, Measured& m) {
    PseudoTerminal terminal;
    if (!terminal.Open(scenario.Rows, scenario.Columns)) {
        std::perror("openpty");
        return false;
    }
    if (!StartTerminalBackendOn(terminal.Input, terminal.Output, scenario.TerminalType)) {
        terminal.Close();
        return false;
    }
    // A fixed seed, so that each scenario draws the same bytes and the results can be compared
    // between runs.
    std::mt19937 random(1);
    DrawReadModeLikeScreen(random, scenario.Colours);
    BiosSetCursorShape(0x2607); // hidden, as in read mode
    m.Full = Measure(terminal, [] { ActiveBackend.Show(true); });
    m.Grid = Measure(terminal, [&] {
        m.Changed = ChangeGrid(random);
        ActiveBackend.Show(true);
    });
    // Emptied so that the check of KeyArrived below can only see the key typed here.
    KeyQueueClear();
    m.Key = Measure(terminal, [&] {
        terminal.Type("j");
        ActiveBackend.PollKeys(500);
        ActiveBackend.Show(true);
    });
    // The expected word has the ASCII code of j, 0x6A, in its low byte and the scan code of that
    // key, 0x24, in its high byte. Without this check, 0 bytes could also mean that the key was
    // never handled.
    m.KeyArrived = !KeyQueueEmpty() && BiosReadKey() == 0x246A;
    // The back end works on the terminal's descriptors, so it is stopped before they are closed.
    ActiveBackend.Stop();
    terminal.Close();

    std::printf("%s (%s, %dx%d):\n", scenario.Name, scenario.TerminalType, scenario.Columns,
                scenario.Rows);
    std::printf("  full repaint             %6ld bytes (%.2f a cell)\n", m.Full,
                static_cast<double>(m.Full) / ScreenCells);
    std::printf("  grid rows 3-24 changed   %6ld bytes for %d changed characters (%.2fx)\n", m.Grid,
                m.Changed, m.GridRatio());
    std::printf("  a key that changes nothing %4ld bytes%s\n", m.Key,
                m.KeyArrived ? "" : "  [the key did not arrive]");
    return true;
}

} // namespace

int RunTerminalBytesBench() {
    unsetenv("LINES"); // ncurses would take these over the terminal's size
    unsetenv("COLUMNS");
    setenv("LC_ALL", "C.UTF-8", 1); // the figures are those of a UTF-8 terminal
    const Scenario scenarios[] = {
        {"grid in one colour", "xterm-256color", 25, 80, GridColours::One},
        {"grid in the read mode's alternating colours", "xterm-256color", 25, 80,
         GridColours::Alternating},
        {"the same on an 8-colour terminal", "xterm", 25, 80, GridColours::Alternating},
        {"grid in one colour, centred with a border", "xterm-256color", 30, 100, GridColours::One},
        // The first row is not shown: the rest costs as on 25 lines.
        {"the alternating grid on 24 lines", "xterm-256color", 24, 80, GridColours::Alternating},
    };
    bool withinTargets = true;
    for (const Scenario& scenario : scenarios) {
        Measured m;
        if (!Run(scenario, m)) return 1;
        withinTargets = withinTargets && m.Key == 0 && m.KeyArrived;
        if (scenario.Colours == GridColours::One)
            withinTargets = withinTargets && m.GridRatio() <= 1.5;
    }
    std::printf("targets: a key that changes nothing sends 0 bytes; a grid in one colour costs at "
                "most 1.5 bytes a changed character\n");
    return withinTargets ? 0 : 1;
}
