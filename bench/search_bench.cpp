// A search over a cached 1 GiB image of random bytes, headless and in
// process: F8 for a 12-byte text that the image does not hold, timed
// against `rg -c -F` (or `grep -c -F` where rg is missing) on the same file
// in the same run (aim: at most 1.5 times its time), with the peak memory
// resident during the scan (aim: under 32 MiB); then the same scan with the
// text in the image's last sector.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "search/search.h"
#include "shell/start_up.h"
#include "ui/screen_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t ImageBytes = 1ull << 30;
constexpr int Rounds = 3;
constexpr double MostTimesRipgrep = 1.5;
constexpr long MostResidentKiB = 32 * 1024;
const std::string Needle = "Vantor:probe"; // 12 bytes

std::string MakeImage(const std::string& dir) {
    std::string path = dir + "/image.bin";
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return "";
    std::mt19937_64 random(7);
    std::vector<uint64_t> chunk(1 << 17); // 1 MiB
    for (uint64_t done = 0; done < ImageBytes; done += chunk.size() * 8) {
        for (uint64_t& word : chunk)
            word = random();
        if (write(fd, chunk.data(), chunk.size() * 8) != static_cast<ssize_t>(chunk.size() * 8)) {
            close(fd);
            return "";
        }
    }
    close(fd);
    return path;
}

bool PutNeedle(const std::string& path, uint64_t offset) {
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    bool ok = pwrite(fd, Needle.data(), Needle.size(), static_cast<off_t>(offset)) ==
              static_cast<ssize_t>(Needle.size());
    close(fd);
    return ok;
}

// The peak resident memory is counted from here (Linux: clear_refs 5).
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

struct ScanRun {
    double Seconds = -1;
    int64_t Sector = -1;
    bool Found = false;
    long PeakKiB = -1;
    long StartKiB = -1;
};

// F8, the text, an empty start field: the clock runs from the queued keys
// to the next wait of the command loop.
ScanRun TimeProgramScan(const std::string& image) {
    ScanRun run;
    StartHeadlessOn(image);
    Program program;
    int waits = 0;
    Clock::time_point start, end;
    SetIdleHook([&] {
        if (waits++ == 0) {
            KeyQueuePushCode(KeyF8);
            for (char c : Needle)
                KeyQueuePushCode(static_cast<uint8_t>(c));
            KeyQueuePushCode(KeyEnter);
            KeyQueuePushCode(KeyEnter);
            run.StartKiB = StatusKiB("VmRSS:");
            ResetPeakResident();
            start = Clock::now();
        } else if (waits == 2) {
            end = Clock::now();
            run.PeakKiB = StatusKiB("VmHWM:");
            run.Sector = program.View.CurrentSector;
            run.Found = program.Search->Found;
        }
    });
    try {
        StartUp(program);
    } catch (const KeysExhausted&) {
    } catch (const ProgramEnded&) {
        SetIdleHook(nullptr);
        return run;
    }
    SetIdleHook(nullptr);
    if (waits >= 2) run.Seconds = std::chrono::duration<double>(end - start).count();
    return run;
}

bool HaveCommand(const char* name) {
    std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

double TimeCommand(const std::string& command) {
    Clock::time_point start = Clock::now();
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // rg and grep exit 1 when nothing matches.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return seconds;
}

} // namespace

int RunSearchBench() {
    char pattern[] = "/tmp/vantor-bench-search-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string dir = pattern;
    std::string image = MakeImage(dir);
    int result = 1;
    if (!image.empty()) {
        const char* tool = HaveCommand("rg") ? "rg" : "grep";
        std::string command =
            std::string(tool) + " -c -F '" + Needle + "' '" + image + "' >/dev/null 2>&1";
        double bestOurs = 1e9, bestTool = 1e9;
        long peak = 0, startKiB = 0;
        bool ok = true;
        // Warm the cache once, then alternate.
        TimeCommand(command);
        for (int round = 0; round < Rounds && ok; ++round) {
            ScanRun ours = TimeProgramScan(image);
            double theirs = TimeCommand(command);
            if (ours.Seconds < 0 || ours.Found || theirs < 0) ok = false;
            bestOurs = std::min(bestOurs, ours.Seconds);
            bestTool = std::min(bestTool, theirs);
            peak = std::max(peak, ours.PeakKiB);
            startKiB = ours.StartKiB;
        }
        double grepTime =
            HaveCommand("grep") && std::strcmp(tool, "grep") != 0
                ? TimeCommand("grep -c -F '" + Needle + "' '" + image + "' >/dev/null 2>&1")
                : -1;
        // The needle in the last sector: found there, after a full scan.
        bool placed = PutNeedle(image, ImageBytes - 512 + 200);
        ScanRun last = placed ? TimeProgramScan(image) : ScanRun{};
        const int64_t lastSector = static_cast<int64_t>(ImageBytes / 512 - 1);
        bool lastOk = placed && last.Found && last.Sector == lastSector;
        if (!ok) {
            std::printf("  a run failed\n");
        } else {
            double ratio = bestOurs / bestTool;
            std::printf(
                "  absent 12-byte text, 1 GiB cached: scan %.3f s (%.2f GB/s), %s -c -F %.3f s:"
                " %.2f times (aim <= %.1f)\n",
                bestOurs, static_cast<double>(ImageBytes) / bestOurs / 1e9, tool, bestTool, ratio,
                MostTimesRipgrep);
            if (grepTime > 0) std::printf("  grep -c -F on the same file: %.3f s\n", grepTime);
            std::printf(
                "  peak resident during the scan: %.1f MiB (%.1f MiB before it; aim < 32)\n",
                static_cast<double>(peak) / 1024.0, static_cast<double>(startKiB) / 1024.0);
            std::printf("  text in the last sector: found on sector %lld in %.3f s%s\n",
                        static_cast<long long>(last.Sector), last.Seconds,
                        lastOk ? "" : " (NOT where it should be)");
            result = ratio <= MostTimesRipgrep && peak < MostResidentKiB && lastOk ? 0 : 1;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return result;
}
