// The session part of the terminal back end: taking the terminal over
// (ncurses' screen on it, its modes) and giving it back. Each change made
// to the terminal pushes what undoes it onto a stack; giving the terminal
// back runs the stack, the last change undone first, on every way out.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

struct screen; // ncurses' SCREEN
class KeyDecoder;

struct TerminalSession {
    screen* Screen = nullptr;
    int OutputFd = -1;
    bool Active = false; // the terminal is taken over
    // Started, but the terminal is left as it is until the program shows
    // something (see StartTerminalBackend).
    bool Deferred = false;
    // The terminal is asked for the steps of the mouse wheel.
    bool Wheel = true;
    // What gives the terminal back, in the order the changes were made.
    std::vector<std::function<void()>> Restores;
    // Giving the terminal back at exit() and at an uncaught exception has
    // been arranged (once for the process), and the handler of uncaught
    // exceptions that was there before.
    bool StopOnExitInstalled = false;
    std::terminate_handler PreviousTerminate = nullptr;
};

// A capability of the terminal, or nullptr when it has none.
const char* Capability(const char* name);
// Sends a capability with its padding, straight to the terminal.
void SendCapability(const TerminalSession& session, const char* name);

// Refuses a terminal type that the screen cannot be shown on, with a line
// on standard error that names it: one without a description, or one that
// cannot place the cursor (dumb, a printing terminal). Nothing is sent to
// the terminal. colours: the number of colours it has.
bool TerminalTypeUsable(const char* terminalType, int fd, int& colours);

// Puts ncurses' screen on the terminal (of the type, nullptr: $TERM) in the
// locale's character set. False, with a line on standard error, when
// ncurses cannot use it.
bool OpenTerminalScreen(TerminalSession& session, FILE* input, FILE* output,
                        const char* terminalType);
// Sets the terminal's modes: raw keys, no echo, the keypad, the short Esc
// delay, and (when the session wants it) the mouse wheel.
void SetTerminalModes(TerminalSession& session);
// Asks the terminal for the steps of the mouse wheel, where it has a mouse.
void AskForWheel(TerminalSession& session);
// Tells the decoder the key codes that ncurses chose for the keys of the
// terminal's description that have no KEY_ value of their own: Ctrl-PgDn
// and Ctrl-PgUp (kNXT5, kPRV5). After SetTerminalModes.
void BindDescribedKeys(KeyDecoder& decoder);
// While the screen is up, standard error goes nowhere when it is a
// terminal: what a library writes there (the disk library's warnings on a
// damaged image) would land in the middle of the screen.
void QuietStandardError(TerminalSession& session);
// What gives back a change made to the terminal, run when it is given back.
void PushRestore(TerminalSession& session, std::function<void()> restore);
// Gives the terminal back: each change undone, the last first. Once: a
// session not active does nothing.
void GiveBackTerminal(TerminalSession& session);
