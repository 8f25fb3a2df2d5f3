// Standard output and standard error of a batch run.
#include "platform/dos/batch_console.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t WriteAtBytes = 64 * 1024;
constexpr uint64_t HoldMs = 200;
constexpr uint64_t ProgressMs = 250;

// The one console of the process.
struct BatchConsoleState {
    Clock::time_point Start = Clock::now();
    std::string Held;       // whole lines not yet written
    uint64_t HeldSince = 0; // when the first of them came
    bool OutputIsTerminal = false;
    bool ErrorIsTerminal = false;
    size_t ProgressShown = 0;  // the length of the progress line shown, 0: none
    uint64_t LastProgress = 0; // when it was shown
    bool WriteFailed = false;
};

BatchConsoleState Console;

// All of text to fd: a write cut short by a signal goes on where it
// stopped, so that no line is left half written.
bool WriteWhole(int fd, std::string_view text) {
    size_t written = 0;
    return DosWriteAll(fd, text.data(), text.size(), written);
}

void ErasePrintedProgress() {
    if (Console.ProgressShown == 0) return;
    std::string blank(Console.ProgressShown + 2, ' ');
    blank.front() = blank.back() = '\r';
    (void)WriteWhole(STDERR_FILENO, blank);
    Console.ProgressShown = 0;
}

} // namespace

void StartBatchConsole() {
    Console = BatchConsoleState{};
    Console.OutputIsTerminal = isatty(STDOUT_FILENO) == 1;
    Console.ErrorIsTerminal = isatty(STDERR_FILENO) == 1;
    InstallTerminationSignals();
}

uint64_t BatchElapsedMs() {
    auto elapsed = Clock::now() - Console.Start;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void BatchWrite(std::string_view lines) {
    if (Console.Held.empty()) Console.HeldSince = BatchElapsedMs();
    Console.Held += lines;
    if (Console.OutputIsTerminal || Console.Held.size() >= WriteAtBytes) BatchFlush();
}

bool BatchFlush() {
    if (Console.Held.empty()) return !Console.WriteFailed;
    // The lines and the progress line may share a terminal.
    if (Console.OutputIsTerminal) ErasePrintedProgress();
    if (!Console.WriteFailed && !WriteWhole(STDOUT_FILENO, Console.Held)) {
        Console.WriteFailed = true;
        BatchError(std::string("write error: ") + std::strerror(errno));
    }
    Console.Held.clear();
    return !Console.WriteFailed;
}

int BatchStopSignal() {
    return PendingTerminationSignal();
}

bool BatchTick() {
    uint64_t now = BatchElapsedMs();
    if (!Console.Held.empty() && now - Console.HeldSince >= HoldMs) BatchFlush();
    return Console.ErrorIsTerminal && now - Console.LastProgress >= ProgressMs;
}

void BatchShowProgress(const std::string& text) {
    if (!Console.ErrorIsTerminal) return;
    Console.LastProgress = BatchElapsedMs();
    std::string line(1, '\r');
    line += text;
    // A shorter line covers what is left of the longer one before it.
    if (text.size() < Console.ProgressShown) {
        line.append(Console.ProgressShown - text.size(), ' ');
        line += '\r';
        line += text;
    }
    (void)WriteWhole(STDERR_FILENO, line);
    Console.ProgressShown = text.size();
}

void BatchClearProgress() {
    ErasePrintedProgress();
}

void BatchError(const std::string& problem) {
    ErasePrintedProgress();
    std::string line = "vantor: ";
    line += problem;
    line += '\n';
    (void)WriteWhole(STDERR_FILENO, line);
}

std::string BatchShownName(const std::string& name) {
    return EscapeControlBytes(name);
}
