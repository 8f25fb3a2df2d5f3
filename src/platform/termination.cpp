// The back end in use and the termination signals. A handler only sets a
// flag; the key polls and pauses look at it and run the program's exit.
#include <csignal>

#include "platform/backend.h"
#include "platform/dos.h"
#include "platform/platform_internal.h"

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
    void (*Handler)(void*) = nullptr; // the program's orderly exit
    void* Context = nullptr;          // what the handler is given
};

Termination Terminating;

void NoteTerminationSignal(int signal) {
    Terminating.Signal = signal;
}

} // namespace

Backend ActiveBackend{NoShow, NoPoll, NoBell, NoPause, NoStop, NoNow, NoClock};

void SetTerminationHandler(void (*handler)(void* context), void* context) {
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
    return Terminating.Signal != 0;
}

int PendingTerminationSignal() {
    return Terminating.Signal;
}

void CheckTermination() {
    if (Terminating.Signal == 0) return;
    Terminating.Signal = 0;
    if (Terminating.Handler) Terminating.Handler(Terminating.Context);
    DosProgramEnd(0);
}

void NoteTerminalHangUp() {
    Terminating.Signal = SIGHUP;
}

void RaiseTerminationForTest() {
    Terminating.Signal = SIGTERM;
}
