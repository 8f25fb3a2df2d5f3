// The headless back end of tests and benchmarks: the screen is only the
// video memory, keys come from the queue that the test fills, and time is a
// test clock that moves only when the program pauses (a test may set the
// time of day).
#include <functional>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"

namespace {

constexpr uint64_t Noon = 12ull * 3600 * 1000;              // 12:00:00.00
constexpr int64_t FirstOfJuneNoon = 1780315200ll * 1000000; // 2026-06-01 12:00:00 UTC

// The headless back end: one, as there is one screen to show, in use
// from StartHeadlessBackend until another back end starts.
struct HeadlessState {
    uint64_t Milliseconds = 0;          // the test clock, from the back end's start
    uint64_t DayBase = Noon;            // the time of day at its start
    int64_t WallBase = FirstOfJuneNoon; // the wall clock when the test clock read 0
    int Bells = 0;
    std::function<void()> IdleHook;
};

HeadlessState Headless;

void HeadlessShow(bool) {}

void HeadlessPollKeys(int timeoutMs) {
    if (timeoutMs >= 0 || !KeyQueueEmpty()) return;
    if (Headless.IdleHook) Headless.IdleHook();
    // A wait that an end asked from outside ends is no script run out.
    if (KeyQueueEmpty() && !EndRequested()) throw KeysExhausted{};
}

void HeadlessBell() {
    ++Headless.Bells;
}
void HeadlessPause(unsigned milliseconds) {
    Headless.Milliseconds += milliseconds;
}
void HeadlessStop() {}
[[noreturn]] void HeadlessEnd(int exitStatus) {
    throw ProgramEnded{exitStatus};
}
uint64_t HeadlessNow() {
    return Headless.Milliseconds;
}

TimeOfDay HeadlessClock() {
    uint64_t ms = (Headless.DayBase + Headless.Milliseconds) % (24ull * 3600 * 1000);
    TimeOfDay t;
    t.hours = static_cast<int>(ms / 3600000);
    t.minutes = static_cast<int>(ms / 60000 % 60);
    t.seconds = static_cast<int>(ms / 1000 % 60);
    t.hundredths = static_cast<int>(ms / 10 % 100);
    return t;
}

// The test's date, moved on by the test clock.
int64_t HeadlessWallClock() {
    return Headless.WallBase + static_cast<int64_t>(Headless.Milliseconds) * 1000;
}

} // namespace

void StartHeadlessBackend(uint8_t videoMode) {
    if (TerminalBackendActive()) ActiveBackend.Stop();
    Headless = HeadlessState{};
    ActiveBackend =
        Backend{HeadlessShow, HeadlessPollKeys, HeadlessBell,  HeadlessPause,     HeadlessStop,
                HeadlessEnd,  HeadlessNow,      HeadlessClock, HeadlessWallClock, true};
    DosCloseAll();
    DosResetDrives();
    StartFreshMachine(videoMode);
}

void TestClockSet(int hours, int minutes, int seconds, int hundredths) {
    uint64_t wanted = ((static_cast<uint64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000 +
                      static_cast<uint64_t>(hundredths) * 10;
    Headless.DayBase = wanted - Headless.Milliseconds % (24ull * 3600 * 1000) + 24ull * 3600 * 1000;
}

void TestWallClockSet(int64_t microseconds) {
    Headless.WallBase = microseconds - static_cast<int64_t>(Headless.Milliseconds) * 1000;
}

void SetIdleHook(std::function<void()> hook) {
    Headless.IdleHook = std::move(hook);
}
int HeadlessBellCount() {
    return Headless.Bells;
}
const std::string& HeadlessConsoleText() {
    return ConsoleText();
}
