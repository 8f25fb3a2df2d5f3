// The back end in use and the termination signals. A handler only sets a
// flag; the key polls and pauses look at it and run the program's exit,
// which ends with 128 + the signal's number.
#include <csignal>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"

namespace {

void NoShow(bool) {}
void NoPoll(int) {}
void NoBell() {}
void NoPause(unsigned) {}
void NoStop() {}
uint64_t NoNow() {
    return 0;
}
TimeOfDay NoClock() {
    return TimeOfDay{0, 0, 0, 0};
}

// The termination signals of the process: one record, as a process has
// one set of signal handlers.
struct Termination {
    volatile sig_atomic_t Signal = 0; // the one that came, 0 for none
    // Esc or Ctrl-C on the notice of a terminal too small for the screen.
    volatile sig_atomic_t QuitFromNotice = 0;
    void (*Handler)(void*, int) = nullptr; // the program's orderly exit
    void* Context = nullptr;               // what the handler is given
};

Termination Terminating;

void NoteTerminationSignal(int signal) {
    Terminating.Signal = signal;
}

} // namespace

Backend ActiveBackend{NoShow, NoPoll, NoBell, NoPause, NoStop, NoNow, NoClock};

void SetTerminationHandler(void (*handler)(void* context, int exitCode), void* context) {
    Terminating.Handler = handler;
    Terminating.Context = context;
}

void InstallTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = NoteTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool TerminationPending() {
    return Terminating.Signal != 0 || Terminating.QuitFromNotice != 0;
}

int PendingTerminationSignal() {
    return Terminating.Signal;
}

// After a signal the exit status says which one came, as a shell reports
// a program that the signal ended: 128 + its number.
void CheckTermination() {
    int code = 0;
    if (Terminating.Signal != 0) {
        code = 128 + Terminating.Signal;
    } else if (Terminating.QuitFromNotice != 0) {
        code = 1;
    } else {
        return;
    }
    Terminating.Signal = 0;
    Terminating.QuitFromNotice = 0;
    if (Terminating.Handler) Terminating.Handler(Terminating.Context, code);
    DosProgramEnd(code);
}

void NoteTerminalHangUp() {
    Terminating.Signal = SIGHUP;
}

void NoteQuitFromNotice() {
    Terminating.QuitFromNotice = 1;
}

void RaiseTerminationForTest() {
    Terminating.Signal = SIGTERM;
}
