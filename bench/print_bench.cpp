// Printing every sector of a cached 1 MiB file (Ctrl-P, F) into a file
// channel on the headless back end, timed against `xxd` turning the same
// bytes into a hexadecimal listing in the same run; best and median of
// several runs each, the two taken in turn. The printed text is checked
// for its length: 2,048 blocks of 22 lines, their blank lines and form
// feeds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"
#include "platform/dos/dos.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "shell/start_up.h"
#include "ui/screen_writer.h"

namespace {

constexpr uint64_t FileBytes = 1 << 20;
constexpr int Rounds = 7;
constexpr double MostTimesXxd = 1.5;

using Clock = std::chrono::steady_clock;

// Ctrl-P and F at the first wait; the clock stops at the next one.
double TimeProgramPrint(const std::string& file) {
    Program program;
    return TimeKeysToNextWait(file, program, [] {
        KeyQueuePushCode(KeyCtrlP);
        KeyQueuePushCode('F');
    });
}

double TimeXxd(const std::string& file, const std::string& out) {
    std::string command = "xxd '" + file + "' > '" + out + "'";
    auto start = Clock::now();
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int RunPrintBench() {
    char pattern[] = "/tmp/vantor-bench-print-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    const std::string file = dir + "/image.img";
    const std::string printed = dir + "/printed.txt";
    {
        std::string bytes(FileBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 512) & 0xFF);
        std::ofstream(file, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const char* before = std::getenv("VANTOR_LPT1");
    const std::string saved = before ? before : "";
    setenv("VANTOR_LPT1", printed.c_str(), 1);

    // Each block is 22 lines of 78 bytes less the 5 that three side texts
    // lack, then three blank lines; a form-feed line after every second
    // block and one form feed at the end.
    const uint64_t sectors = FileBytes / 512;
    const uint64_t expected = sectors * (22 * 78 - 5 + 3 * 3) + sectors / 2 * 3 + 1;
    std::vector<double> ours, xxd;
    bool complete = true;
    for (int round = 0; round < Rounds; ++round) {
        std::filesystem::remove(printed);
        ours.push_back(TimeProgramPrint(file));
        std::error_code error;
        if (std::filesystem::file_size(printed, error) != expected) complete = false;
        xxd.push_back(TimeXxd(file, dir + "/xxd.txt"));
    }
    if (before) {
        setenv("VANTOR_LPT1", saved.c_str(), 1);
    } else {
        unsetenv("VANTOR_LPT1");
    }
    std::filesystem::remove_all(dir);

    const bool ran = *std::min_element(ours.begin(), ours.end()) >= 0 &&
                     *std::min_element(xxd.begin(), xxd.end()) >= 0;
    const double best = *std::min_element(ours.begin(), ours.end());
    const double bestXxd = *std::min_element(xxd.begin(), xxd.end());
    std::printf("  whole 1 MiB file printed into a file channel (best of %d runs each):\n", Rounds);
    std::printf("    program (Ctrl-P, F)  %.1f ms  (median %.1f ms)  %.2fx xxd\n", best * 1000,
                Median(ours) * 1000, best / bestXxd);
    std::printf("    xxd                  %.1f ms  (median %.1f ms)\n", bestXxd * 1000,
                Median(xxd) * 1000);
    std::printf("    printed text %s; aim: program <= %.1fx xxd\n",
                complete ? "complete" : "INCOMPLETE", MostTimesXxd);
    return ran && complete && best <= MostTimesXxd * bestXxd ? 0 : 1;
}
