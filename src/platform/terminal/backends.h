// The terminal room of the platform: the back ends that show the PC's
// screen and fill its keyboard, the ncursesw terminal and the headless one.
//
// The terminal back end decodes what the terminal sends (key_decoder),
// sends each frame (terminal_output, terminal_curses_output), polls its
// input (terminal_input) and takes the terminal over and gives it back
// (terminal_session). The headless back end of tests and benchmarks has a
// screen that is only the video memory, keys from a queue that the test
// fills and a test clock. Each fills the table of platform/pc/backend.h;
// only main(), the tests and the benchmarks start one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Starts the terminal back end on standard input and output; false (with
// a message on stderr) when the terminal cannot be used. wheel: the
// terminal is asked for the steps of the mouse wheel.
bool StartTerminalBackend(bool wheel);
// The same on a given terminal (the benchmarks' pseudo-terminal) of a given
// type (nullptr: $TERM).
bool StartTerminalBackendOn(FILE* input, FILE* output, const char* terminalType, bool wheel = true);
// True while the terminal back end is in use.
bool TerminalBackendActive();

// Puts the headless back end in place with a fresh screen, key queue and a
// test clock at 12:00:00.00; sets the video mode (3 colour, 7 monochrome).
void StartHeadlessBackend(uint8_t videoMode = 3);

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
// Headless: the bells rung so far and the lines written to the console.
int HeadlessBellCount();
const std::string& HeadlessConsoleText();
