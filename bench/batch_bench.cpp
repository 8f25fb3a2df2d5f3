// The batch search as a whole process (`vantor --find`, start to exit)
// over a cached 1 GiB image of random bytes, beside the interactive scan
// that it must not be slower than (F8, headless and in process, from the
// keys to the next wait of the command loop), `rg -c -F -a` and
// `grep -c -F -a`, all in the same run, the ways taken in turn round after
// round; the best and the median of each.
// Aim: the best `vantor --find` less a run's fixed cost (the same command
// on a file of one sector: the shell, loading the program, opening the
// target) at most the best interactive scan, with 5% for the noise of
// best-of-7 runs. Then `vantor --dump` of 64 MiB into a pipe, against xxd
// into the same pipe: no slower.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "platform/dos/dos.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "search/search.h"
#include "shell/start_up.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t ImageBytes = 1ull << 30;
constexpr int Rounds = 7;
constexpr double MostTimesInteractive = 1.05;
const std::string Needle = "Vantor:probe"; // 12 bytes, absent

// Random bytes in 1 MiB writes: the page cache then holds the file in
// large folios, as a file copied or downloaded is held.
bool WriteRandomImage(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return false;
    std::mt19937_64 random(11);
    std::vector<uint64_t> chunk(1 << 17);
    bool ok = true;
    for (uint64_t done = 0; ok && done < ImageBytes; done += chunk.size() * 8) {
        for (uint64_t& word : chunk)
            word = random();
        ok = write(fd, chunk.data(), chunk.size() * 8) == static_cast<ssize_t>(chunk.size() * 8);
    }
    close(fd);
    return ok;
}

bool PutText(const std::string& path, uint64_t offset, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    bool ok = pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset)) ==
              static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The interactive scan: F8, the text, Enter twice, timed from the keys to
// the next wait of the command loop.
double TimeInteractiveScan(const std::string& image) {
    static Program program;
    program = Program();
    bool found = false;
    double seconds = TimeKeysToNextWait(
        image, program,
        [] {
            KeyQueuePushCode(KeyF8);
            for (char c : Needle)
                KeyQueuePushCode(static_cast<uint8_t>(c));
            KeyQueuePushCode(KeyEnter);
            KeyQueuePushCode(KeyEnter);
        },
        [&] { found = program.Search->Found; });
    return found ? -1 : seconds;
}

struct Way {
    const char* Name;
    std::function<double()> Run;
    double Best = -1, Median = -1;
};

void RunRounds(std::vector<Way>& ways) {
    std::vector<std::vector<double>> times(ways.size());
    for (int round = 0; round < Rounds; ++round) {
        for (size_t k = 0; k < ways.size(); ++k)
            times[k].push_back(ways[k].Run());
    }
    for (size_t k = 0; k < ways.size(); ++k) {
        std::sort(times[k].begin(), times[k].end());
        bool failed = times[k].front() < 0;
        ways[k].Best = failed ? -1 : times[k].front();
        ways[k].Median = failed ? -1 : times[k][times[k].size() / 2];
    }
}

} // namespace

int RunBatchBench() {
    char pattern[] = "/tmp/vantor-bench-batch-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string image = dir + "/random.bin";
    if (!WriteRandomImage(image)) return 1;
    const std::string vantor = std::string(VANTOR_BINARY) + " ";
    const std::string text = Quoted(Needle) + " " + Quoted(image);
    // One sector: what a run costs before and after its scan (the shell,
    // loading the program, opening the target).
    const std::string oneSector = dir + "/one-sector.bin";
    std::ofstream(oneSector, std::ios::binary) << std::string(512, '.');
    std::vector<Way> ways = {
        {"interactive scan (F8), in process", [&] { return TimeInteractiveScan(image); }},
        {"vantor --find (whole process)",
         [&] { return TimeQuietCommand(vantor + "--find " + text); }},
        {"vantor --find --any-case",
         [&] { return TimeQuietCommand(vantor + "--find " + text + " --any-case"); }},
        {"vantor --find on one sector",
         [&] {
             return TimeQuietCommand(vantor + "--find " + Quoted(Needle) + " " + Quoted(oneSector));
         }},
    };
    if (std::system("command -v rg >/dev/null 2>&1") == 0)
        ways.push_back({"rg -c -F -a", [&] { return TimeQuietCommand("rg -c -F -a " + text); }});
    ways.push_back({"grep -c -F -a", [&] { return TimeQuietCommand("grep -c -F -a " + text); }});
    TimeQuietCommand("cat " + Quoted(image)); // into the page cache
    RunRounds(ways);

    const double interactive = ways[0].Best;
    std::printf("  1 GiB cached random image, absent 12-byte text (best of %d runs each):\n",
                Rounds);
    for (const Way& way : ways) {
        if (way.Best < 0) {
            std::printf("    %-36s failed\n", way.Name);
            continue;
        }
        const bool whole = &way != &ways[3]; // the one-sector run reads no image
        std::printf("    %-36s %.3f s  ", way.Name, way.Best);
        if (whole) {
            std::printf("%5.2f GB/s", static_cast<double>(ImageBytes) / way.Best / 1e9);
        } else {
            std::printf("          ");
        }
        std::printf("  (median %.3f s)", way.Median);
        if (interactive > 0) std::printf("  %.2fx F8", way.Best / interactive);
        std::printf("\n");
    }

    // The text in the last sector, past a block boundary: found there, once.
    const uint64_t at = ImageBytes - 512 + 300;
    bool placed = PutText(image, at, Needle);
    const std::string expected =
        std::to_string(ImageBytes / 512 - 1) + " 300 " + std::to_string(at) + "\n";
    const std::string found = placed ? CommandOutput(vantor + "--find " + text) : "";
    bool lastOk = found == expected;
    std::printf("    text in the last sector: %s", lastOk ? "found there\n" : "NOT found there: ");
    if (!lastOk) std::printf("%s\n", found.c_str());

    // --dump of 64 MiB into a pipe, against xxd into the same pipe.
    const std::string part = dir + "/part.bin";
    bool dumpOk =
        std::system(("head -c 67108864 " + Quoted(image) + " > " + Quoted(part)).c_str()) == 0;
    std::vector<Way> dumps = {
        {"vantor --dump | cat > /dev/null",
         [&] {
             return TimeQuietCommand("sh -c '" + vantor + "--dump " + part + " | cat > /dev/null'");
         }},
        {"xxd | cat > /dev/null",
         [&] { return TimeQuietCommand("sh -c 'xxd " + part + " | cat > /dev/null'"); }},
    };
    if (dumpOk) RunRounds(dumps);
    std::printf("  64 MiB printed into a pipe (best of %d runs each):\n", Rounds);
    for (const Way& way : dumps)
        std::printf("    %-36s %.3f s  (median %.3f s)\n", way.Name, way.Best, way.Median);
    const double dumpRatio = dumps[1].Best > 0 ? dumps[0].Best / dumps[1].Best : 0;
    std::printf("    vantor --dump %.2fx xxd (aim <= 1.00x)\n", dumpRatio);
    dumpOk = dumpOk && dumps[0].Best > 0 && dumps[1].Best > 0 && dumpRatio <= 1.0;

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    // The scan's own share of the run: the whole run less a run's fixed
    // cost, measured on one sector.
    const double batch = ways[1].Best - ways[3].Best;
    std::printf("    vantor --find less its start-up      %.3f s  %.2fx F8\n", batch,
                interactive > 0 ? batch / interactive : 0.0);
    std::printf("    aim: vantor --find, less its start-up, <= %.2fx the interactive scan\n",
                MostTimesInteractive);
    bool measured = interactive > 0 && ways[1].Best > 0 && ways[2].Best > 0 && ways[3].Best > 0;
    if (!measured) std::printf("    a run failed\n");
    return measured && lastOk && dumpOk && batch <= MostTimesInteractive * interactive ? 0 : 1;
}
