// The owner index of a 1 GiB ext4 image holding 20,000 files (made with
// mkfs.ext4 -d, no mount), built in process through the program's reading
// of the target, against the library's own `fls -r -p` over the same
// image as a whole command, the two taken in turn round after round; then
// lookups of random sectors after it, and the index's memory per extent.
// Aims: the index in at most 1.5x the time of fls, a lookup under 1 ms,
// at most 64 bytes per extent.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "layout/layout.h"
#include "platform/dos/dos.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "state/target.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Files = 20000;
constexpr int Directories = 100;
constexpr int Rounds = 7;
constexpr int Lookups = 100000;
constexpr double MostTimesFls = 1.5;
constexpr double MostLookupMs = 1.0;
constexpr double MostBytesPerExtent = 64;
const std::string Tools = "PATH=\"$PATH:/usr/sbin:/sbin\" ";

bool Run(const std::string& command) {
    int status = std::system((Tools + command + " >/dev/null 2>&1").c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 20,000 files in 100 directories, of sizes from nothing to 200 KB (as
// many small ones as a real tree has), and the image made from them.
bool MakeImage(const std::string& dir, const std::string& image) {
    std::mt19937 random(21);
    const size_t sizes[] = {0, 100, 700, 3000, 9000, 20000, 60000, 200000};
    std::string bytes(200000, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    std::error_code error;
    for (int d = 0; d < Directories; ++d) {
        std::string sub = dir + "/tree/dir" + std::to_string(d);
        std::filesystem::create_directories(sub, error);
        if (error) return false;
        for (int f = 0; f < Files / Directories; ++f) {
            std::ofstream out(sub + "/file" + std::to_string(f) + ".dat", std::ios::binary);
            size_t size = sizes[random() % 8];
            out.write(bytes.data() + random() % 100, static_cast<std::streamsize>(size));
            if (!out) return false;
        }
    }
    return Run("truncate -s 1G '" + image + "'") &&
           Run("mkfs.ext4 -q -F -d '" + dir + "/tree' '" + image + "'");
}

double TimeFls(const std::string& image) {
    Clock::time_point start = Clock::now();
    bool ok = Run("fls -r -p '" + image + "'");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -1;
}

// From opening the target to the finished index, as the first Ctrl-W on a
// file system does it.
double TimeIndex(const std::string& image, size_t& extents, size_t& bytes, size_t& entries) {
    Clock::time_point start = Clock::now();
    Target target;
    uint64_t size = 0;
    if (DosOpenFile(image, DosAccess::ReadOnly, target.TargetFile) != DosOk ||
        DosFileSize(target.TargetFile, size) != DosOk)
        return -1;
    TakeTargetSize(target, size);
    LayoutState state;
    bool ready = ReadLayout(state, target) && StartOwnerIndex(state, 0) != IndexState::Failed &&
                 WaitForOwnerIndex(state, 0, 600000) == IndexState::Ready;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const OwnerIndex* index = ReadyOwnerIndex(state, 0);
    if (index) {
        extents = index->Runs.size();
        bytes = OwnerIndexBytes(*index);
        entries = index->Entries.size();
    }
    DosCloseFile(target.TargetFile);
    return ready && index ? seconds : -1;
}

// Random sectors of the image, described whole (the library's block and
// its use, the role, the owners) and by the index alone.
bool TimeLookups(const std::string& image, double& describeMs, double& ownersMs, double& owned) {
    Target target;
    uint64_t size = 0;
    if (DosOpenFile(image, DosAccess::ReadOnly, target.TargetFile) != DosOk ||
        DosFileSize(target.TargetFile, size) != DosOk)
        return false;
    TakeTargetSize(target, size);
    LayoutState state;
    if (!ReadLayout(state, target) || StartOwnerIndex(state, 0) == IndexState::Failed ||
        WaitForOwnerIndex(state, 0, 600000) != IndexState::Ready)
        return false;
    const OwnerIndex& index = *ReadyOwnerIndex(state, 0);
    std::mt19937_64 random(5);
    std::vector<uint64_t> sectors(Lookups);
    for (uint64_t& sector : sectors)
        sector = random() % (size / 512);
    size_t found = 0;
    Clock::time_point start = Clock::now();
    for (uint64_t sector : sectors)
        found += OwnersOfSector(index, sector).size();
    ownersMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / Lookups;
    owned = static_cast<double>(found) / Lookups;
    constexpr int Described = 2000;
    start = Clock::now();
    for (int i = 0; i < Described; ++i)
        found += DescribeSector(state, sectors[static_cast<size_t>(i)]).Owners.size();
    describeMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / Described;
    DosCloseFile(target.TargetFile);
    return true;
}

} // namespace

int RunLayoutBench() {
    if (!Run("command -v mkfs.ext4") || !Run("command -v fls")) {
        std::printf("  mkfs.ext4 or fls is not installed: not measured\n");
        return 0;
    }
    char pattern[] = "/tmp/vantor-bench-layout-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string image = dir + "/ext4.img";
    StartHeadlessBackend();
    bool made = MakeImage(dir, image);
    std::error_code ignored;
    std::filesystem::remove_all(dir + "/tree", ignored);
    if (!made) {
        std::printf("  making the image failed\n");
        std::filesystem::remove_all(dir, ignored);
        return 1;
    }
    Run("cat '" + image + "'"); // into the page cache

    std::vector<double> index, fls;
    size_t extents = 0, bytes = 0, entries = 0;
    for (int round = 0; round < Rounds; ++round) {
        index.push_back(TimeIndex(image, extents, bytes, entries));
        fls.push_back(TimeFls(image));
    }
    std::sort(index.begin(), index.end());
    std::sort(fls.begin(), fls.end());
    double describeMs = -1, ownersMs = -1, owned = 0;
    bool looked = TimeLookups(image, describeMs, ownersMs, owned);
    std::filesystem::remove_all(dir, ignored);

    const bool measured = index.front() > 0 && fls.front() > 0 && looked && extents > 0;
    if (!measured) {
        std::printf("  a run failed\n");
        return 1;
    }
    const double perExtent = static_cast<double>(bytes) / static_cast<double>(extents);
    std::printf("  1 GiB ext4 image, %d files (best of %d runs each, median after):\n", Files,
                Rounds);
    std::printf("    owner index, from opening the target  %.3f s  (median %.3f s)  %.2fx fls\n",
                index.front(), index[index.size() / 2], index.front() / fls.front());
    std::printf("    fls -r -p (whole command)             %.3f s  (median %.3f s)\n", fls.front(),
                fls[fls.size() / 2]);
    std::printf("    index: %zu entries, %zu extents, %zu bytes: %.1f bytes per extent\n", entries,
                extents, bytes, perExtent);
    std::printf("    lookup of a random sector: owners %.4f ms, described whole %.4f ms "
                "(%.2f owners a sector)\n",
                ownersMs, describeMs, owned);
    std::printf("    aims: index <= %.1fx fls, a lookup < %.0f ms, <= %.0f bytes per extent\n",
                MostTimesFls, MostLookupMs, MostBytesPerExtent);
    return index.front() <= MostTimesFls * fls.front() && describeMs < MostLookupMs &&
                   perExtent <= MostBytesPerExtent
               ? 0
               : 1;
}
