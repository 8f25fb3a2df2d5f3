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

volatile sig_atomic_t TerminationSignal = 0;
void (*TerminationHandler)(void*) = nullptr;
void* TerminationContext = nullptr;

void NoteTerminationSignal(int signal) {
    TerminationSignal = signal;
}

} // namespace

Backend ActiveBackend{NoShow, NoPoll, NoBell, NoPause, NoStop, NoNow, NoClock};

void SetTerminationHandler(void (*handler)(void* context), void* context) {
    TerminationHandler = handler;
    TerminationContext = context;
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
    return TerminationSignal != 0;
}

void CheckTermination() {
    if (TerminationSignal == 0) return;
    TerminationSignal = 0;
    if (TerminationHandler) TerminationHandler(TerminationContext);
    DosProgramEnd(0);
}

void NoteTerminalHangUp() {
    TerminationSignal = SIGHUP;
}

void RaiseTerminationForTest() {
    TerminationSignal = SIGTERM;
}
