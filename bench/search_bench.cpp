// Searching cached 1 GiB images, every figure measured in the same run,
// the best (and the median) of several runs each, the runs of the
// different ways taken in turn:
//  - the ceiling: pread of 256 KiB blocks of the image with nothing else
//    done;
//  - the core scan: the read-ahead ring and the scanner over the whole
//    image, no screen (forwards, and on random data also backwards and in
//    any case);
//  - the program's scan, headless and in process: F8 (or F6) and the
//    pattern, from the queued keys to the next wait of the command loop;
//  - `rg -c -F -a` with its default memory map (and with --no-mmap), and
//    `grep -c -F -a`, on the same file.
// Two images: random bytes with an absent 12-byte text, and zeros with
// 02 01 every 64 bytes searched for 00 00 00 01, where the pattern's rarest
// bytes give a candidate every 64 bytes and none is a match.
// Aims: the program's scan at most 1.5 times rg, with under 32 MiB
// resident; the core scan no slower than rg and within 1.15 times the
// ceiling on random data, within 1.3 times rg on the candidate-heavy
// image, with under 8 MiB resident.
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
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "platform/dos_readahead.h"
#include "search/scanner.h"
#include "search/search.h"
#include "shell/start_up.h"
#include "ui/screen_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t ImageBytes = 1ull << 30;
constexpr int Rounds = 7;
constexpr double MostTimesRipgrep = 1.5;
constexpr long MostResidentKiB = 32 * 1024;
constexpr double CoreMostTimesRipgrep = 1.0;
constexpr double CoreMostTimesCeiling = 1.15;
constexpr double HeavyMostTimesRipgrep = 1.3;
constexpr long CoreMostResidentKiB = 8 * 1024;
const std::string Needle = "Vantor:probe"; // 12 bytes
const std::string HeavyNeedle = std::string("\x00\x00\x00\x01", 4);

bool WriteImage(const std::string& path, const std::function<void(uint64_t*, size_t)>& fill) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return false;
    std::vector<uint64_t> chunk(1 << 17); // 1 MiB
    for (uint64_t done = 0; done < ImageBytes; done += chunk.size() * 8) {
        fill(chunk.data(), chunk.size());
        if (write(fd, chunk.data(), chunk.size() * 8) != static_cast<ssize_t>(chunk.size() * 8)) {
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

std::string MakeRandomImage(const std::string& dir) {
    std::string path = dir + "/random.bin";
    std::mt19937_64 random(7);
    bool ok = WriteImage(path, [&](uint64_t* words, size_t n) {
        for (size_t i = 0; i < n; ++i)
            words[i] = random();
    });
    return ok ? path : "";
}

std::string MakeHeavyImage(const std::string& dir) {
    std::string path = dir + "/heavy.bin";
    bool ok = WriteImage(path, [](uint64_t* words, size_t n) {
        std::memset(words, 0, n * 8);
        auto* bytes = reinterpret_cast<uint8_t*>(words);
        for (size_t i = 30; i + 1 < n * 8; i += 64) {
            bytes[i] = 0x02;
            bytes[i + 1] = 0x01;
        }
    });
    return ok ? path : "";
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
    ScanTally Tally;
};

// The keys, then the clock runs to the next wait of the command loop.
ScanRun TimeProgramScan(const std::string& image, const std::vector<KeyCode>& keys) {
    ScanRun run;
    StartHeadlessOn(image);
    Program program;
    int waits = 0;
    Clock::time_point start, end;
    SetIdleHook([&] {
        if (waits++ == 0) {
            for (KeyCode key : keys)
                KeyQueuePushCode(key);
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

std::vector<KeyCode> TextSearchKeys(const std::string& text) {
    std::vector<KeyCode> keys{KeyF8};
    for (char c : text)
        keys.push_back(static_cast<uint8_t>(c));
    keys.push_back(KeyEnter);
    keys.push_back(KeyEnter);
    return keys;
}

std::vector<KeyCode> HexSearchKeys(const std::string& entry) {
    std::vector<KeyCode> keys{KeyF6};
    for (char c : entry)
        keys.push_back(static_cast<uint8_t>(c));
    keys.push_back(KeyEnter);
    keys.push_back(KeyEnter);
    return keys;
}

// The read-ahead ring and the scanner over the whole image, as a scan
// without a screen makes them: each block searched as it comes, a wait of
// at most 2 ms at a time for the next.
ScanRun TimeCoreScan(const std::string& image, const ScanPattern& pattern,
                     ReadAheadDirection direction) {
    ScanRun run;
    DosFile file;
    uint64_t size = 0;
    if (DosOpenFile(image, DosAccess::ReadOnly, file) != DosOk) return run;
    DosFileSize(file, size);
    const uint64_t sectors = (size + 511) / 512;
    const ScanDirection scan =
        direction == ReadAheadDirection::Forward ? ScanDirection::Forward : ScanDirection::Backward;
    run.StartKiB = StatusKiB("VmRSS:");
    ResetPeakResident();
    Clock::time_point start = Clock::now();
    DosReadAhead ring;
    bool ok = ring.StartFile(file, size, 0, sectors, direction);
    for (;;) {
        ReadAheadBlock block;
        ReadAheadWait wait = ring.Next(2, block);
        if (wait == ReadAheadWait::Done) break;
        if (wait == ReadAheadWait::NotYet) continue;
        if (block.Failed || block.Short) {
            ok = false;
            break;
        }
        uint64_t lastStart = (block.FirstSector + static_cast<uint64_t>(block.Sectors) - 1) * 512;
        int lastValid = static_cast<int>(std::min<uint64_t>(512, size - lastStart));
        int64_t hit = SectorHolding(block.Bytes, static_cast<size_t>(block.Sectors), lastValid,
                                    pattern, scan, ScanEngine::Best, &run.Tally);
        if (hit >= 0) {
            run.Found = true;
            run.Sector = static_cast<int64_t>(block.FirstSector) + hit;
            break;
        }
    }
    ring.Stop();
    Clock::time_point end = Clock::now();
    run.PeakKiB = StatusKiB("VmHWM:");
    DosCloseFile(file);
    if (ok) run.Seconds = std::chrono::duration<double>(end - start).count();
    return run;
}

// The ceiling: every byte of the image read in 256 KiB blocks, nothing else.
double TimePreadCeiling(const std::string& image) {
    int fd = open(image.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    std::unique_ptr<uint8_t[]> block(new uint8_t[256 * 1024]);
    Clock::time_point start = Clock::now();
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, block.get(), 256 * 1024, at);
        if (n <= 0) break;
        at += n;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    return static_cast<uint64_t>(at) == ImageBytes ? seconds : -1;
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

// The best time of each way, the ways taken in turn round after round. A
// way that fails in any round makes its figure -1.
// The median is shown beside the best: on a shared or virtual machine the
// two threads of the core scan do not always run side by side.
struct Way {
    const char* Name;
    std::function<double()> Run;
    double Best = 1e9;
    double Median = -1;
    bool Failed = false;
};

void RunRounds(std::vector<Way>& ways, int rounds) {
    std::vector<std::vector<double>> times(ways.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < ways.size(); ++k) {
            double seconds = ways[k].Run();
            if (seconds < 0) ways[k].Failed = true;
            times[k].push_back(seconds);
        }
    }
    for (size_t k = 0; k < ways.size(); ++k) {
        std::sort(times[k].begin(), times[k].end());
        ways[k].Best = ways[k].Failed ? -1 : times[k].front();
        ways[k].Median = ways[k].Failed ? -1 : times[k][times[k].size() / 2];
    }
}

double BestOf(const std::vector<Way>& ways, const char* name) {
    for (const Way& way : ways)
        if (std::strcmp(way.Name, name) == 0) return way.Best;
    return -1;
}

void PrintWays(const std::vector<Way>& ways, double ceiling, double ripgrep) {
    for (const Way& way : ways) {
        if (way.Best < 0) {
            std::printf("    %-34s failed\n", way.Name);
            continue;
        }
        std::printf("    %-34s %.3f s  %5.2f GB/s", way.Name, way.Best,
                    static_cast<double>(ImageBytes) / way.Best / 1e9);
        if (ceiling > 0) std::printf("  %.2fx ceiling", way.Best / ceiling);
        if (ripgrep > 0) std::printf("  %.2fx rg", way.Best / ripgrep);
        std::printf("  (median %.3f s)\n", way.Median);
    }
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The random image: returns whether its figures are within their aims.
bool BenchRandomImage(const std::string& dir, bool haveRg) {
    std::string image = MakeRandomImage(dir);
    if (image.empty()) return false;
    const ScanPattern exact = PrepareScanPattern(Needle);
    const ScanPattern anyCase = PrepareScanPattern(Needle, LetterCase::AnyCase);
    const std::string quiet = " >/dev/null 2>&1";
    long programPeak = 0, corePeak = 0, startKiB = 0;
    bool foundWrongly = false;
    auto program = [&] {
        ScanRun run = TimeProgramScan(image, TextSearchKeys(Needle));
        programPeak = std::max(programPeak, run.PeakKiB);
        startKiB = run.StartKiB;
        foundWrongly |= run.Found;
        return run.Seconds;
    };
    auto coreWay = [&](const ScanPattern* p, ReadAheadDirection direction) {
        return [&, p, direction] {
            ScanRun run = TimeCoreScan(image, *p, direction);
            corePeak = std::max(corePeak, run.PeakKiB);
            foundWrongly |= run.Found;
            return run.Seconds;
        };
    };
    std::vector<Way> ways = {
        {"pread of 256 KiB blocks (ceiling)", [&] { return TimePreadCeiling(image); }},
        {"core scan", coreWay(&exact, ReadAheadDirection::Forward)},
        {"core scan, backwards", coreWay(&exact, ReadAheadDirection::Backward)},
        {"core scan, any case", coreWay(&anyCase, ReadAheadDirection::Forward)},
        {"program scan (F8)", program},
    };
    if (haveRg) {
        ways.push_back({"rg -c -F -a", [&] {
                            return TimeCommand("rg -c -F -a " + Quoted(Needle) + " " +
                                               Quoted(image) + quiet);
                        }});
        ways.push_back({"rg -c -F -a --no-mmap", [&] {
                            return TimeCommand("rg -c -F -a --no-mmap " + Quoted(Needle) + " " +
                                               Quoted(image) + quiet);
                        }});
    }
    ways.push_back({"grep -c -F -a", [&] {
                        return TimeCommand("grep -c -F -a " + Quoted(Needle) + " " + Quoted(image) +
                                           quiet);
                    }});
    TimePreadCeiling(image); // warm the cache
    RunRounds(ways, Rounds);
    const double ceiling = BestOf(ways, "pread of 256 KiB blocks (ceiling)");
    const double ripgrep = BestOf(ways, haveRg ? "rg -c -F -a" : "grep -c -F -a");
    std::printf("  1 GiB cached random image, absent 12-byte text (best of %d runs each):\n",
                Rounds);
    PrintWays(ways, ceiling, ripgrep);

    // The needle in the last sector: found there, after a full scan.
    bool placed = PutNeedle(image, ImageBytes - 512 + 200);
    ScanRun last = placed ? TimeProgramScan(image, TextSearchKeys(Needle)) : ScanRun{};
    ScanRun lastCore = placed ? TimeCoreScan(image, exact, ReadAheadDirection::Forward) : ScanRun{};
    const int64_t lastSector = static_cast<int64_t>(ImageBytes / 512 - 1);
    bool lastOk = placed && last.Found && last.Sector == lastSector && lastCore.Found &&
                  lastCore.Sector == lastSector;
    const double core = BestOf(ways, "core scan");
    const double programBest = BestOf(ways, "program scan (F8)");
    std::printf("    peak resident: program scan %.1f MiB (%.1f MiB before it; aim < 32),"
                " core scan %.1f MiB (aim < 8)\n",
                static_cast<double>(programPeak) / 1024.0, static_cast<double>(startKiB) / 1024.0,
                static_cast<double>(corePeak) / 1024.0);
    std::printf(
        "    text in the last sector: found on sector %lld in %.3f s (core scan %.3f s)%s\n",
        static_cast<long long>(last.Sector), last.Seconds, lastCore.Seconds,
        lastOk ? "" : " (NOT where it should be)");
    std::printf("    aims: program <= %.1fx rg; core <= %.2fx rg and <= %.2fx ceiling\n",
                MostTimesRipgrep, CoreMostTimesRipgrep, CoreMostTimesCeiling);
    bool measured = ceiling > 0 && ripgrep > 0 && core > 0 && programBest > 0 && !foundWrongly;
    if (!measured) std::printf("    a run failed\n");
    return measured && lastOk && programBest <= MostTimesRipgrep * ripgrep &&
           core <= CoreMostTimesRipgrep * ripgrep && core <= CoreMostTimesCeiling * ceiling &&
           programPeak < MostResidentKiB && corePeak < CoreMostResidentKiB;
}

bool BenchHeavyImage(const std::string& dir, bool haveRg) {
    std::string image = MakeHeavyImage(dir);
    if (image.empty()) return false;
    const std::string needleFile = dir + "/needle";
    {
        std::ofstream out(needleFile, std::ios::binary);
        out << HeavyNeedle;
    }
    const ScanPattern pattern = PrepareScanPattern(HeavyNeedle);
    const std::string quiet = " >/dev/null 2>&1";
    long corePeak = 0;
    bool foundWrongly = false;
    ScanTally tally;
    std::vector<Way> ways = {
        {"pread of 256 KiB blocks (ceiling)", [&] { return TimePreadCeiling(image); }},
        {"core scan",
         [&] {
             ScanRun run = TimeCoreScan(image, pattern, ReadAheadDirection::Forward);
             corePeak = std::max(corePeak, run.PeakKiB);
             foundWrongly |= run.Found;
             tally = run.Tally;
             return run.Seconds;
         }},
        {"program scan (F6)",
         [&] {
             ScanRun run = TimeProgramScan(image, HexSearchKeys("00 00 00 01"));
             foundWrongly |= run.Found;
             return run.Seconds;
         }},
    };
    if (haveRg) {
        ways.push_back({"rg -c -F -a -f", [&] {
                            return TimeCommand("rg -c -F -a -f " + Quoted(needleFile) + " " +
                                               Quoted(image) + quiet);
                        }});
    }
    TimePreadCeiling(image);
    RunRounds(ways, Rounds);
    // grep holds the whole image as one line (it has no line ends): once.
    std::vector<Way> once = {{"grep -c -F -a -f (one run)", [&] {
                                  return TimeCommand("grep -c -F -a -f " + Quoted(needleFile) +
                                                     " " + Quoted(image) + quiet);
                              }}};
    RunRounds(once, 1);
    ways.push_back(once[0]);
    const double ceiling = BestOf(ways, "pread of 256 KiB blocks (ceiling)");
    const double ripgrep = BestOf(ways, haveRg ? "rg -c -F -a -f" : "grep -c -F -a -f (one run)");
    std::printf("  1 GiB cached image of zeros with 02 01 every 64 bytes, 00 00 00 01"
                " (absent; best of %d runs each):\n",
                Rounds);
    PrintWays(ways, ceiling, ripgrep);
    const uint64_t stripes = tally.StripesOnTwo + tally.StripesOnThree;
    std::printf(
        "    core scan: %.1f%% of stripes on three filter bytes, %llu candidates;"
        " peak resident %.1f MiB (aim < 8)\n",
        stripes ? 100.0 * static_cast<double>(tally.StripesOnThree) / static_cast<double>(stripes)
                : 0.0,
        static_cast<unsigned long long>(tally.Candidates), static_cast<double>(corePeak) / 1024.0);
    std::printf("    aim: core <= %.1fx rg\n", HeavyMostTimesRipgrep);
    const double core = BestOf(ways, "core scan");
    bool measured = ceiling > 0 && ripgrep > 0 && core > 0 && !foundWrongly &&
                    BestOf(ways, "program scan (F6)") > 0;
    if (!measured) std::printf("    a run failed\n");
    return measured && core <= HeavyMostTimesRipgrep * ripgrep && corePeak < CoreMostResidentKiB;
}

} // namespace

int RunSearchBench() {
    char pattern[] = "/tmp/vantor-bench-search-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string dir = pattern;
    const bool haveRg = HaveCommand("rg");
    bool ok = BenchRandomImage(dir, haveRg);
    std::error_code ignored;
    std::filesystem::remove(dir + "/random.bin", ignored);
    ok = BenchHeavyImage(dir, haveRg) && ok;
    std::filesystem::remove_all(dir, ignored);
    return ok ? 0 : 1;
}
