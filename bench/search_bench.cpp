// Searching cached 1 GiB images, every figure measured in the same run,
// the best (and the median) of several runs each, the runs of the
// different ways taken in turn:
//  - the ceilings: pread of 256 KiB blocks into buffers that start on a
//    page by 1, 2, 4, 8 and 16 threads with nothing else done, and the
//    floor of a search's processor time: 8 threads that read and touch
//    every byte once;
//  - the core scan: the read-ahead and the scanner over the whole image,
//    no screen, as the program makes them (forwards, and on random data
//    also backwards and in any case), and fixed numbers of its threads
//    beside it;
//  - the program's scan, headless and in process: F8 (or F6) and the
//    pattern, from the queued keys to the next wait of the command loop;
//  - `vantor --find` as a process on every processor, on one core and on
//    two (taskset; the cores are VANTOR_BENCH_CPUS, "0,1" unless told),
//    and `rg -c -F -a` (its default, a memory map) the same ways;
//    `rg --no-mmap` and `grep -c -F -a` beside them.
// Two images: random bytes with an absent 12-byte text, and zeros with
// 02 01 every 64 bytes searched for 00 00 00 01, where the pattern's rarest
// bytes give a candidate every 64 bytes and none is a match. Then 32 MiB on
// storage that takes 20 ms for each request (a delay injected into the
// platform's reads), against one request of 256 KiB after the other.
// Aims: `vantor --find` and the core scan within 1.1 times the best
// ceiling on random data; on one core and on two no slower than rg there,
// and two cores no slower than one; the processor time of `vantor --find`
// at most 1.2 times the floor's; under 8 MiB resident, `vantor --find` with
// 1, 2, 4, 8 and every processor, and the core scan in this process; the
// core scan within 1.3 times rg on the candidate-heavy image; on the slow
// storage at least 0.8 times the throughput of the requests one by one.
//
// `search-8gib` (run only when named) does the random image's figures on
// an 8 GiB image, which needs 8 GiB of page cache and of disk.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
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
#include <thread>
#include <utility>
#include <vector>

#include "bench.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"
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
constexpr long MostResidentKiB = 8 * 1024;
constexpr double MostTimesCeiling = 1.1;
constexpr double MostTimesTouchFloor = 1.2;
constexpr unsigned SlowRequestMs = 20;
constexpr double LeastTimesSlowDd = 0.8;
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

// The process's processor time so far (user and system, every thread).
double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The ceiling: every byte of the image read in 256 KiB blocks into buffers
// that start on a page, by the given number of threads (each claims the
// next block), nothing else; with touch, every byte read is also looked at
// once (the floor of a search's processor time). The wall seconds, and
// the processor seconds in cpu when given.
double TimePreadCeiling(const std::string& image, int threads = 1, bool touch = false,
                        double* cpu = nullptr) {
    constexpr size_t BlockBytes = 256 * 1024;
    int fd = open(image.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    struct stat st {};
    fstat(fd, &st);
    const auto size = static_cast<uint64_t>(st.st_size);
    std::atomic<uint64_t> next{0}, total{0};
    std::atomic<uint64_t> sink{0};
    auto read = [&] {
        std::unique_ptr<uint8_t, void (*)(void*)> block(
            static_cast<uint8_t*>(std::aligned_alloc(4096, BlockBytes)), std::free);
        uint64_t seen = 0, folded = 0;
        for (;;) {
            const uint64_t at = next.fetch_add(BlockBytes);
            if (at >= size) break;
            ssize_t n = pread(fd, block.get(), BlockBytes, static_cast<off_t>(at));
            if (n <= 0) break;
            seen += static_cast<uint64_t>(n);
            if (touch) {
                // Every byte once, as wide as the processor reads.
                uint64_t words[4] = {};
                for (size_t i = 0; i + 32 <= static_cast<size_t>(n); i += 32) {
                    uint64_t w[4];
                    std::memcpy(w, block.get() + i, 32);
                    for (int k = 0; k < 4; ++k)
                        words[k] ^= w[k];
                }
                folded ^= words[0] ^ words[1] ^ words[2] ^ words[3];
            }
        }
        total += seen;
        sink ^= folded;
    };
    const double cpuBefore = ProcessorSeconds();
    Clock::time_point start = Clock::now();
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t)
        others.emplace_back(read);
    read();
    for (std::thread& other : others)
        other.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (cpu) *cpu = ProcessorSeconds() - cpuBefore;
    close(fd);
    return total == size ? seconds : -1;
}

// A command run as a process of its own, its output to /dev/null: the
// wall seconds, its processor seconds and its peak resident memory (KiB).
// Exit status 1 (nothing found) is no failure.
struct ProcessRun {
    double Seconds = -1;
    double Cpu = -1;
    long PeakKiB = -1;
};

ProcessRun RunProcess(const std::vector<std::string>& arguments) {
    ProcessRun run;
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The peak as the process's own memory reports it, read until it ends:
    // the peak that wait4 gives counts the memory of this process too,
    // which the child had until its exec.
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    int code = 0;
    struct rusage usage {};
    for (;;) {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("VmHWM:", 0) == 0) run.PeakKiB = std::atol(line.c_str() + 6);
        }
        pid_t ended = wait4(child, &code, WNOHANG, &usage);
        if (ended == child) break;
        if (ended < 0) return run;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int status_ = code;
    if (!WIFEXITED(status_) || WEXITSTATUS(status_) > 1) return run;
    run.Seconds = seconds;
    run.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

// The processors of the pinned runs: VANTOR_BENCH_CPUS ("A,B": one core A,
// two cores A and B), by default 0 and 1, as `taskset -c 0` and
// `taskset -c 0,1` name them (on a shared machine, name idle ones).
std::pair<std::string, std::string> PinnedProcessors() {
    const char* chosen = std::getenv("VANTOR_BENCH_CPUS");
    std::string two = chosen && *chosen ? chosen : "0,1";
    return {two.substr(0, two.find(',')), two};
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
                corePeak = std::max(corePeak, run.PeakKiB - run.StartKiB);
            foundWrongly |= run.Found;
            return run.Seconds;
        };
    };
    // `vantor --find` and rg as processes, on every processor or pinned.
    const auto [oneCpu, twoCpus] = PinnedProcessors();
    std::vector<double> findCpu;
    auto find = [&](const std::string& cpus, bool ripgrep) {
        return [&, cpus, ripgrep] {
            std::vector<std::string> arguments;
            if (!cpus.empty()) arguments = {"taskset", "-c", cpus};
            if (ripgrep) {
                arguments.insert(arguments.end(), {"rg", "-c", "-F", "-a", Needle, image});
            } else {
                arguments.insert(arguments.end(), {VANTOR_BINARY, "--find", Needle, image});
            }
            ProcessRun run = RunProcess(arguments);
            if (!ripgrep && cpus.empty() && run.Cpu >= 0) findCpu.push_back(run.Cpu);
            return run.Seconds;
        };
    };
    std::vector<double> touchCpu;
    const bool small = imageBytes <= GiB;
    std::vector<Way> ways;
    static const char* const ceilings[] = {"pread ceiling, 1 thread", "pread ceiling, 2 threads",
                                           "pread ceiling, 4 threads", "pread ceiling, 8 threads",
                                           "pread ceiling, 16 threads"};
    const int counts[] = {1, 2, 4, 8, 16};
    for (int k = 0; k < 5; ++k)
        ways.push_back({ceilings[k], [&, k] { return TimePreadCeiling(image, counts[k]); }});
    ways.push_back({"read and touch, 8 threads (floor)", [&] {
                        double cpu = 0;
                        double seconds = TimePreadCeiling(image, 8, true, &cpu);
                        touchCpu.push_back(cpu);
                        return seconds;
                    }});
    ways.push_back({"core scan", coreWay(&exact, ReadAheadDirection::Forward)});
    ways.push_back({"core scan, backwards", coreWay(&exact, ReadAheadDirection::Backward)});
    ways.push_back({"core scan, any case", coreWay(&anyCase, ReadAheadDirection::Forward)});
    if (small) {
        ways.push_back({"  other ways: one thread",
                        coreWay(&exact, ReadAheadDirection::Forward, CoreWay::OneThread)});
        for (int threads : {2, 4, 8}) {
            static const char* const names[] = {
                "", "", "  2 threads read and scan", "", "  4 threads read and scan", "",
                "", "", "  8 threads read and scan"};
            ways.push_back({names[threads], coreWay(&exact, ReadAheadDirection::Forward,
                                                    CoreWay::ReadAndExamine, threads)});
        }
    }
    ways.push_back({"program scan (F8)", program});
    ways.push_back({"vantor --find", find("", false)});
    ways.push_back({"vantor --find, one core", find(oneCpu, false)});
    ways.push_back({"vantor --find, two cores", find(twoCpus, false)});
    if (haveRg) {
        ways.push_back({"rg -c -F -a", find("", true)});
        ways.push_back({"rg -c -F -a, one core", find(oneCpu, true)});
        ways.push_back({"rg -c -F -a, two cores", find(twoCpus, true)});
        if (small) {
            ways.push_back({"rg -c -F -a --no-mmap", [&] {
                                return TimeCommand("rg -c -F -a --no-mmap " + Quoted(Needle) + " " +
                                                   Quoted(image) + quiet);
                            }});
        }
    }
    if (small) {
        ways.push_back({"grep -c -F -a", [&] {
                            return TimeCommand("grep -c -F -a " + Quoted(Needle) + " " +
                                               Quoted(image) + quiet);
                        }});
    }
    TimePreadCeiling(image); // warm the cache
    RunRounds(ways, rounds);
    double ceiling = -1;
    for (const char* name : ceilings) {
        const double best = BestOf(ways, name);
        if (best > 0 && (ceiling < 0 || best < ceiling)) ceiling = best;
    }
    const double ripgrep = BestOf(ways, haveRg ? "rg -c -F -a" : "grep -c -F -a");
    std::printf("  %llu GiB cached random image, absent 12-byte text (best of %d runs each;"
                " pinned to cpu %s and %s):\n",
                static_cast<unsigned long long>(imageBytes / GiB), rounds, oneCpu.c_str(),
                twoCpus.c_str());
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
    const double findAll = BestOf(ways, "vantor --find");
    const double findOne = BestOf(ways, "vantor --find, one core");
    const double findTwo = BestOf(ways, "vantor --find, two cores");
    const double rgOne = haveRg ? BestOf(ways, "rg -c -F -a, one core") : -1;
    const double rgTwo = haveRg ? BestOf(ways, "rg -c -F -a, two cores") : -1;
    std::sort(findCpu.begin(), findCpu.end());
    std::sort(touchCpu.begin(), touchCpu.end());
    const double cpuFind = findCpu.empty() ? -1 : findCpu[findCpu.size() / 2];
    const double cpuFloor = touchCpu.empty() ? -1 : touchCpu[touchCpu.size() / 2];
    // Peak resident memory of `vantor --find` with 1, 2, 4, 8 and every
    // processor the bench may use (the read-ahead's readers follow them).
    long processPeak = 0;
    std::printf("    peak resident of vantor --find:");
    for (const char* cpus : {"0", "0-1", "0-3", "0-7", ""}) {
        std::vector<std::string> arguments{VANTOR_BINARY, "--find", Needle, image};
        if (*cpus) arguments.insert(arguments.begin(), {"taskset", "-c", cpus});
        ProcessRun run = RunProcess(arguments);
        processPeak = std::max(processPeak, run.PeakKiB);
        std::printf(" %s %.1f MiB", *cpus ? cpus : "all",
                    static_cast<double>(run.PeakKiB) / 1024.0);
    }
    std::printf("\n    peak resident (aim < 8 MiB each): the core scan's own %.1f MiB more than"
                " this process before it; in this process the program scan %.1f MiB (%.1f MiB"
                " before it)\n",
                static_cast<double>(corePeak) / 1024.0, static_cast<double>(programPeak) / 1024.0,
                static_cast<double>(startKiB) / 1024.0);
    std::printf("    processor time (median): vantor --find %.3f s, read and touch (8 threads)"
                " %.3f s: %.2fx (aim <= %.1fx)\n",
                cpuFind, cpuFloor, cpuFloor > 0 ? cpuFind / cpuFloor : 0.0, MostTimesTouchFloor);
    std::printf(
        "    text in the last sector: found on sector %lld in %.3f s (core scan %.3f s)%s\n",
        static_cast<long long>(last.Sector), last.Seconds, lastCore.Seconds,
        lastOk ? "" : " (NOT where it should be)");
    bool measured = ceiling > 0 && ripgrep > 0 && core > 0 && programBest > 0 && findAll > 0 &&
                    findOne > 0 && findTwo > 0 && !foundWrongly;
    if (!measured) std::printf("    a run failed\n");
    const bool resident =
        processPeak > 0 && processPeak < MostResidentKiB && corePeak < CoreMostResidentKiB;
    std::printf("    aims: vantor --find and the core scan <= %.2fx the best ceiling; one and two"
                " cores <= rg's time on them; two cores <= one; processor time <= %.1fx the"
                " floor\n",
                MostTimesCeiling, MostTimesTouchFloor);
    std::printf("    vantor --find %.2fx the ceiling, one core %.2fx rg, two cores %.2fx rg, two"
                " cores %.2fx one\n",
                findAll / ceiling, rgOne > 0 ? findOne / rgOne : 0.0,
                rgTwo > 0 ? findTwo / rgTwo : 0.0, findTwo / findOne);
    const bool pinned = !haveRg || (findOne <= rgOne && findTwo <= rgTwo);
    return measured && lastOk && resident && pinned && findTwo <= findOne &&
           findAll <= MostTimesCeiling * ceiling && core <= MostTimesCeiling * ceiling &&
           (cpuFloor <= 0 || cpuFind <= MostTimesTouchFloor * cpuFloor);
}

// Storage that takes 20 ms for each request (a network share, a file
// system in user space, a slow USB stick), made by a delay injected into
// the platform's reads: the core scan over 32 MiB against reading it as
// `dd bs=256k` does (one request of 256 KiB after the other).
bool BenchSlowStorage(const std::string& dir) {
    constexpr uint64_t Bytes = 32ull << 20;
    const std::string image = MakeRandomImage(dir, Bytes);
    if (image.empty()) return false;
    DosInjectReadDelay(image, SlowRequestMs);
    DosFile file;
    if (DosOpenFile(image, DosAccess::ReadOnly, file) != DosOk) return false;
    Clock::time_point start = Clock::now();
    std::unique_ptr<uint8_t[]> block(new uint8_t[256 * 1024]);
    bool whole = true;
    for (uint64_t at = 0; at < Bytes; at += 256 * 1024) {
        size_t got = 0;
        whole &= DosReadAt(file, at, block.get(), 256 * 1024, got) == DosOk && got == 256 * 1024;
    }
    const double dd = std::chrono::duration<double>(Clock::now() - start).count();
    DosCloseFile(file);
    ScanRun scan = TimeCoreScan(image, PrepareScanPattern(Needle), ReadAheadDirection::Forward);
    const int atOnce = DosMostDelayedReadsAtOnce();
    DosClearInjectedFaults();
    const double mb = static_cast<double>(Bytes) / 1e6;
    std::printf("  32 MiB on storage that takes %u ms for each request (injected delay):\n",
                SlowRequestMs);
    std::printf("    requests of 256 KiB one after the other (dd bs=256k)  %.2f s  %.1f MB/s\n", dd,
                mb / dd);
    std::printf("    core scan                                              %.2f s  %.1f MB/s"
                "  %.2fx dd's throughput, %d reads at once at most (aim >= %.1fx)\n",
                scan.Seconds, mb / scan.Seconds, dd / scan.Seconds, atOnce, LeastTimesSlowDd);
    return whole && scan.Seconds > 0 && !scan.Found && dd / scan.Seconds >= LeastTimesSlowDd;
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
             corePeak = std::max(corePeak, run.PeakKiB - run.StartKiB);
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
        " peak resident %.1f MiB more than before it (aim < 8)\n",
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
    std::filesystem::remove(dir + "/heavy.bin", ignored);
    ok = BenchSlowStorage(dir) && ok;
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
