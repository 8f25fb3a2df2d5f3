// The owner index of a 1 GiB ext4 image holding 20,000 files (made with
// mkfs.ext4 -d, no mount), built in process through the program's reading
// of the target, against the library's own `fls -r -p` over the same
// image as a whole command, the two taken in turn round after round; then
// lookups of random sectors after it, and the index's memory per extent.
// Then Ctrl-W on the indexed file system, headless, from the key to the
// drawn window; `vantor --whose N` as a whole process against `ifind -d`
// and `istat` for the same block; `vantor --find TEXT --owners` against
// `vantor --find TEXT` and the index; and the peak resident memory of
// `vantor --whose` (with its walk's process).
// Aims: the index in at most 1.5x the time of fls, a lookup under 1 ms,
// at most 64 bytes per extent, Ctrl-W under 50 ms, --whose no slower than
// ifind + istat, --find --owners at most 1.2x --find plus the index, and
// --whose under 32 MiB resident.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include "state/program.h"
#include "state/target.h"
#include "ui/screen_writer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Files = 20000;
constexpr int Directories = 100;
constexpr int Rounds = 7;
constexpr int Lookups = 100000;
constexpr double MostTimesFls = 1.5;
constexpr double MostLookupMs = 1.0;
constexpr double MostBytesPerExtent = 64;
constexpr double MostWhereIsMs = 50;
constexpr double MostTimesOwnersFind = 1.2;
constexpr double MostWhoseMiB = 32;
constexpr int CommandRounds = 7;
// The text of the one file that the --find runs find.
const std::string Marker = "a-marker-for-the-owners-bench";
const std::string Tools = "PATH=\"$PATH:/usr/sbin:/sbin\" ";

bool Run(const std::string& command) {
    return RunQuietly(Tools + command);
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
    std::ofstream marker(dir + "/tree/marker.txt", std::ios::binary);
    marker << Marker << "\n";
    marker.close();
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

double TimeCommand(const std::string& command) {
    return TimeQuietCommand(Tools + command);
}

// The peak resident memory of the command in KiB (its own and that of the
// processes it waited for), -1 when it could not be run.
long PeakKiB(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return usage.ru_maxrss;
}

struct Best {
    double First = -1, Median = -1;
};
Best BestOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    if (times.empty() || times.front() < 0) return {};
    return {times.front(), times[times.size() / 2]};
}

// A sector that a file owns, found through the index.
bool OwnedSector(const std::string& image, uint64_t& sector) {
    Target target;
    uint64_t size = 0;
    if (DosOpenFile(image, DosAccess::ReadOnly, target.TargetFile) != DosOk ||
        DosFileSize(target.TargetFile, size) != DosOk)
        return false;
    TakeTargetSize(target, size);
    LayoutState state;
    bool found = false;
    if (ReadLayout(state, target) && StartOwnerIndex(state, 0) != IndexState::Failed &&
        WaitForOwnerIndex(state, 0, 600000) == IndexState::Ready) {
        std::mt19937_64 random(9);
        for (int tries = 0; tries < 10000 && !found; ++tries) {
            sector = random() % (size / 512);
            SectorDescription description = DescribeSector(state, sector);
            found = description.Owners.size() == 1 && !description.Owners[0].Directory &&
                    description.Place.Role == BlockRole::Content;
        }
    }
    DosCloseFile(target.TargetFile);
    return found;
}

// Ctrl-W on the sector, the index built before: from the key to the
// window drawn and waiting for the key that closes it.
double WhereIsMs(const std::string& image, uint64_t sector) {
    Program program;
    double seconds = TimeKeysToNextWait(image, program, [&] {
        ReadLayout(*program.Layout, program.Target);
        StartOwnerIndex(*program.Layout, 0);
        WaitForOwnerIndex(*program.Layout, 0, 600000);
        program.View.CurrentSector = static_cast<int64_t>(sector);
        KeyQueuePushCode(KeyCtrlW);
    });
    return seconds < 0 ? -1 : seconds * 1000;
}

// The commands as whole processes, taken in turn round after round.
struct WholeRuns {
    Best Whose, IfindIstat, FindOwners, Find;
    long WhoseKiB = -1;
    uint64_t Sector = 0, Block = 0;
};

bool TimeWholeRuns(const std::string& image, WholeRuns& runs) {
    if (!OwnedSector(image, runs.Sector)) return false;
    const std::string blockSize =
        CommandOutput(Tools + "fsstat '" + image + "' | sed -n 's/^Block Size: //p'");
    const uint64_t sectorsPerBlock = std::strtoull(blockSize.c_str(), nullptr, 10) / 512;
    if (sectorsPerBlock == 0) return false;
    runs.Block = runs.Sector / sectorsPerBlock;
    const std::string vantor = std::string(VANTOR_BINARY) + " ";
    const std::string quoted = "'" + image + "'";
    const std::string whose = vantor + "--whose " + std::to_string(runs.Sector) + " " + quoted;
    const std::string find = vantor + "--find " + Marker + " " + quoted;
    std::vector<double> a, b, c, d;
    for (int round = 0; round < CommandRounds; ++round) {
        a.push_back(TimeCommand(whose));
        b.push_back(TimeCommand("sh -c '" + std::string("n=$(ifind -d ") +
                                std::to_string(runs.Block) + " \"$0\") && istat \"$0\" \"$n\"' " +
                                quoted));
        c.push_back(TimeCommand(find + " --owners"));
        d.push_back(TimeCommand(find));
    }
    runs.Whose = BestOf(a);
    runs.IfindIstat = BestOf(b);
    runs.FindOwners = BestOf(c);
    runs.Find = BestOf(d);
    runs.WhoseKiB = PeakKiB({VANTOR_BINARY, "--whose", std::to_string(runs.Sector), image});
    return runs.Whose.First > 0 && runs.IfindIstat.First > 0 && runs.FindOwners.First > 0 &&
           runs.Find.First > 0 && runs.WhoseKiB > 0 &&
           CommandOutput(Tools + find + " --owners").find("/marker.txt") != std::string::npos;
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
    WholeRuns whole;
    bool wholeMeasured = TimeWholeRuns(image, whole);
    std::vector<double> whereIs;
    for (int round = 0; wholeMeasured && round < 5; ++round)
        whereIs.push_back(WhereIsMs(image, whole.Sector));
    const Best window = BestOf(whereIs);
    std::filesystem::remove_all(dir, ignored);

    const bool measured = index.front() > 0 && fls.front() > 0 && looked && extents > 0 &&
                          wholeMeasured && window.First > 0;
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
    std::printf(
        "    Ctrl-W on sector %llu, indexed, key to drawn window  %.2f ms  (median %.2f ms)\n",
        static_cast<unsigned long long>(whole.Sector), window.First, window.Median);
    std::printf("    vantor --whose N (whole process)      %.4f s  (median %.4f s)  %.2fx\n",
                whole.Whose.First, whole.Whose.Median, whole.Whose.First / whole.IfindIstat.First);
    std::printf("    ifind -d B + istat (block %llu)       %.4f s  (median %.4f s)\n",
                static_cast<unsigned long long>(whole.Block), whole.IfindIstat.First,
                whole.IfindIstat.Median);
    const double ownersLimit = MostTimesOwnersFind * whole.Find.First + index.front();
    std::printf("    vantor --find TEXT --owners           %.4f s  (median %.4f s)\n",
                whole.FindOwners.First, whole.FindOwners.Median);
    std::printf("    vantor --find TEXT                    %.4f s  (median %.4f s); "
                "1.2x it + the index: %.4f s\n",
                whole.Find.First, whole.Find.Median, ownersLimit);
    std::printf("    peak resident memory of vantor --whose N (with its walk)  %.1f MiB\n",
                static_cast<double>(whole.WhoseKiB) / 1024);
    std::printf("    aims: index <= %.1fx fls, a lookup < %.0f ms, <= %.0f bytes per extent, "
                "Ctrl-W < %.0f ms,\n          --whose <= ifind + istat, --find --owners <= "
                "%.1fx --find + the index, --whose < %.0f MiB\n",
                MostTimesFls, MostLookupMs, MostBytesPerExtent, MostWhereIsMs, MostTimesOwnersFind,
                MostWhoseMiB);
    return index.front() <= MostTimesFls * fls.front() && describeMs < MostLookupMs &&
                   perExtent <= MostBytesPerExtent && window.First < MostWhereIsMs &&
                   whole.Whose.First <= whole.IfindIstat.First &&
                   whole.FindOwners.First <= ownersLimit &&
                   static_cast<double>(whole.WhoseKiB) / 1024 < MostWhoseMiB
               ? 0
               : 1;
}
