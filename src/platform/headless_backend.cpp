// The headless back end of tests and benchmarks: the screen is only the
// video memory, keys come from the queue that the test fills, and time is a
// test clock that moves only when the program pauses or the test advances it.
#include <csignal>
#include <utility>

#include "platform/backend.h"
#include "platform/dos.h"
#include "platform/platform_internal.h"

namespace {

bool Headless = false;
uint64_t TestMilliseconds = 0;
uint64_t TestDayBase = 12ull * 3600 * 1000; // 12:00:00.00
int Bells = 0;
std::function<void()> IdleHook;

void HeadlessShow(bool) {}

void HeadlessPollKeys(int timeoutMs) {
    if (timeoutMs >= 0 || !KeyQueueEmpty()) return;
    if (IdleHook) IdleHook();
    if (KeyQueueEmpty()) throw KeysExhausted{};
}

void HeadlessBell() {
    ++Bells;
}
void HeadlessPause(unsigned milliseconds) {
    TestMilliseconds += milliseconds;
}
void HeadlessStop() {}
uint64_t HeadlessNow() {
    return TestMilliseconds;
}

TimeOfDay HeadlessClock() {
    uint64_t ms = (TestDayBase + TestMilliseconds) % (24ull * 3600 * 1000);
    TimeOfDay t;
    t.hours = static_cast<int>(ms / 3600000);
    t.minutes = static_cast<int>(ms / 60000 % 60);
    t.seconds = static_cast<int>(ms / 1000 % 60);
    t.hundredths = static_cast<int>(ms / 10 % 100);
    return t;
}

} // namespace

bool HeadlessActive() {
    return Headless;
}

void StartHeadlessBackend(uint8_t videoMode) {
    if (TerminalBackendActive()) ActiveBackend.Stop();
    Headless = true;
    ActiveBackend = Backend{HeadlessShow, HeadlessPollKeys, HeadlessBell, HeadlessPause,
                            HeadlessStop, HeadlessNow,      HeadlessClock};
    TestMilliseconds = 0;
    TestDayBase = 12ull * 3600 * 1000;
    Bells = 0;
    IdleHook = nullptr;
    DosCloseAll();
    DosResetDrives();
    ResetPcState(videoMode);
}

void TestClockSet(int hours, int minutes, int seconds, int hundredths) {
    uint64_t wanted = ((static_cast<uint64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000 +
                      static_cast<uint64_t>(hundredths) * 10;
    TestDayBase = wanted - TestMilliseconds % (24ull * 3600 * 1000) + 24ull * 3600 * 1000;
}

void SetIdleHook(std::function<void()> hook) {
    IdleHook = std::move(hook);
}
int HeadlessBellCount() {
    return Bells;
}
const std::string& HeadlessConsoleText() {
    return ConsoleText();
}
