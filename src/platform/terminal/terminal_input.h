// The input part of the terminal back end: waiting for what the terminal
// sends, telling a terminal that has gone away from one that is quiet, and
// the key decoder that turns the input into the program's keys.
#pragma once

#include <cstdint>

#include "platform/terminal/key_decoder.h"

// A monotonic millisecond count.
uint64_t MonotonicMs();

struct TerminalInput {
    // The terminal's input, to tell a wait that timed out from a terminal
    // that has gone away: both are ERR to ncurses.
    int Fd = -1;
    KeyDecoder Decoder;
    uint64_t LastInput = 0; // when the last input came (MonotonicMs)
};

// What the input asks of the rest of the back end.
struct InputHandlers {
    // The terminal has changed its size.
    void (*Resized)();
    // The keys are taken: false while the screen cannot be seen.
    bool (*TakesKeys)();
    // A key that came while they are not taken.
    void (*KeyNotTaken)(uint16_t keyCode);
};

// Reads what the terminal has sent into the key queue, waiting at most
// timeoutMs (0: do not wait, negative: until a key arrives), and returns
// once keys have come. A termination signal, or a terminal that has hung
// up (noted as if SIGHUP had come), ends the wait: the end is asked of the
// program (EndRequested).
void PollTerminalInput(TerminalInput& input, int timeoutMs, const InputHandlers& handlers);
