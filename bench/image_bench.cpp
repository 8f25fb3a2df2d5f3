// Image containers, every figure measured in the same run, the best (and
// the median) of several runs each, the ways taken in turn:
//  - a search-like read of a 1 GiB E01 and a 1 GiB VMDK of random bytes
//    for an absent 12-byte text: threads that each read the next block of
//    256 KiB through layout/image_container and scan it (the scanner of
//    F8), on 1, 2 and 4 threads;
//  - the peers: `ewfexport -u -t - IMAGE | rg -c -F -a TEXT`, and
//    `qemu-img convert` of the VMDK to a raw file then `rg -c -F -a`;
//  - the program itself, as a whole process: `vantor --find TEXT IMAGE`
//    (its read-ahead's threads reading the container, the disk library
//    loaded as the module), in the same turns;
//  - opening an 8 GiB E01 (of zeros) and reading its sector 0, in process
//    and as `vantor --dump --sector 0 IMAGE`.
// Aims: the E01 search on 4 threads no slower than ewfexport and rg; the
// VMDK's no slower than qemu-img and rg; the 8 GiB E01 open and its
// sector 0 under 0.2 s.
//
// The images are made from raw files by ewfacquire and qemu-img at the
// start (a minute or so, 2 GiB of temporary disk); `images` runs only
// when named.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "layout/image_container.h"
#include "search/scanner.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t GiB = 1ull << 30;
constexpr size_t BlockBytes = 256 * 1024;
constexpr int Rounds = 5;
constexpr double MostOpenSeconds = 0.2;
const std::string Needle = "Vantor:probe"; // 12 bytes

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Figures {
    std::vector<double> Runs;
    double Best() const { return *std::min_element(Runs.begin(), Runs.end()); }
    double Median() const {
        std::vector<double> sorted = Runs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

void Print(const char* what, const Figures& figures) {
    std::printf("  %-58s best %.3f s, median %.3f s\n", what, figures.Best(), figures.Median());
}

bool WriteRandomFile(const std::string& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(25);
    std::vector<uint64_t> block(1 << 17); // 1 MiB
    for (uint64_t done = 0; done < bytes && out; done += block.size() * 8) {
        for (uint64_t& word : block)
            word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
    return static_cast<bool>(out);
}

// Threads that each take the next block of the disk, read it and scan it;
// the sectors found (none: the text is absent), -1 when a read failed.
int64_t SearchImage(ImageDisk& disk, const ScanPattern& pattern, int threads) {
    uint64_t size = DescribeImage(disk).Bytes;
    std::atomic<uint64_t> next{0};
    std::atomic<int64_t> found{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&] {
            std::vector<uint8_t> block(BlockBytes);
            for (;;) {
                uint64_t at = next.fetch_add(BlockBytes);
                if (at >= size) return;
                size_t got = 0;
                if (ReadImageAt(disk, at, block.data(), block.size(), got) != ImageRead::Done) {
                    found = -1;
                    return;
                }
                size_t sectors = (got + ScanSectorBytes - 1) / ScanSectorBytes;
                int lastValid = static_cast<int>(got - (sectors - 1) * ScanSectorBytes);
                if (FirstSectorHolding(block.data(), sectors, lastValid, pattern) >= 0) ++found;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    return found;
}

// The search of one image on 1, 2 and 4 threads and its peer, in turns;
// the 4 threads' best against the peer's.
bool CompareSearch(const char* label, const std::string& image, const char* peerLabel,
                   const std::string& peer) {
    std::string note;
    ImageDiskHandle disk = OpenImageDisk(image, false, note);
    if (!disk) {
        std::printf("  %s: cannot be opened: %s\n", label, note.c_str());
        return false;
    }
    ScanPattern pattern = PrepareScanPattern(Needle);
    const int threadCounts[] = {1, 2, 4};
    Figures ours[3], theirs, program;
    // The program finds nothing: exit status 1.
    const std::string find =
        std::string(VANTOR_BINARY) + " --find " + Needle + " " + image + " >/dev/null 2>&1";
    // One search first, so that every handle is open and the files are in
    // the page cache for both sides.
    SearchImage(*disk, pattern, 4);
    bool sound = true;
    for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            Clock::time_point start = Clock::now();
            sound = SearchImage(*disk, pattern, threadCounts[i]) == 0 && sound;
            ours[i].Runs.push_back(Seconds(start));
        }
        Clock::time_point start = Clock::now();
        RunQuietly(peer);
        theirs.Runs.push_back(Seconds(start));
        start = Clock::now();
        sound = std::system(find.c_str()) == 1 << 8 && sound;
        program.Runs.push_back(Seconds(start));
    }
    std::printf("  %s (%s)\n", label, DescribeImage(*disk).Text.c_str());
    for (int i = 0; i < 3; ++i) {
        std::string what = "read and scan, " + std::to_string(threadCounts[i]) + " thread" +
                           (threadCounts[i] == 1 ? "" : "s");
        Print(what.c_str(), ours[i]);
    }
    Print("vantor --find TEXT IMAGE (the whole process)", program);
    Print(peerLabel, theirs);
    std::printf("  4 threads: %.2fx the peer; vantor --find: %.2fx the peer; %d library handles "
                "open\n",
                ours[2].Best() / theirs.Best(), program.Best() / theirs.Best(),
                ImageHandlesOpen(*disk));
    if (!sound) std::printf("  a read failed, or the absent text was found\n");
    return sound && ours[2].Best() <= theirs.Best() && program.Best() <= theirs.Best();
}

bool TimeLargeOpen(const std::string& image) {
    Figures figures;
    std::string description;
    for (int round = 0; round < Rounds * 2; ++round) {
        Clock::time_point start = Clock::now();
        std::string note;
        ImageDiskHandle disk = OpenImageDisk(image, false, note);
        char sector[512];
        size_t got = 0;
        if (!disk || ReadImageAt(*disk, 0, sector, sizeof sector, got) != ImageRead::Done) {
            std::printf("  the 8 GiB E01 cannot be read: %s\n", note.c_str());
            return false;
        }
        figures.Runs.push_back(Seconds(start));
        description = DescribeImage(*disk).Text;
    }
    std::string what = "open an 8 GiB E01 (" + description + ") and read sector 0";
    Print(what.c_str(), figures);
    Figures program;
    const std::string dump =
        std::string(VANTOR_BINARY) + " --dump --sector 0 " + image + " >/dev/null 2>&1";
    bool sound = true;
    for (int round = 0; round < Rounds * 2; ++round) {
        Clock::time_point start = Clock::now();
        sound = std::system(dump.c_str()) == 0 && sound;
        program.Runs.push_back(Seconds(start));
    }
    Print("vantor --dump --sector 0 of it (the whole process)", program);
    if (!sound) std::printf("  vantor --dump failed\n");
    return sound && figures.Best() < MostOpenSeconds && program.Best() < MostOpenSeconds;
}

} // namespace

int RunImageBench() {
    for (const char* tool : {"ewfacquire", "ewfexport", "qemu-img", "rg"}) {
        if (!RunQuietly(std::string("command -v ") + tool)) {
            std::printf("  %s is not installed: skipped\n", tool);
            return 0;
        }
    }
    char pattern[] = "/tmp/vantor-bench-images-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string dir = pattern;
    std::string raw = dir + "/random.raw";
    std::string zeros = dir + "/zeros.raw";
    std::string converted = dir + "/converted.raw";
    bool made = WriteRandomFile(raw, GiB) &&
                RunQuietly("ewfacquire -u -q -c fast -t " + dir + "/random " + raw) &&
                RunQuietly("qemu-img convert -f raw -O vmdk " + raw + " " + dir + "/random.vmdk");
    std::filesystem::remove(raw);
    { std::ofstream out(zeros, std::ios::binary); }
    made = made && truncate(zeros.c_str(), static_cast<off_t>(8 * GiB)) == 0 &&
           RunQuietly("ewfacquire -u -q -c fast -t " + dir + "/zeros " + zeros);
    std::filesystem::remove(zeros);
    bool within = made;
    if (made) {
        within = CompareSearch("1 GiB E01 of random bytes", dir + "/random.E01",
                               "ewfexport -u -t - IMAGE | rg -c -F -a TEXT",
                               "ewfexport -u -q -t - " + dir +
                                   "/random.E01 2>/dev/null | rg -c -F -a " + Needle) &&
                 within;
        within = CompareSearch("1 GiB VMDK of random bytes", dir + "/random.vmdk",
                               "qemu-img convert -O raw, then rg -c -F -a TEXT",
                               "qemu-img convert -f vmdk -O raw " + dir + "/random.vmdk " +
                                   converted + " && rg -c -F -a " + Needle + " " + converted) &&
                 within;
        within = TimeLargeOpen(dir + "/zeros.E01") && within;
    } else {
        std::printf("  the images could not be made\n");
    }
    std::filesystem::remove_all(dir);
    return within ? 0 : 1;
}
