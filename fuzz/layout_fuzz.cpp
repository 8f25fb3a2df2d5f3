// The layout of damaged disks: small FAT12, exFAT, ext4 and NTFS volumes
// and partitioned disks, made by the file-system tools when the fuzzer
// starts, each input overwriting bytes of one of their metadata sectors
// (boot sectors, FATs, directories, superblocks, group descriptors, inode
// tables, MFT records, partition tables); or the input itself as a disk.
// The whole layout is read, every file system's owner index built (in its
// own process, as the program builds it; one that takes more than a few
// seconds is given up, as a user would) and looked up, and files looked
// for. An input that keeps the program itself busy for half a minute is a
// fault: the fuzzer reports it.
//
// With LAYOUT_FUZZ_WALK_HERE set in the environment the walks run in the
// fuzzer's own process as well, where its coverage guides them and a
// fault of the walk (or of the library under it) is the fuzzer's to see:
// for a campaign by hand, not for the test command.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "layout/disk_library.h"
#include "layout/layout.h"

namespace {

struct Template {
    std::vector<uint8_t> Bytes;
    std::vector<uint64_t> MetadataSectors; // where inputs write
};

std::vector<Template> Templates;

constexpr int MostWalkMs = 3000;
constexpr auto MostInputTime = std::chrono::seconds(30);

std::atomic<int64_t> InputStarted{0}; // steady clock seconds; 0 between inputs

// Ends the fuzzer with a fault when one input has taken too long.
void Watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int64_t started = InputStarted.load();
        int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
        if (started != 0 && now - started > MostInputTime.count()) {
            std::fprintf(stderr, "layout_fuzz: one input took more than %lld s\n",
                         static_cast<long long>(MostInputTime.count()));
            std::abort();
        }
    }
}

bool Run(const std::string& command) {
    std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " +
                       command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// Builds every owner index of the disk, giving up one that is still going
// after MostWalkMs; false when one was given up.
bool IndexAll(LayoutState& state) {
    bool all = true;
    for (size_t region = 0; region < state.Layout.Regions.size(); ++region) {
        if (!state.Layout.Regions[region].FileSystem.Found) continue;
        int r = static_cast<int>(region);
        StartOwnerIndex(state, r);
        if (WaitForOwnerIndex(state, r, MostWalkMs) == IndexState::Building) {
            GiveUpOwnerIndex(state, r);
            all = false;
        }
    }
    return all;
}

// The sectors that the library reads as the file systems' own: their
// metadata areas and what their own files and directories hold.
std::vector<uint64_t> MetadataSectors(const std::vector<uint8_t>& bytes) {
    std::vector<uint64_t> sectors;
    LayoutState state;
    if (!ReadLayoutFrom(state, MemoryByteSource(bytes)) || !IndexAll(state)) return sectors;
    for (uint64_t sector = 0; sector < bytes.size() / 512; ++sector) {
        SectorDescription description = DescribeSector(state, sector);
        bool own = description.Place.Role != BlockRole::Content;
        for (const SectorOwner& owner : description.Owners)
            own = own || owner.Directory || owner.Part != OwnerPart::Data;
        if (own) sectors.push_back(sector);
    }
    return sectors;
}

void AddTemplate(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Template made;
    made.Bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (made.Bytes.size() < 512) return;
    made.MetadataSectors = MetadataSectors(made.Bytes);
    if (made.MetadataSectors.empty()) made.MetadataSectors.push_back(0);
    Templates.push_back(std::move(made));
}

void MakeTemplates() {
    char pattern[] = "/tmp/vantor-fuzz-layout-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const std::string dir = pattern;
    const std::string files = dir + "/files";
    const std::string a = files + "/a.txt", b = files + "/sub/b.bin";
    Run("mkdir -p " + files + "/sub/deeper && printf hello > " + a +
        " && head -c 9000 /dev/zero > " + b + " && cp " + b + " " + files + "/sub/deeper/c.bin");
    const std::string fat = dir + "/fat12.img";
    if (Run("mkfs.fat -C -F 12 " + fat + " 360 && mcopy -i " + fat + " " + a +
            " ::/A.TXT && mmd -i " + fat + " ::/SUB && mcopy -i " + fat + " " + b +
            " ::/SUB/B.BIN && mcopy -i " + fat + " " + b + " ::/GONE.BIN && mdel -i " + fat +
            " ::/GONE.BIN"))
        AddTemplate(fat);
    const std::string ext = dir + "/ext4.img";
    if (Run("mkfs.ext4 -q -F -b 1024 -N 64 -O ^has_journal,^resize_inode -d " + files + " " + ext +
            " 1M"))
        AddTemplate(ext);
    const std::string ntfs = dir + "/ntfs.img";
    if (Run("truncate -s 2M " + ntfs + " && mkntfs -F -Q -q " + ntfs + " && ntfscp -q " + ntfs +
            " " + b + " b.bin && ntfscp -q " + ntfs + " " + a + " a.txt"))
        AddTemplate(ntfs);
    const std::string exfat = dir + "/exfat.img";
    if (Run("truncate -s 2M " + exfat + " && mkfs.exfat -b 4096 " + exfat)) AddTemplate(exfat);
    const std::string part = dir + "/part.img";
    const std::string disk = dir + "/disk.img";
    if (Run("mkfs.fat -C -F 12 " + part + " 360 && mcopy -i " + part + " " + a + " ::/A.TXT") &&
        Run("truncate -s 1M " + disk +
            " && printf 'label: dos\\nstart=64, size=720, type=1\\nstart=800, type=83\\n' "
            "| sfdisk -q " +
            disk + " && dd if=" + part + " of=" + disk +
            " bs=512 seek=64 conv=notrunc status=none"))
        AddTemplate(disk);
    const std::string gpt = dir + "/gpt.img";
    if (Run("truncate -s 1M " + gpt +
            " && printf 'label: gpt\\nstart=64, size=720, name=one\\n' | sfdisk -q " + gpt +
            " && dd if=" + part + " of=" + gpt + " bs=512 seek=64 conv=notrunc status=none"))
        AddTemplate(gpt);
    Run("rm -rf " + dir);
}

// The walk of every file system, here.
void WalkHere(const LayoutState& state, const ByteSource& source) {
    LibraryDiskHandle disk = OpenLibraryDisk(source);
    if (!disk) return;
    for (const LayoutRegion& region : state.Layout.Regions) {
        if (!region.FileSystem.Found) continue;
        WalkProgress progress;
        OwnerIndex index;
        WalkOwners(*disk, region, LimitsOfWalk(region.FileSystem, source.Size), progress, index);
        for (uint64_t sector = region.First; sector <= region.Last; sector += 7)
            OwnersOfSector(index, sector);
    }
}

// Reads the disk's layout, builds its indexes and looks at everything.
void LookAt(const std::vector<uint8_t>& bytes) {
    LayoutState state;
    ByteSource source = MemoryByteSource(bytes);
    if (!ReadLayoutFrom(state, source)) return;
    if (std::getenv("LAYOUT_FUZZ_WALK_HERE")) WalkHere(state, source);
    IndexAll(state);
    const uint64_t sectors = bytes.size() / 512;
    for (uint64_t sector = 0; sector < sectors; sector += 1 + sector / 8)
        DescribeSector(state, sector);
    for (size_t region = 0; region < state.Layout.Regions.size(); ++region) {
        if (!state.Layout.Regions[region].FileSystem.Found) continue;
        int r = static_cast<int>(region);
        FileExtents file;
        // Each lookup is a process of its own: a few of them.
        const OwnerIndex* index = ReadyOwnerIndex(state, r);
        const std::string owned =
            index && index->Entries.size() > 1
                ? OwnerPath(*index, static_cast<uint32_t>(index->Entries.size() - 1))
                : "/sub/deeper/c.bin";
        for (const std::string& name : {owned, std::string("#5")}) {
            if (FindFile(state, r, name, file) != FileLookup::Found) continue;
            uint64_t next = 0;
            if (!file.Runs.empty()) NextSectorOfFile(file, file.Runs[0].First, next);
            for (const SectorRun& run : file.Runs)
                DescribeSector(state, run.First);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UseDiskLibraryInProcess();
    MakeTemplates();
    std::thread(Watch).detach();
    std::fprintf(stderr, "layout_fuzz: %zu disks made to damage\n", Templates.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    std::vector<uint8_t> bytes;
    const size_t choice = data[0] % (Templates.size() + 1);
    if (choice == Templates.size()) {
        // The input is the disk, in whole sectors.
        bytes.assign(data + 1, data + size);
        bytes.resize((bytes.size() + 511) / 512 * 512);
    } else {
        const Template& made = Templates[choice];
        bytes = made.Bytes;
        uint64_t sector =
            made.MetadataSectors[(data[1] | data[2] << 8) % made.MetadataSectors.size()];
        uint64_t at = sector * 512 + data[3] * 2u;
        for (size_t i = 4; i < size && at < bytes.size(); ++i, ++at)
            bytes[at] = data[i];
    }
    InputStarted = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    LookAt(bytes);
    InputStarted = 0;
    return 0;
}
