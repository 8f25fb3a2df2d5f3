// Searching cached 1 GiB images, every figure measured in the same run,
// the best (and the median) of several runs each, the runs of the
// different ways taken in turn:
//  - the ceiling: pread of 256 KiB blocks of the image with nothing else
//    done;
//  - the core scan: the read-ahead and the scanner over the whole image,
//    no screen, as the program makes them (the read-ahead's threads each
//    read a block and scan it there; forwards, and on random data also
//    backwards and in any case);
//  - other ways of reading beside it, for the choice of that one: one
//    thread reading and scanning each block in turn, a reader thread with
//    the scan in the thread that takes the blocks, and other numbers of
//    threads that read and scan;
//  - the program's scan, headless and in process: F8 (or F6) and the
//    pattern, from the queued keys to the next wait of the command loop;
//  - `rg -c -F -a` with its default memory map (and with --no-mmap), and
//    `grep -c -F -a`, on the same file.
// Two images: random bytes with an absent 12-byte text, and zeros with
// 02 01 every 64 bytes searched for 00 00 00 01, where the pattern's rarest
// bytes give a candidate every 64 bytes and none is a match.
// Aims: the program's scan at most 1.5 times rg; the core scan no slower
// than rg and within 1.15 times the ceiling on random data, within 1.3
// times rg on the candidate-heavy image; under 8 MiB resident, `vantor --find`
// as a process of its own and the core scan in this one.
//
// `search-8gib` (run only when named) does the random image's figures on
// an 8 GiB image, which needs 8 GiB of page cache and of disk: the core
// and the program's scan no slower than rg.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "platform/dos/dos.h"
#include "platform/dos/dos_readahead.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "search/scanner.h"
#include "search/search.h"
#include "shell/start_up.h"
#include "state/target.h"
#include "ui/screen_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t GiB = 1ull << 30;
constexpr int Rounds = 7;
constexpr int LargeRounds = 5;
constexpr double MostTimesRipgrep = 1.5;
constexpr long MostResidentKiB = 8 * 1024;
constexpr double CoreMostTimesRipgrep = 1.0;
constexpr double CoreMostTimesCeiling = 1.15;
constexpr double HeavyMostTimesRipgrep = 1.3;
constexpr long CoreMostResidentKiB = 8 * 1024;
const std::string Needle = "Vantor:probe"; // 12 bytes
const std::string HeavyNeedle = std::string("\x00\x00\x00\x01", 4);

// In writes of 1 MiB: the page cache then holds the image in large
// folios, which read much faster than the small ones of small writes.
bool WriteImage(const std::string& path, uint64_t bytes,
                const std::function<void(uint64_t*, size_t)>& fill) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return false;
    std::vector<uint64_t> chunk(1 << 17); // 1 MiB
    for (uint64_t done = 0; done < bytes; done += chunk.size() * 8) {
        fill(chunk.data(), chunk.size());
        if (write(fd, chunk.data(), chunk.size() * 8) != static_cast<ssize_t>(chunk.size() * 8)) {
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

std::string MakeRandomImage(const std::string& dir, uint64_t bytes) {
    std::string path = dir + "/random.bin";
    std::mt19937_64 random(7);
    bool ok = WriteImage(path, bytes, [&](uint64_t* words, size_t n) {
        for (size_t i = 0; i < n; ++i)
            words[i] = random();
    });
    return ok ? path : "";
}

std::string MakeHeavyImage(const std::string& dir) {
    std::string path = dir + "/heavy.bin";
    bool ok = WriteImage(path, GiB, [](uint64_t* words, size_t n) {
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
    Program program;
    double seconds = TimeKeysToNextWait(
        image, program,
        [&] {
            for (KeyCode key : keys)
                KeyQueuePushCode(key);
            run.StartKiB = StatusKiB("VmRSS:");
            ResetPeakResident();
        },
        [&] {
            run.PeakKiB = StatusKiB("VmHWM:");
            run.Sector = program.View.CurrentSector;
            run.Found = program.Search->Found;
        });
    if (seconds >= 0) run.Seconds = seconds;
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

// How the core scan reads and where it scans. ReadAndExamine is the
// program's way: the read-ahead's threads each read a block and scan it
// there. The others are measured beside it: the read-ahead's one reader
// thread with the scan in the taking thread, a given number of examining
// threads, and one thread that reads and scans each block in turn.
enum class CoreWay { ReadAndExamine, ReaderThenScan, OneThread };

struct ExamineContext {
    const ScanPattern* Pattern;
    ScanDirection Direction;
    const Target* Image; // its size: the last sector's valid bytes
    std::atomic<uint64_t> Candidates{0}, OnTwo{0}, OnThree{0};
};

// A file target of the image's size, for the valid bytes of its sectors.
Target ImageTarget(uint64_t size) {
    Target image;
    TakeTargetSize(image, size);
    return image;
}

// The valid bytes of the last of count sectors from first.
int LastValidOf(const Target& image, uint64_t first, int count) {
    return ValidLength(image, static_cast<int64_t>(first) + count - 1);
}

int64_t ExamineBlock(const void* context, const ReadAheadBlock& block) {
    auto* c = static_cast<ExamineContext*>(const_cast<void*>(context));
    ScanTally tally;
    int64_t hit = SectorHolding(block.Bytes, static_cast<size_t>(block.Sectors),
                                LastValidOf(*c->Image, block.FirstSector, block.Sectors),
                                *c->Pattern, c->Direction, ScanEngine::Best, &tally);
    c->Candidates += tally.Candidates;
    c->OnTwo += tally.StripesOnTwo;
    c->OnThree += tally.StripesOnThree;
    return hit;
}

// One thread: pread of each block, then the scan of it (forwards only).
void ScanInOneThread(const DosFile& file, uint64_t size, const ScanPattern& pattern, ScanRun& run,
                     bool& ok) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[256 * 1024]);
    const Target image = ImageTarget(size);
    const uint64_t sectors = (size + 511) / 512;
    for (uint64_t first = 0; first < sectors; first += 512) {
        int count = static_cast<int>(std::min<uint64_t>(512, sectors - first));
        size_t got = 0;
        if (DosReadAt(file, first * 512, block.get(), static_cast<size_t>(count) * 512, got) !=
            DosOk) {
            ok = false;
            return;
        }
        int64_t hit =
            SectorHolding(block.get(), static_cast<size_t>(count), LastValidOf(image, first, count),
                          pattern, ScanDirection::Forward, ScanEngine::Best, &run.Tally);
        if (hit >= 0) {
            run.Found = true;
            run.Sector = static_cast<int64_t>(first) + hit;
            return;
        }
    }
}

// The read-ahead and the scanner over the whole image, as a scan without a
// screen makes them: each block's result taken as it comes (or the block
// scanned as it comes), a wait of at most 2 ms at a time for the next.
ScanRun TimeCoreScan(const std::string& image, const ScanPattern& pattern,
                     ReadAheadDirection direction, CoreWay way = CoreWay::ReadAndExamine,
                     int threads = 0) {
    ScanRun run;
    DosFile file;
    uint64_t size = 0;
    if (DosOpenFile(image, DosAccess::ReadOnly, file) != DosOk) return run;
    DosFileSize(file, size);
    const uint64_t sectors = (size + 511) / 512;
    const ScanDirection scan =
        direction == ReadAheadDirection::Forward ? ScanDirection::Forward : ScanDirection::Backward;
    const Target shape = ImageTarget(size);
    ExamineContext context{&pattern, scan, &shape};
    ReadAheadExaminer examiner;
    if (way == CoreWay::ReadAndExamine) examiner = {ExamineBlock, &context, threads};
    malloc_trim(0);
    run.StartKiB = StatusKiB("VmRSS:");
    ResetPeakResident();
    Clock::time_point start = Clock::now();
    bool ok = true;
    if (way == CoreWay::OneThread) {
        ScanInOneThread(file, size, pattern, run, ok);
    } else {
        DosReadAhead ring;
        ok = ring.StartFile(file, size, 0, sectors, direction, {}, examiner);
        for (;;) {
            ReadAheadBlock block;
            ReadAheadWait wait = ring.Next(2, block);
            if (wait == ReadAheadWait::Done) break;
            if (wait == ReadAheadWait::NotYet) continue;
            if (block.Failed || block.Short) {
                ok = false;
                break;
            }
            int64_t hit = block.Result;
            if (way == CoreWay::ReaderThenScan) {
                hit = SectorHolding(block.Bytes, static_cast<size_t>(block.Sectors),
                                    LastValidOf(shape, block.FirstSector, block.Sectors), pattern,
                                    scan, ScanEngine::Best, &run.Tally);
            }
            if (hit >= 0) {
                run.Found = true;
                run.Sector = static_cast<int64_t>(block.FirstSector) + hit;
                break;
            }
        }
        ring.Stop();
    }
    Clock::time_point end = Clock::now();
    run.PeakKiB = StatusKiB("VmHWM:");
    if (way == CoreWay::ReadAndExamine) {
        run.Tally.Candidates = context.Candidates;
        run.Tally.StripesOnTwo = context.OnTwo;
        run.Tally.StripesOnThree = context.OnThree;
    }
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
    struct stat st {};
    bool whole = stat(image.c_str(), &st) == 0 && at == st.st_size;
    return whole ? seconds : -1;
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

void PrintWays(const std::vector<Way>& ways, uint64_t imageBytes, double ceiling, double ripgrep) {
    for (const Way& way : ways) {
        if (way.Best < 0) {
            std::printf("    %-34s failed\n", way.Name);
            continue;
        }
        std::printf("    %-34s %.3f s  %5.2f GB/s", way.Name, way.Best,
                    static_cast<double>(imageBytes) / way.Best / 1e9);
        if (ceiling > 0) std::printf("  %.2fx ceiling", way.Best / ceiling);
        if (ripgrep > 0) std::printf("  %.2fx rg", way.Best / ripgrep);
        std::printf("  (median %.3f s)\n", way.Median);
    }
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The peak resident memory of `vantor --find` over the image as a process
// of its own, in KiB (-1 when it could not be run): the program's own
// footprint, without the bench's, which the in-process figure includes.
long ProcessPeakKiB(const std::string& image) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl(VANTOR_BINARY, VANTOR_BINARY, "--find", Needle.c_str(), image.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) return -1;
    // 1: nothing found, as the needle is absent.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return usage.ru_maxrss;
}

// The random image: returns whether its figures are within their aims.
// The other ways of reading are measured on the 1 GiB image only.
bool BenchRandomImage(const std::string& dir, bool haveRg, uint64_t imageBytes, int rounds) {
    std::string image = MakeRandomImage(dir, imageBytes);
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
    auto coreWay = [&](const ScanPattern* p, ReadAheadDirection direction,
                       CoreWay way = CoreWay::ReadAndExamine, int threads = 0) {
        return [&, p, direction, way, threads] {
            ScanRun run = TimeCoreScan(image, *p, direction, way, threads);
            if (way == CoreWay::ReadAndExamine && threads == 0)
                corePeak = std::max(corePeak, run.PeakKiB);
            foundWrongly |= run.Found;
            return run.Seconds;
        };
    };
    const bool small = imageBytes <= GiB;
    std::vector<Way> ways = {
        {"pread of 256 KiB blocks (ceiling)", [&] { return TimePreadCeiling(image); }},
        {"core scan", coreWay(&exact, ReadAheadDirection::Forward)},
        {"core scan, backwards", coreWay(&exact, ReadAheadDirection::Backward)},
        {"core scan, any case", coreWay(&anyCase, ReadAheadDirection::Forward)},
    };
    if (small) {
        ways.push_back({"  other ways: one thread",
                        coreWay(&exact, ReadAheadDirection::Forward, CoreWay::OneThread)});
        ways.push_back({"  reader thread, taker scans",
                        coreWay(&exact, ReadAheadDirection::Forward, CoreWay::ReaderThenScan)});
        for (int threads : {1, 2, 4}) {
            static const char* const names[] = {"", "  1 thread reads and scans",
                                                "  2 threads read and scan", "",
                                                "  4 threads read and scan"};
            ways.push_back({names[threads], coreWay(&exact, ReadAheadDirection::Forward,
                                                    CoreWay::ReadAndExamine, threads)});
        }
    }
    ways.push_back({"program scan (F8)", program});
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
    if (small) {
        ways.push_back({"grep -c -F -a", [&] {
                            return TimeCommand("grep -c -F -a " + Quoted(Needle) + " " +
                                               Quoted(image) + quiet);
                        }});
    }
    TimePreadCeiling(image); // warm the cache
    RunRounds(ways, rounds);
    const double ceiling = BestOf(ways, "pread of 256 KiB blocks (ceiling)");
    const double ripgrep = BestOf(ways, haveRg ? "rg -c -F -a" : "grep -c -F -a");
    std::printf("  %llu GiB cached random image, absent 12-byte text (best of %d runs each):\n",
                static_cast<unsigned long long>(imageBytes / GiB), rounds);
    PrintWays(ways, imageBytes, ceiling, ripgrep);

    // The needle in the last sector: found there, after a full scan.
    bool placed = PutNeedle(image, imageBytes - 512 + 200);
    ScanRun last = placed ? TimeProgramScan(image, TextSearchKeys(Needle)) : ScanRun{};
    ScanRun lastCore = placed ? TimeCoreScan(image, exact, ReadAheadDirection::Forward) : ScanRun{};
    const int64_t lastSector = static_cast<int64_t>(imageBytes / 512 - 1);
    bool lastOk = placed && last.Found && last.Sector == lastSector && lastCore.Found &&
                  lastCore.Sector == lastSector;
    const double core = BestOf(ways, "core scan");
    const double programBest = BestOf(ways, "program scan (F8)");
    const long processPeak = ProcessPeakKiB(image);
    std::printf("    peak resident: vantor --find as a process %.1f MiB, core scan %.1f MiB"
                " (aim < 8 each); in this process the program scan %.1f MiB (%.1f MiB before"
                " it)\n",
                static_cast<double>(processPeak) / 1024.0, static_cast<double>(corePeak) / 1024.0,
                static_cast<double>(programPeak) / 1024.0, static_cast<double>(startKiB) / 1024.0);
    std::printf(
        "    text in the last sector: found on sector %lld in %.3f s (core scan %.3f s)%s\n",
        static_cast<long long>(last.Sector), last.Seconds, lastCore.Seconds,
        lastOk ? "" : " (NOT where it should be)");
    bool measured = ceiling > 0 && ripgrep > 0 && core > 0 && programBest > 0 && !foundWrongly;
    if (!measured) std::printf("    a run failed\n");
    const bool resident =
        processPeak > 0 && processPeak < MostResidentKiB && corePeak < CoreMostResidentKiB;
    if (!small) {
        std::printf("    aims: program and core <= 1.00x rg\n");
        return measured && lastOk && resident && programBest <= ripgrep && core <= ripgrep;
    }
    std::printf("    aims: program <= %.1fx rg; core <= %.2fx rg and <= %.2fx ceiling\n",
                MostTimesRipgrep, CoreMostTimesRipgrep, CoreMostTimesCeiling);
    return measured && lastOk && resident && programBest <= MostTimesRipgrep * ripgrep &&
           core <= CoreMostTimesRipgrep * ripgrep && core <= CoreMostTimesCeiling * ceiling;
}

// Whether the machine has room for an image of the given size in the page
// cache (what it has available, with 2 GiB to spare) and on the disk.
bool HaveRoomFor(const std::string& dir, uint64_t bytes) {
    std::ifstream in("/proc/meminfo");
    std::string line;
    uint64_t availableKiB = 0;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) == 0)
            availableKiB = std::strtoull(line.c_str() + 13, nullptr, 10);
    }
    struct statvfs disk {};
    if (statvfs(dir.c_str(), &disk) != 0) return false;
    const uint64_t freeDisk = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    std::printf("  memory available %.1f GiB, disk free %.1f GiB\n",
                static_cast<double>(availableKiB) / (1 << 20),
                static_cast<double>(freeDisk) / static_cast<double>(GiB));
    return availableKiB * 1024 >= bytes + 2 * GiB && freeDisk >= bytes + 2 * GiB;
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
        {"  other ways: one thread",
         [&] {
             ScanRun run =
                 TimeCoreScan(image, pattern, ReadAheadDirection::Forward, CoreWay::OneThread);
             foundWrongly |= run.Found;
             return run.Seconds;
         }},
        {"  reader thread, taker scans",
         [&] {
             ScanRun run =
                 TimeCoreScan(image, pattern, ReadAheadDirection::Forward, CoreWay::ReaderThenScan);
             foundWrongly |= run.Found;
             return run.Seconds;
         }},
        {"  2 threads read and scan",
         [&] {
             ScanRun run = TimeCoreScan(image, pattern, ReadAheadDirection::Forward,
                                        CoreWay::ReadAndExamine, 2);
             foundWrongly |= run.Found;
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
    PrintWays(ways, GiB, ceiling, ripgrep);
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
    bool ok = BenchRandomImage(dir, haveRg, GiB, Rounds);
    std::error_code ignored;
    std::filesystem::remove(dir + "/random.bin", ignored);
    ok = BenchHeavyImage(dir, haveRg) && ok;
    std::filesystem::remove_all(dir, ignored);
    return ok ? 0 : 1;
}

int RunLargeSearchBench() {
    constexpr uint64_t bytes = 8 * GiB;
    char pattern[] = "/tmp/vantor-bench-search-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string dir = pattern;
    std::error_code ignored;
    if (!HaveRoomFor(dir, bytes)) {
        std::printf("  not enough memory or disk for an 8 GiB image\n");
        std::filesystem::remove_all(dir, ignored);
        return 1;
    }
    bool ok = BenchRandomImage(dir, HaveCommand("rg"), bytes, LargeRounds);
    std::filesystem::remove_all(dir, ignored);
    return ok ? 0 : 1;
}
