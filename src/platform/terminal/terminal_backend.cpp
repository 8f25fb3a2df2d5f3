// The ncursesw terminal back end: shows the video memory on the terminal,
// fills the keyboard queue from what the terminal sends, rings its bell and
// keeps the time. It ties three parts together: the output (what the
// terminal shows, and the bytes of each frame), the input (polling and the
// key decoder) and the session (taking the terminal over and giving it
// back).
//
// The screen is shown by difference: a copy of the cells last sent is kept,
// and only cells that differ from it go out. Frames are at most about 30 a
// second unless the program waits.
#include <curses.h>
#include <term.h>

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "platform/terminal/terminal_curses_output.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_session.h"

namespace {

constexpr uint64_t FrameMs = 33; // about 30 frames a second

// The terminal the program runs on: one, as the machine has one screen.
struct TerminalParts {
    TerminalOutput Output;
    TerminalInput Input;
    TerminalSession Session;
};

TerminalParts Terminal;

// The frame the video memory, the colour-select register and the BIOS
// cursor data make now.
Frame CurrentFrame() {
    int row, column;
    BiosGetCursorPosition(row, column);
    Frame frame;
    frame.Cells = VideoMemory;
    frame.Border = ReadColourSelect() & 0x0F;
    frame.Cursor = CursorOnTerminal(Terminal.Output, row, column, BiosCursorShape());
    return frame;
}

// A terminal that takes nothing more is gone: what it did not take is
// dropped.
void WriteAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    DosWriteAll(fd, bytes.data(), bytes.size(), sent);
}

void TerminalShow(bool force) {
    if (!Terminal.Session.Active || Terminal.Output.TooSmall) return;
    uint64_t now = MonotonicMs();
    if (!force && Terminal.Output.ShownValid && now - Terminal.Output.LastFrame < FrameMs) return;
    Terminal.Output.LastFrame = now;
    if (Terminal.Output.Direct) {
        WriteAll(Terminal.Session.OutputFd, FrameBytes(Terminal.Output, CurrentFrame()));
    } else {
        ShowThroughCurses(Terminal.Output, CurrentFrame(), Terminal.Session.OutputFd);
    }
}

void Resized() {
    TakeNewSize(Terminal.Output);
    TerminalShow(true);
}

bool TakesKeys() {
    return !Terminal.Output.TooSmall;
}

// The notice of a terminal too small says that Esc or Ctrl-C quits: the
// program ends the way quitting does, whatever it was doing. Every other
// key is dropped.
void KeyOnNotice(uint16_t keyCode) {
    if (keyCode == 27 || keyCode == 3) NoteEndWithoutScreen();
}

void TerminalPollKeys(int timeoutMs) {
    if (!Terminal.Session.Active) return;
    PollTerminalInput(Terminal.Input, timeoutMs, InputHandlers{Resized, TakesKeys, KeyOnNotice});
}

void TerminalBell() {
    if (Terminal.Session.Active) beep();
}

void TerminalPause(unsigned milliseconds) {
    // A pause is never a hot loop: what the program drew before it is shown
    // now (the growing window's frames, the message that the pause keeps).
    TerminalShow(true);
    uint64_t end = MonotonicMs() + milliseconds;
    for (uint64_t now = MonotonicMs(); now < end && !EndRequested(); now = MonotonicMs()) {
        if (Terminal.Session.Active) {
            TerminalPollKeys(static_cast<int>(end - now));
        } else {
            uint64_t left = end - now;
            timespec t{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
            nanosleep(&t, nullptr);
        }
    }
}

void TerminalStop() {
    if (!Terminal.Session.Active) return;
    GiveBackTerminal(Terminal.Session);
    std::fputs(ConsoleText().c_str(), stderr);
    std::fflush(stderr);
    ConsoleTextClear();
}

void TerminalEnd(int) {
    TerminalStop();
}

TimeOfDay TerminalClock() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    tm local{};
    localtime_r(&t.tv_sec, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<int>(t.tv_nsec / 10000000)};
}

// Every way out gives the terminal back: exit() without the program's own
// end, and an exception nobody caught.
void InstallStopOnExit() {
    if (Terminal.Session.StopOnExitInstalled) return;
    Terminal.Session.StopOnExitInstalled = true;
    std::atexit(TerminalStop);
    Terminal.Session.PreviousTerminate = std::set_terminate([] {
        TerminalStop();
        if (Terminal.Session.PreviousTerminate) Terminal.Session.PreviousTerminate();
        std::abort();
    });
}

// DECSCUSR 0, after ncurses has given the terminal back: the terminal's own
// cursor shape again, when a shape was sent.
void RestoreCursorShape() {
    if (!Terminal.Output.CursorStyleChanged) return;
    static const char reset[] = "\033[0 q";
    if (write(Terminal.Session.OutputFd, reset, sizeof reset - 1) < 0) {
        // Nothing more can be done for the cursor shape on the way out.
    }
    Terminal.Output.CursorStyleChanged = false;
}

// The output for a terminal just taken over: what it is found to have, and
// nothing known of what it shows.
void StartOutput() {
    TerminalOutput& output = Terminal.Output;
    output = TerminalOutput{};
    output.Palette = StartColours();
    const bool utf8 = Utf8Locale();
    ChooseGlyphs(output, utf8);
    // Writing the last cell of the last row must not scroll: the terminal
    // either does not wrap or keeps the cursor there (xenl). The
    // line-drawing set of a terminal without UTF-8 is left to ncurses.
    output.Direct = output.Palette != TerminalPalette::Monochrome && utf8 &&
                    (tigetflag("am") <= 0 || tigetflag("xenl") > 0);
    if (output.Direct) {
        // ncurses leaves the cursor alone; this back end places and shows it.
        leaveok(stdscr, TRUE);
        curs_set(0);
        // ncurses' first update clears the screen: it is made now, before
        // anything is drawn, not at the first key read.
        wrefresh(stdscr);
    }
    if (const char* style = Capability("Ss")) {
        output.HasCursorStyles = true;
        if (const char* block = tiparm(style, 1)) output.BlockCursor = block;
        if (const char* underline = tiparm(style, 3)) output.UnderlineCursor = underline;
    }
}

bool TakeOverTerminal(FILE* input, FILE* output, const char* terminalType, bool freshScreen) {
    if (Terminal.Session.Active) return true;
    int colours = 0;
    if (!TerminalTypeUsable(terminalType, fileno(output), colours)) return false;
    // Each step pushes what undoes it; giving the terminal back runs them
    // the last first: the colours, the cursor shown, ncurses' own end
    // (modes, alternate screen), the cursor's shape, the clear of a
    // terminal without an alternate screen, the screen freed.
    if (!OpenTerminalScreen(Terminal.Session, input, output, terminalType)) return false;
    PushRestore(Terminal.Session, RestoreCursorShape);
    SetTerminalModes(Terminal.Session);
    QuietStandardError(Terminal.Session);
    StartOutput();
    // The colours this back end sent itself end with the program.
    if (Terminal.Output.Direct)
        PushRestore(Terminal.Session, [] { SendCapability(Terminal.Session, "sgr0"); });
    Terminal.Input = TerminalInput{};
    Terminal.Input.Fd = fileno(input);
    BindDescribedKeys(Terminal.Input.Decoder);

    if (freshScreen)
        StartFreshMachine(Terminal.Output.Palette == TerminalPalette::Monochrome ? 7 : 3);
    InstallTerminationSignals();
    InstallStopOnExit();
    Terminal.Session.Active = true;
    ActiveBackend = Backend{TerminalShow,  TerminalPollKeys, TerminalBell,
                            TerminalPause, TerminalStop,     TerminalEnd,
                            MonotonicMs,   TerminalClock,    SystemWallClockMicroseconds,
                            true};
    LayOutScreen(Terminal.Output);
    return true;
}

// Until the program shows something, the terminal is left as it is: a
// target on the command line that cannot be opened ends with its console
// line on standard error, the screen never taken over. The back end in use
// meanwhile takes over at the first frame that holds something or at the
// first wait for a key.
bool DrawnSinceStart() {
    for (int i = 0; i < ScreenCells; ++i) {
        if (VideoMemory[2 * i] != ' ' || VideoMemory[2 * i + 1] != 0x07) return true;
    }
    return false;
}

// A terminal that cannot be taken over after all (its reason on standard
// error) ends the program as a screen that cannot be shown does.
bool TakeOverNow() {
    if (!Terminal.Session.Deferred) return Terminal.Session.Active;
    Terminal.Session.Deferred = false;
    if (TakeOverTerminal(stdin, stdout, nullptr, false)) return true;
    NoteEndWithoutScreen();
    return false;
}

void DeferredShow(bool force) {
    if ((force || DrawnSinceStart()) && TakeOverNow()) TerminalShow(force);
}

void DeferredPollKeys(int timeoutMs) {
    if (timeoutMs < 0 && TakeOverNow()) TerminalPollKeys(timeoutMs);
}

void DeferredBell() {
    if (write(STDOUT_FILENO, "\a", 1) < 0) {
        // A bell that cannot be rung is not missed.
    }
}

void DeferredPause(unsigned milliseconds) {
    if (DrawnSinceStart() && TakeOverNow()) {
        TerminalPause(milliseconds);
        return;
    }
    uint64_t end = MonotonicMs() + milliseconds;
    for (uint64_t now = MonotonicMs(); now < end && !EndRequested(); now = MonotonicMs()) {
        uint64_t left = end - now > 10 ? 10 : end - now;
        timespec t{0, static_cast<long>(left) * 1000000};
        nanosleep(&t, nullptr);
    }
}

void DeferredStop() {
    Terminal.Session.Deferred = false;
}

void DeferredEnd(int) {
    DeferredStop();
}

} // namespace

bool StartTerminalBackendOn(FILE* input, FILE* output, const char* terminalType, bool wheel) {
    Terminal.Session.Wheel = wheel;
    return TakeOverTerminal(input, output, terminalType, true);
}

bool StartTerminalBackend(bool wheel) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("vantor: standard input and output must be a terminal\n", stderr);
        return false;
    }
    // The terminal's description tells now whether it can be used and
    // whether it has colours (the video mode the program starts in); the
    // screen is taken later.
    int colours = 0;
    if (!TerminalTypeUsable(nullptr, STDOUT_FILENO, colours)) return false;
    StartFreshMachine(colours < 8 || NoColourRequested() ? 7 : 3);
    InstallTerminationSignals();
    InstallStopOnExit();
    Terminal.Session.Deferred = true;
    Terminal.Session.Wheel = wheel;
    ActiveBackend = Backend{DeferredShow,  DeferredPollKeys, DeferredBell,
                            DeferredPause, DeferredStop,     DeferredEnd,
                            MonotonicMs,   TerminalClock,    SystemWallClockMicroseconds,
                            false};
    return true;
}

bool TerminalBackendActive() {
    return Terminal.Session.Active;
}
