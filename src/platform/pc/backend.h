// What a back end gives the PC: the table of functions through which the
// machine's screen is shown, its keyboard filled and its time kept, and
// the machine's parts that only a back end touches (the keyboard buffer's
// filling, a fresh machine, the console lines kept for the end, the end
// asked from outside). The back ends themselves are in platform/terminal/;
// the PC's services call them only through this table.
#pragma once

#include <cstdint>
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
    // The program's end with the exit status: the terminal given back; the
    // headless back end hands it to the test that runs the program.
    void (*End)(int exitStatus);
    uint64_t (*Now)();    // monotonic milliseconds
    TimeOfDay (*Clock)(); // wall clock, the time of day
    // The wall clock in microseconds since 1970-01-01 00:00 UTC.
    int64_t (*WallClock)();
    // The console lines wait for the end of the program (the screen shows
    // the video memory meanwhile, or a test reads them); otherwise each
    // goes to standard error at once.
    bool KeepsConsoleLines;
};

// The back end in use. There is one, as the machine has one screen and one
// keyboard; each back end keeps its own state in one record of its file.
extern Backend ActiveBackend;

// The system's wall clock, in microseconds since 1970-01-01 00:00 UTC.
int64_t SystemWallClockMicroseconds();

// A fresh screen (spaces in 07h), cursor, key buffer and console for a
// back end that starts, in the given video mode.
void StartFreshMachine(uint8_t videoMode);
// The console lines not yet written to standard error.
const std::string& ConsoleText();
void ConsoleTextClear();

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

// The cursor as last set is visible (bit 5 of its start line clear).
bool CursorVisible();

// The ends asked from outside (see EndRequested in pc.h). The termination
// signals (SIGTERM, SIGHUP, SIGINT) are noted by a handler that only sets
// a flag, from when a back end starts.
void InstallTerminationSignals();
// The termination signal that has come, 0 for none.
int PendingTerminationSignal();
// The terminal has gone away: the program ends as if SIGHUP had come.
void NoteTerminalHangUp();
// The program cannot go on with its screen (Esc or Ctrl-C on the notice
// of a terminal too small for it, a terminal that could not be taken
// over): it ends the way quitting does, with exit status 1.
void NoteEndWithoutScreen();
// A fresh machine has no end asked of it (the tests' next run).
void ClearEndRequest();
// Tests: behave as if SIGTERM had arrived.
void RaiseTerminationForTest();
