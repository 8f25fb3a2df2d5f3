// What shows the video memory and fills the keyboard queue: the ncursesw
// terminal, or the headless back end of tests and benchmarks. Only the
// platform layer, main() and the tests use this header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/pc/pc.h"

struct Backend {
    // Shows the cells that changed. force: the program waits for a key, so
    // show now; otherwise at most about 30 frames a second.
    void (*Show)(bool force);
    // Reads what the terminal has sent into the key queue, waiting at most
    // timeoutMs (0: do not wait, negative: until a key arrives).
    void (*PollKeys)(int timeoutMs);
    void (*Bell)();
    // Pauses (a tone, a wait) for the given milliseconds.
    void (*Pause)(unsigned milliseconds);
    // Gives the terminal back (on every way out).
    void (*Stop)();
    uint64_t (*Now)();    // monotonic milliseconds
    TimeOfDay (*Clock)(); // wall clock
};

// The back end in use. There is one, as the machine has one screen and one
// keyboard; each back end keeps its own state in one record of its file.
extern Backend ActiveBackend;

// Starts the terminal back end; false (with a message on stderr) when the
// terminal cannot be used.
bool StartTerminalBackend();
// The same on a given terminal (the benchmarks' pseudo-terminal) of a given
// type (nullptr: $TERM).
bool StartTerminalBackendOn(FILE* input, FILE* output, const char* terminalType);
// Puts the headless back end in place with a fresh screen, key queue and a
// test clock at 12:00:00.00; sets the video mode (3 colour, 7 monochrome).
void StartHeadlessBackend(uint8_t videoMode = 3);
// True while the terminal back end is in use.
bool TerminalBackendActive();

// Keyboard queue, the BIOS keyboard buffer. Keys are the firmware's words
// (scan code high, character low); KeyCodes are turned into such words.
void KeyQueuePushWord(uint16_t word);
void KeyQueuePushCode(uint16_t keyCode);
// A key as the terminal gave it: its KeyCode and the Unicode character it
// typed (0: the character of the code's CP437 byte, if any).
void KeyQueuePushKey(uint16_t keyCode, char32_t character);
bool KeyQueueEmpty();
void KeyQueueClear();
size_t KeyQueueSize();

// The firmware word for a program KeyCode (character or 256 + scan code).
uint16_t KeyWordFromCode(uint16_t keyCode);

// Headless test clock.
void TestClockSet(int hours, int minutes, int seconds, int hundredths);
// The headless wall clock (the date and time of the write journal's
// records), in microseconds since 1970-01-01 00:00 UTC; a fresh back end
// starts at 2026-06-01 12:00:00 UTC. It moves on with the test clock.
void TestWallClockSet(int64_t microseconds);

// Headless: what happens when the program waits for a key and none is
// queued. The default throws KeysExhausted, which ends a scripted run.
struct KeysExhausted {};
void SetIdleHook(std::function<void()> hook);
// Headless: the program's end is thrown as ProgramEnded, not exit().
struct ProgramEnded {
    int Code;
};
// Headless: the bells rung so far, the lines written to the console and
// the last cursor state shown.
int HeadlessBellCount();
const std::string& HeadlessConsoleText();
bool CursorVisible();

// What a termination signal (SIGTERM, SIGHUP, SIGINT) runs: the program's
// own orderly exit, given the context it was set with and the exit status
// to end with (128 + the signal's number; 1 for Esc or Ctrl-C on the
// notice of a terminal too small for the screen). Signal handlers only
// set a flag; the key polls act on it.
void SetTerminationHandler(void (*handler)(void* context, int exitCode), void* context);
void CheckTermination();
// Tests: behave as if SIGTERM had arrived.
void RaiseTerminationForTest();
