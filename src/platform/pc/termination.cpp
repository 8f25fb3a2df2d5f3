// The back end in use and the ends asked from outside. A signal handler
// only sets a flag; the keyboard, the pauses and the program above look at
// it (EndRequested), and the program ends through its own way out.
#include <time.h>

#include <csignal>

#include "platform/pc/backend.h"

namespace {

void NoShow(bool) {}
void NoPoll(int) {}
void NoBell() {}
void NoPause(unsigned) {}
void NoStop() {}
void NoEnd(int) {}
uint64_t NoNow() {
    return 0;
}
TimeOfDay NoClock() {
    return TimeOfDay{0, 0, 0, 0};
}

// The ends asked of the process: one record, as a process has one set of
// signal handlers.
struct Termination {
    volatile sig_atomic_t Signal = 0; // the one that came, 0 for none
    // The screen cannot be shown: the end with exit status 1.
    volatile sig_atomic_t WithoutScreen = 0;
};

Termination Terminating;

void NoteTerminationSignal(int signal) {
    Terminating.Signal = signal;
}

} // namespace

Backend ActiveBackend{
    NoShow, NoPoll, NoBell, NoPause, NoStop, NoEnd, NoNow, NoClock, SystemWallClockMicroseconds,
    false};

int64_t SystemWallClockMicroseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void InstallTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = NoteTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool EndRequested() {
    return Terminating.Signal != 0 || Terminating.WithoutScreen != 0;
}

// After a signal the exit status says which one came, as a shell reports
// a program that the signal ended: 128 + its number.
int EndRequestStatus() {
    if (Terminating.Signal != 0) return 128 + Terminating.Signal;
    return Terminating.WithoutScreen != 0 ? 1 : 0;
}

int PendingTerminationSignal() {
    return Terminating.Signal;
}

void NoteTerminalHangUp() {
    Terminating.Signal = SIGHUP;
}

void NoteEndWithoutScreen() {
    Terminating.WithoutScreen = 1;
}

void ClearEndRequest() {
    Terminating.Signal = 0;
    Terminating.WithoutScreen = 0;
}

void RaiseTerminationForTest() {
    Terminating.Signal = SIGTERM;
}
