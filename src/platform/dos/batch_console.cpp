// Standard output and standard error of a batch run.
#include "platform/dos/batch_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"

namespace {

using Clock = std::chrono::steady_clock;

// The largest piece written at once, where standard output is no pipe
// that says its size: what a pipe holds by default.
constexpr size_t PieceBytes = 64 * 1024;
constexpr uint64_t HoldMs = 200;
constexpr uint64_t ProgressMs = 250;

// The one console of the process.
struct BatchConsoleState {
    Clock::time_point Start = Clock::now();
    std::string Held; // whole lines not yet written
    size_t Piece = PieceBytes;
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

// The piece a write to standard output takes: a pipe's size, so that a
// write fits what the pipe holds and the reader can take one piece while
// the next is made.
size_t OutputPiece() {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return PieceBytes;
    int size = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    return size > 0 ? static_cast<size_t>(size) : PieceBytes;
}

// Writes the first count bytes held and drops them; false (said once)
// when standard output refuses them.
bool WriteHeld(size_t count) {
    if (!Console.WriteFailed &&
        !WriteWhole(STDOUT_FILENO, std::string_view(Console.Held).substr(0, count))) {
        Console.WriteFailed = true;
        Console.Held.clear();
        BatchError(std::string("write error: ") + std::strerror(errno));
        return false;
    }
    Console.Held.erase(0, count);
    return !Console.WriteFailed;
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
    Console.Piece = OutputPiece();
    InstallTerminationSignals();
}

uint64_t BatchElapsedMs() {
    auto elapsed = Clock::now() - Console.Start;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void BatchWrite(std::string_view lines) {
    if (Console.WriteFailed) return;
    if (Console.Held.empty()) Console.HeldSince = BatchElapsedMs();
    Console.Held += lines;
    if (Console.OutputIsTerminal) {
        BatchFlush();
        return;
    }
    while (Console.Held.size() >= Console.Piece && WriteHeld(Console.Piece)) {
    }
    if (!Console.Held.empty()) Console.HeldSince = BatchElapsedMs();
}

bool BatchFlush() {
    if (Console.Held.empty()) return !Console.WriteFailed;
    // The lines and the progress line may share a terminal.
    if (Console.OutputIsTerminal) ErasePrintedProgress();
    while (!Console.Held.empty() && WriteHeld(std::min(Console.Held.size(), Console.Piece))) {
    }
    return !Console.WriteFailed;
}

bool BatchOutputFailed() {
    return Console.WriteFailed;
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
