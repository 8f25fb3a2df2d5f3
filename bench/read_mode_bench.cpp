// Read mode's hot path, PgDn from sector to sector:
//  - headless on a cached 1 GiB image: the time per key of 100,000 PgDn
//    keys in a row (aim: under 20 microseconds), terminal output excluded;
//  - the real program on a pseudo-terminal (xterm-256color, 80 x 25): the
//    bytes sent per PgDn between sectors of random data, against the cells
//    that changed on the screen (aim: at most 1.5 bytes per changed cell).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../tests/pseudo_terminal.h"
#include "bench.h"
#include "platform/dos/dos.h"
#include "platform/pc/backend.h"
#include "platform/pc/pc.h"
#include "platform/terminal/backends.h"
#include "shell/start_up.h"

namespace {

constexpr uint64_t ImageBytes = 1ull << 30;
constexpr int PgDnKeys = 100000;
constexpr int TerminalKeys = 200;
constexpr uint16_t PgDnCode = 337;

// A 1 GiB image whose first sectors (all that the keys reach, and more)
// hold random data; written now, so it is in the page cache.
std::string MakeImage(const std::string& dir, uint64_t randomSectors) {
    std::string path = dir + "/image.bin";
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return "";
    std::mt19937_64 random(42);
    std::vector<uint64_t> chunk(1 << 17); // 1 MiB
    uint64_t bytes = randomSectors * 512;
    for (uint64_t done = 0; done < bytes;) {
        for (uint64_t& word : chunk)
            word = random();
        size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - done, chunk.size() * 8));
        if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) {
            close(fd);
            return "";
        }
        done += n;
    }
    bool sized = ftruncate(fd, static_cast<off_t>(ImageBytes)) == 0;
    close(fd);
    return sized ? path : "";
}

// Runs the program headless on path; at each wait for a key, observe is
// called and gives the keys to queue next (none: the run ends). The
// program is a new value in static storage, where main keeps it too.
Program& RunHeadless(const std::string& path, const std::function<int()>& observe) {
    static Program program;
    program = Program();
    StartHeadlessOn(path);
    SetIdleHook([&] {
        int keys = observe();
        for (int i = 0; i < keys; ++i)
            KeyQueuePushCode(PgDnCode);
    });
    try {
        StartUpOnTarget(program);
    } catch (const KeysExhausted&) {
    } catch (const ProgramEnded&) {
    }
    SetIdleHook(nullptr);
    return program;
}

double MicrosecondsPerPgDn(const std::string& path) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start, end;
    int calls = 0;
    const Program& program = RunHeadless(path, [&] {
        if (calls++ == 0) {
            start = Clock::now();
            return PgDnKeys;
        }
        end = Clock::now();
        return 0;
    });
    if (program.View.CurrentSector != PgDnKeys) {
        std::printf("  the run ended on sector %lld, not %d\n",
                    static_cast<long long>(program.View.CurrentSector), PgDnKeys);
        return -1;
    }
    return std::chrono::duration<double, std::micro>(end - start).count() / PgDnKeys;
}

// The cells (character or attribute) that each PgDn changes, on average.
double ChangedCellsPerPgDn(const std::string& path) {
    std::vector<uint8_t> previous;
    long changed = 0;
    int calls = 0;
    RunHeadless(path, [&] {
        std::vector<uint8_t> now(VideoMemory, VideoMemory + ScreenBytes);
        if (!previous.empty()) {
            for (int cell = 0; cell < ScreenCells; ++cell) {
                if (now[2 * cell] != previous[2 * cell] ||
                    now[2 * cell + 1] != previous[2 * cell + 1])
                    ++changed;
            }
        }
        previous = std::move(now);
        return calls++ < TerminalKeys ? 1 : 0;
    });
    return static_cast<double>(changed) / TerminalKeys;
}

// Reads what the program sends until it has been quiet for quietMs.
long Drain(int master, int quietMs) {
    long bytes = 0;
    char buffer[65536];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0) return bytes;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return bytes;
        bytes += n;
    }
}

double TerminalBytesPerPgDn(const std::string& path) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return -1;
    TerminalProgram program;
    program.Argv = {VANTOR_BINARY, path};
    program.Environment = EnvironmentWith({"TERM=xterm-256color"});
    pid_t child = StartOnTerminal(slave, program);
    close(slave);
    if (child < 0) {
        close(master);
        return -1;
    }
    // The banner (a second) and the first screen.
    Drain(master, 1500);
    long bytes = 0;
    for (int i = 0; i < TerminalKeys; ++i) {
        if (write(master, "\033[6~", 4) != 4) break;
        bytes += Drain(master, 40);
    }
    if (write(master, "\033", 1) == 1) {
        Drain(master, 200);
        if (write(master, "y", 1) != 1) std::perror("write");
    }
    Drain(master, 300);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
    }
    close(master);
    return static_cast<double>(bytes) / TerminalKeys;
}

} // namespace

int RunReadModeBench() {
    char pattern[] = "/tmp/vantor-bench-read-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string dir = pattern;
    std::string image = MakeImage(dir, PgDnKeys + 1024);
    int result = 1;
    if (!image.empty()) {
        double perKey = MicrosecondsPerPgDn(image);
        double changed = ChangedCellsPerPgDn(image);
        double sent = TerminalBytesPerPgDn(image);
        std::printf("  PgDn, headless, 1 GiB image: %.2f us per key (aim < 20)\n", perKey);
        std::printf("  PgDn on xterm-256color: %.0f bytes sent, %.0f cells changed: %.2f per cell"
                    " (aim <= 1.5)\n",
                    sent, changed, changed > 0 ? sent / changed : 0.0);
        bool within = perKey >= 0 && perKey < 20 && sent >= 0 && sent <= 1.5 * changed;
        result = within ? 0 : 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return result;
}
