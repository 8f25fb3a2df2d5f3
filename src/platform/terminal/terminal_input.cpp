// Polling the terminal for input through ncurses and decoding it into keys.
#include "platform/terminal/terminal_input.h"

#include <curses.h>

#include <poll.h>
#include <time.h>

#include "platform/pc/backend.h"

namespace {

constexpr int WakeMs = 100; // a wait for a key looks at the signals this often

// True when the terminal has hung up: its input reports a hangup or an
// error. Reading it then gives end-of-file or an error at once, for ever.
bool TerminalHungUp(int fd) {
    pollfd input{fd, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void PushKeys(const DecodedKeys& keys, const InputHandlers& handlers) {
    // While the screen cannot be seen, keys are not taken either.
    bool taken = handlers.TakesKeys();
    for (int i = 0; i < keys.Count; ++i) {
        if (taken) {
            KeyQueuePushKey(keys.Codes[i], keys.Characters[i]);
        } else {
            handlers.KeyNotTaken(keys.Codes[i]);
        }
    }
}

} // namespace

uint64_t MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

void PollTerminalInput(TerminalInput& input, int timeoutMs, const InputHandlers& handlers) {
    uint64_t start = MonotonicMs();
    bool gotKey = false;
    for (;;) {
        if (EndRequested()) return; // the program backs out and ends
        uint64_t now = MonotonicMs();
        int wait = WakeMs;
        if (gotKey) {
            wait = 0; // take what else has come, then return
        } else if (timeoutMs >= 0) {
            uint64_t passed = now - start;
            wait = passed >= static_cast<uint64_t>(timeoutMs)
                       ? 0
                       : static_cast<int>(timeoutMs - passed);
        }
        if (input.Decoder.Pending()) {
            uint64_t since = now - input.LastInput;
            int left = since >= KeyDecoder::EscapeDelayMs
                           ? 0
                           : static_cast<int>(KeyDecoder::EscapeDelayMs - since);
            if (left < wait) wait = left;
        }
        wtimeout(stdscr, wait);
        wint_t character = 0;
        uint64_t waitStart = now;
        int result = wget_wch(stdscr, &character);
        now = MonotonicMs();
        if (result == ERR) {
            if (TerminalHungUp(input.Fd)) {
                // As if SIGHUP had come: the program ends the way quitting
                // does.
                NoteTerminalHangUp();
                return;
            }
            if (input.Decoder.Pending() && now - input.LastInput >= KeyDecoder::EscapeDelayMs) {
                DecodedKeys keys = input.Decoder.TimedOut();
                PushKeys(keys, handlers);
                gotKey |= keys.Count > 0;
            }
            if (input.Decoder.Pending()) continue;
            bool timedOut = timeoutMs >= 0 && now - start >= static_cast<uint64_t>(timeoutMs);
            if (gotKey || timedOut) return;
            continue;
        }
        if (result == KEY_CODE_YES && character == KEY_RESIZE) {
            handlers.Resized();
            continue;
        }
        if (result == KEY_CODE_YES && character == KEY_MOUSE) {
            // Only the wheel is asked for; an event that cannot be read
            // gives nothing.
            MEVENT event{};
            if (getmouse(&event) != OK) continue;
            DecodedKeys keys = input.Decoder.FeedMouse(static_cast<uint32_t>(event.bstate));
            PushKeys(keys, handlers);
            gotKey |= keys.Count > 0;
            continue;
        }
        // The time the input took to come, not the time since the last one
        // was read: an Esc and its letter that came together stay together
        // however late this process got to read the second.
        uint64_t waited = now - waitStart;
        input.LastInput = now;
        DecodedKeys keys =
            input.Decoder.Feed(static_cast<uint32_t>(character), result == KEY_CODE_YES,
                               waited > 60000 ? 60000u : static_cast<unsigned>(waited));
        PushKeys(keys, handlers);
        gotKey |= keys.Count > 0;
    }
}
