// The layout of the target and the owner indexes of its file systems.
#include "layout/layout.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "layout/disk_library.h"
#include "platform/dos/dos_worker.h"

// An index being built on its thread, or built. The thread holds the job
// too, so that it outlives a state that is forgotten meanwhile.
struct OwnerIndexJob {
    std::thread Worker;
    WalkProgress Progress;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Finished = false; // under Lock; then Result and Index are the thread's last word
    WalkResult Result = WalkResult::Partial;
    OwnerIndex Index;

    ~OwnerIndexJob() {
        if (Worker.joinable()) Worker.join();
    }
};

namespace {

constexpr uint64_t SectorBytes = 512;

bool FinishedJob(OwnerIndexJob& job) {
    std::lock_guard<std::mutex> lock(job.Lock);
    return job.Finished;
}

IndexState StateOf(OwnerIndexJob* job) {
    if (!job) return IndexState::None;
    if (!FinishedJob(*job)) return IndexState::Building;
    switch (job->Result) {
    case WalkResult::Done:
    case WalkResult::Partial:
        return IndexState::Ready;
    case WalkResult::GaveUp:
        return IndexState::GaveUp;
    case WalkResult::NoFileSystem:
    case WalkResult::Failed:
        return IndexState::Failed;
    }
    return IndexState::Failed;
}

OwnerIndexJob* JobOf(const LayoutState& state, int region) {
    if (region < 0 || static_cast<size_t>(region) >= state.Indexes.size()) return nullptr;
    return state.Indexes[static_cast<size_t>(region)].get();
}

void StopJob(std::shared_ptr<OwnerIndexJob>& job) {
    if (!job) return;
    job->Progress.GiveUp.store(true, std::memory_order_relaxed);
    if (job->Worker.joinable()) job->Worker.join();
    job.reset();
}

void StopAllJobs(LayoutState& state) {
    for (std::shared_ptr<OwnerIndexJob>& job : state.Indexes)
        StopJob(job);
    state.Indexes.clear();
}

// What a process of the library's work sends: a letter, the length of
// what follows (8 bytes), and that: its progress as it goes, then its
// result.
constexpr char ProgressMessage = 'P';
constexpr char ResultMessage = 'R';
constexpr size_t MessageHead = 9;
// The layout and a file's sectors are found in moments; past this the
// library is taken to have failed on the disk.
constexpr int MostLookupMs = 10000;
constexpr uint64_t LookupMemory = 512u << 20;
constexpr uint64_t MostLookupBytes = 64u << 20;

void SendMessage(DosChildWork& child, char kind, std::string_view payload) {
    char head[MessageHead];
    head[0] = kind;
    uint64_t length = payload.size();
    std::memcpy(head + 1, &length, sizeof length);
    if (child.Send(head, sizeof head)) child.Send(payload.data(), payload.size());
}

enum class Apart { Done, Failed, GaveUp };

// How long a process of the library's work may go without a step (a name,
// a file, a read) before it is taken to be caught in a loop of the
// library's own.
constexpr int MostQuietMs = 30000;

// Runs the library's work in a process of its own, so that its faults on
// a damaged disk (a crash, memory without end, a loop) end that process
// and not the program: the bytes the work gave. The process's memory is
// limited to mostMemory and what it sends to mostBytes; it is ended past
// mostMs (0: no limit), after MostQuietMs without a step of the work, and
// at once when shown.GiveUp is set; shown takes the work's progress. Where
// no process can be made, the work runs here.
Apart RunApart(const std::function<std::string(WalkProgress&)>& work, uint64_t mostMemory,
               uint64_t mostBytes, int mostMs, WalkProgress& shown, std::string& result) {
    using Clock = std::chrono::steady_clock;
    result.clear();
    DosChildWork child;
    auto inChild = [&](DosChildWork& self) {
        WalkProgress progress;
        std::mutex sending;
        std::condition_variable ended;
        bool finished = false; // under sending
        // Four times a second, while the work moves on, its progress.
        std::thread beat([&] {
            uint64_t steps = 0;
            std::unique_lock<std::mutex> lock(sending);
            while (
                !ended.wait_for(lock, std::chrono::milliseconds(250), [&] { return finished; })) {
                uint64_t now = progress.Steps.load(std::memory_order_relaxed);
                if (now == steps) continue;
                steps = now;
                uint32_t done = progress.Done.load(std::memory_order_relaxed);
                SendMessage(self, ProgressMessage,
                            std::string_view(reinterpret_cast<const char*>(&done), sizeof done));
            }
        });
        std::string bytes = work(progress);
        {
            std::lock_guard<std::mutex> lock(sending);
            finished = true;
        }
        ended.notify_all();
        beat.join();
        SendMessage(self, ResultMessage, bytes);
    };
    if (!child.Start(inChild, mostMemory)) {
        result = work(shown);
        return shown.GiveUp.load() ? Apart::GaveUp : Apart::Done;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(mostMs);
    auto heard = Clock::now();
    std::string bytes;
    size_t at = 0;
    bool done = false;
    for (;;) {
        const auto now = Clock::now();
        if (shown.GiveUp.load(std::memory_order_relaxed)) {
            child.Stop();
            return Apart::GaveUp;
        }
        if ((mostMs > 0 && now > deadline) ||
            now - heard > std::chrono::milliseconds(MostQuietMs)) {
            child.Stop();
            return Apart::Failed;
        }
        DosChildRead read = child.Receive(bytes, 20);
        if (read == DosChildRead::Data) heard = Clock::now();
        // Every whole message that has come.
        while (bytes.size() - at >= MessageHead) {
            uint64_t length = 0;
            std::memcpy(&length, bytes.data() + at + 1, sizeof length);
            if (length > mostBytes) {
                child.Stop();
                return Apart::Failed;
            }
            if (bytes.size() - at - MessageHead < length) break;
            std::string_view payload(bytes.data() + at + MessageHead, length);
            if (bytes[at] == ProgressMessage && length == sizeof(uint32_t)) {
                uint32_t parts = 0;
                std::memcpy(&parts, payload.data(), sizeof parts);
                shown.Done.store(std::min(parts, WalkWhole), std::memory_order_relaxed);
            } else if (bytes[at] == ResultMessage && !done) {
                done = true;
                result.assign(payload);
            }
            at += MessageHead + length;
        }
        if (at > (1u << 20)) {
            bytes.erase(0, at);
            at = 0;
        }
        if (read == DosChildRead::Ended) break;
    }
    if (!done || !child.EndedWell()) {
        result.clear();
        return Apart::Failed;
    }
    return Apart::Done;
}

// Builds the index of the region apart from the program.
WalkResult BuildIndexApart(const DiskLibrary& library, OwnerIndexJob& job, const ByteSource& source,
                           const LayoutRegion& where, const WalkLimits& limits, OwnerIndex& index) {
    auto walk = [&](WalkProgress& progress) {
        OwnerIndex walked;
        WalkResult result = WalkResult::NoFileSystem;
        if (LibraryDiskHandle disk = library.OpenLibraryDisk(source, &progress))
            result = library.WalkOwners(*disk, where, limits, progress, walked);
        return std::string(1, static_cast<char>(result)) + IndexBytes(walked);
    };
    std::string bytes;
    index = OwnerIndex{};
    switch (RunApart(walk, limits.MostMemory, limits.MostIndexBytes + 1, 0, job.Progress, bytes)) {
    case Apart::GaveUp:
        return WalkResult::GaveUp;
    case Apart::Failed:
        return WalkResult::Failed;
    case Apart::Done:
        break;
    }
    auto sent = bytes.empty() ? WalkResult::Failed : static_cast<WalkResult>(bytes[0]);
    if (sent == WalkResult::GaveUp) return sent;
    if (sent != WalkResult::Done && sent != WalkResult::Partial && sent != WalkResult::NoFileSystem)
        return WalkResult::Failed;
    if (!IndexFromBytes(std::string_view(bytes).substr(1), index)) return WalkResult::Failed;
    job.Progress.Done.store(WalkWhole, std::memory_order_relaxed);
    return sent;
}

// Records as bytes, between the library's process and the program, and
// back (taken as untrusted: a record that does not read whole is none).
struct WireWriter {
    std::string Bytes;
    void Number(uint64_t value) { Bytes.append(reinterpret_cast<const char*>(&value), 8); }
    void Text(std::string_view text) {
        Number(text.size());
        Bytes.append(text);
    }
};

struct WireReader {
    std::string_view Rest;
    bool Whole = true;
    uint64_t Number(uint64_t most = UINT64_MAX) {
        uint64_t value = 0;
        if (Rest.size() < 8) {
            Whole = false;
            return 0;
        }
        std::memcpy(&value, Rest.data(), 8);
        Rest.remove_prefix(8);
        if (value > most) Whole = false;
        return Whole ? value : 0;
    }
    std::string Text() {
        uint64_t length = Number(Rest.size());
        std::string text(Rest.substr(0, Whole ? length : 0));
        Rest.remove_prefix(text.size());
        return text;
    }
};

std::string LayoutBytes(const DiskLayout& layout) {
    WireWriter out;
    out.Number(static_cast<uint64_t>(layout.Scheme));
    out.Text(layout.SchemeName);
    out.Number(layout.FileSystemsUnread ? 1 : 0);
    out.Number(layout.Regions.size());
    for (const LayoutRegion& region : layout.Regions) {
        const FileSystemSummary& fs = region.FileSystem;
        out.Number(static_cast<uint64_t>(region.Kind));
        out.Number(static_cast<uint64_t>(region.Number));
        out.Text(region.Description);
        out.Number(region.First);
        out.Number(region.Last);
        out.Number(fs.Found ? 1 : 0);
        out.Text(fs.Type);
        out.Text(fs.Label);
        for (uint64_t value : {uint64_t{fs.BlockSize}, fs.FirstSector, fs.FirstBlock, fs.LastBlock,
                               uint64_t{fs.ClusterSize}, fs.RootNumber, fs.JournalNumber})
            out.Number(value);
    }
    return out.Bytes;
}

bool LayoutFromBytes(std::string_view bytes, DiskLayout& layout) {
    WireReader in{bytes};
    DiskLayout read;
    read.Scheme =
        static_cast<PartitionScheme>(in.Number(static_cast<uint64_t>(PartitionScheme::Other)));
    read.SchemeName = in.Text();
    read.FileSystemsUnread = in.Number(1) != 0;
    uint64_t count = in.Number(bytes.size() / 64);
    for (uint64_t i = 0; i < count && in.Whole; ++i) {
        LayoutRegion region;
        FileSystemSummary& fs = region.FileSystem;
        region.Kind =
            static_cast<RegionKind>(in.Number(static_cast<uint64_t>(RegionKind::WholeDisk)));
        region.Number = static_cast<int>(in.Number(1u << 16));
        region.Description = in.Text();
        region.First = in.Number();
        region.Last = in.Number();
        fs.Found = in.Number(1) != 0;
        fs.Type = in.Text();
        fs.Label = in.Text();
        fs.BlockSize = static_cast<uint32_t>(in.Number(UINT32_MAX));
        fs.FirstSector = in.Number();
        fs.FirstBlock = in.Number();
        fs.LastBlock = in.Number();
        fs.ClusterSize = static_cast<uint32_t>(in.Number(UINT32_MAX));
        fs.RootNumber = in.Number();
        fs.JournalNumber = in.Number();
        if (fs.Found && (fs.BlockSize == 0 || fs.LastBlock < fs.FirstBlock)) in.Whole = false;
        read.Regions.push_back(std::move(region));
    }
    if (!in.Whole || !in.Rest.empty() || read.Regions.empty()) return false;
    layout = std::move(read);
    return true;
}

std::string ExtentsBytes(FileLookup lookup, const FileExtents& file) {
    WireWriter out;
    out.Number(static_cast<uint64_t>(lookup));
    out.Text(file.Path);
    for (uint64_t value : {file.Number, file.Size, uint64_t{file.Deleted}, uint64_t{file.Directory},
                           uint64_t{file.InRecord}, uint64_t{file.Runs.size()}})
        out.Number(value);
    for (const SectorRun& run : file.Runs) {
        out.Number(run.First);
        out.Number(run.Last);
        out.Number(run.FileOffset);
    }
    return out.Bytes;
}

bool ExtentsFromBytes(std::string_view bytes, FileLookup& lookup, FileExtents& file) {
    WireReader in{bytes};
    FileExtents read;
    lookup = static_cast<FileLookup>(in.Number(static_cast<uint64_t>(FileLookup::Unreadable)));
    read.Path = in.Text();
    read.Number = in.Number();
    read.Size = in.Number();
    read.Deleted = in.Number(1) != 0;
    read.Directory = in.Number(1) != 0;
    read.InRecord = in.Number(1) != 0;
    uint64_t runs = in.Number(bytes.size() / 24);
    for (uint64_t i = 0; i < runs && in.Whole; ++i) {
        SectorRun run;
        run.First = in.Number();
        run.Last = in.Number();
        run.FileOffset = in.Number();
        if (run.Last < run.First) in.Whole = false;
        read.Runs.push_back(run);
    }
    if (!in.Whole || !in.Rest.empty()) return false;
    file = std::move(read);
    return true;
}

// The layout, read apart from the program. When the library fails on one
// of the disk's file systems, the partition table alone.
bool ReadLayoutApart(const DiskLibrary& library, const ByteSource& source, DiskLayout& layout) {
    for (bool fileSystems : {true, false}) {
        auto read = [&](WalkProgress&) {
            LibraryDiskHandle disk = library.OpenLibraryDisk(source, nullptr);
            if (!disk) return std::string();
            DiskLayout found = library.ReadDiskLayout(*disk, fileSystems);
            // What the program's own reading of a sector will ask of each
            // file system, asked here first.
            for (const LayoutRegion& region : found.Regions)
                if (region.FileSystem.Found)
                    library.PlaceOfSector(*disk, found, region.FileSystem.FirstSector);
            return LayoutBytes(found);
        };
        WalkProgress progress;
        std::string bytes;
        if (RunApart(read, LookupMemory, MostLookupBytes, MostLookupMs, progress, bytes) ==
                Apart::Done &&
            LayoutFromBytes(bytes, layout))
            return true;
    }
    return false;
}

bool SameRegions(const DiskLayout& a, const DiskLayout& b) {
    if (a.Regions.size() != b.Regions.size()) return false;
    for (size_t i = 0; i < a.Regions.size(); ++i) {
        const LayoutRegion& x = a.Regions[i];
        const LayoutRegion& y = b.Regions[i];
        if (x.Kind != y.Kind || x.First != y.First || x.Last != y.Last ||
            x.FileSystem.Found != y.FileSystem.Found || x.FileSystem.Type != y.FileSystem.Type ||
            x.FileSystem.FirstSector != y.FileSystem.FirstSector ||
            x.FileSystem.BlockSize != y.FileSystem.BlockSize)
            return false;
    }
    return true;
}

// The library's reading of the disk and the layout, renewed when a write
// has made them old.
bool EnsureLayout(LayoutState& state) {
    if (!state.Open) return false;
    if (state.LayoutRead && state.Disk) return true;
    // The library is loaded here, before any of its work goes apart: the
    // processes of that work have it from the program.
    if (!state.Library) state.Library = LoadDiskLibrary(state.LibraryProblem);
    if (!state.Library) return false;
    DiskLayout layout;
    if (!ReadLayoutApart(*state.Library, state.Source, layout)) return false;
    // This process's reading, for the places of sectors: of the file
    // systems that the library read without fault apart.
    state.Disk = state.Library->OpenLibraryDisk(state.Source, nullptr);
    if (!state.Disk) return false;
    // Regions are the indexes' keys: a table that changed makes them all old.
    if (state.LayoutRead && !SameRegions(layout, state.Layout)) StopAllJobs(state);
    state.Layout = std::move(layout);
    state.LayoutRead = true;
    state.Indexes.resize(state.Layout.Regions.size());
    return true;
}

const LayoutRegion* RegionAt(const LayoutState& state, int region) {
    if (!state.LayoutRead || region < 0 ||
        static_cast<size_t>(region) >= state.Layout.Regions.size())
        return nullptr;
    return &state.Layout.Regions[static_cast<size_t>(region)];
}

} // namespace

LayoutState::LayoutState() = default;

LayoutState::~LayoutState() {
    StopAllJobs(*this);
}

bool ReadLayoutFrom(LayoutState& state, ByteSource source) {
    ForgetLayout(state);
    state.Source = std::move(source);
    state.Open = state.Source.Size > 0 && state.Source.Read != nullptr;
    return EnsureLayout(state);
}

bool ReadLayout(LayoutState& state, const Target& target) {
    if (state.Open) return EnsureLayout(state);
    ByteSource source;
    if (!TargetByteSource(target, source)) return false;
    return ReadLayoutFrom(state, std::move(source));
}

void ForgetLayout(LayoutState& state) {
    StopAllJobs(state);
    state.Disk.reset();
    state.Layout = DiskLayout{};
    state.LayoutRead = false;
    state.Source = ByteSource{};
    state.Open = false;
}

SectorDescription DescribeSector(LayoutState& state, uint64_t sector) {
    SectorDescription description;
    if (!EnsureLayout(state)) return description;
    description.Place = state.Library->PlaceOfSector(*state.Disk, state.Layout, sector);
    const LayoutRegion* region = RegionAt(state, description.Place.Region);
    if (!region || !description.Place.InFileSystem) return description;
    OwnerIndexJob* job = JobOf(state, description.Place.Region);
    description.OwnersState = StateOf(job);
    if (description.OwnersState != IndexState::Ready) return description;
    const OwnerIndex& index = job->Index;
    description.Owners = OwnersOfSector(index, sector);
    description.OwnersComplete = index.Complete;
    // What the owners tell of a block that its place does not name.
    BlockRole& role = description.Place.Role;
    if (role == BlockRole::Content || role == BlockRole::Metadata) {
        uint64_t block = (sector - index.FirstSector) * SectorBytes / index.BlockSize;
        BlockRole owned = RoleOfOwners(region->FileSystem, index, EntriesOfBlock(index, block));
        if (owned != BlockRole::Content) role = owned;
    }
    return description;
}

IndexState StartOwnerIndex(LayoutState& state, int region) {
    if (!EnsureLayout(state)) return IndexState::Failed;
    const LayoutRegion* place = RegionAt(state, region);
    if (!place || !place->FileSystem.Found) return IndexState::Failed;
    std::shared_ptr<OwnerIndexJob>& slot = state.Indexes[static_cast<size_t>(region)];
    IndexState now = StateOf(slot.get());
    if (now == IndexState::Building || now == IndexState::Ready) return now;
    StopJob(slot);
    auto job = std::make_shared<OwnerIndexJob>();
    WalkLimits limits = LimitsOfWalk(place->FileSystem, state.Source.Size);
    auto work = [job, library = state.Library, source = state.Source, where = *place, limits] {
        OwnerIndex index;
        WalkResult result = BuildIndexApart(*library, *job, source, where, limits, index);
        std::lock_guard<std::mutex> lock(job->Lock);
        job->Index = std::move(index);
        job->Result = result;
        job->Finished = true;
        job->Changed.notify_all();
    };
    if (!DosStartWorker(work, job->Worker)) {
        // No thread: the index is built here and now.
        work();
    }
    slot = std::move(job);
    return StateOf(slot.get());
}

IndexState OwnerIndexProgress(const LayoutState& state, int region, double& fraction) {
    OwnerIndexJob* job = JobOf(state, region);
    IndexState now = StateOf(job);
    fraction =
        now == IndexState::Ready ? 1.0
        : job ? static_cast<double>(job->Progress.Done.load(std::memory_order_relaxed)) / WalkWhole
              : 0.0;
    return now;
}

IndexState WaitForOwnerIndex(LayoutState& state, int region, int timeoutMs) {
    OwnerIndexJob* job = JobOf(state, region);
    if (!job) return IndexState::None;
    {
        std::unique_lock<std::mutex> lock(job->Lock);
        job->Changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                              [job] { return job->Finished; });
    }
    if (FinishedJob(*job) && job->Worker.joinable()) job->Worker.join();
    return StateOf(job);
}

void GiveUpOwnerIndex(LayoutState& state, int region) {
    if (region < 0 || static_cast<size_t>(region) >= state.Indexes.size()) return;
    StopJob(state.Indexes[static_cast<size_t>(region)]);
}

const OwnerIndex* ReadyOwnerIndex(const LayoutState& state, int region) {
    OwnerIndexJob* job = JobOf(state, region);
    return StateOf(job) == IndexState::Ready ? &job->Index : nullptr;
}

FileLookup FindFile(LayoutState& state, int region, const std::string& name, FileExtents& extents) {
    extents = FileExtents{};
    if (!EnsureLayout(state)) return FileLookup::Unreadable;
    const LayoutRegion* place = RegionAt(state, region);
    if (!place) return FileLookup::NoFileSystem;
    if (!place->FileSystem.Found) return FileLookup::NoFileSystem;
    // Apart from the program: the file's records may be damaged.
    auto find = [&, where = *place](WalkProgress&) {
        FileExtents found;
        FileLookup lookup = FileLookup::Unreadable;
        if (LibraryDiskHandle disk = state.Library->OpenLibraryDisk(state.Source, nullptr))
            lookup = state.Library->FindFileExtents(*disk, where, name, found);
        return ExtentsBytes(lookup, found);
    };
    WalkProgress progress;
    std::string bytes;
    FileLookup lookup = FileLookup::Unreadable;
    if (RunApart(find, LookupMemory, MostLookupBytes, MostLookupMs, progress, bytes) !=
            Apart::Done ||
        !ExtentsFromBytes(bytes, lookup, extents)) {
        extents = FileExtents{};
        extents.Path = name;
        return FileLookup::Unreadable;
    }
    return lookup;
}

namespace {

// The run that holds the sector, or the end.
std::vector<SectorRun>::const_iterator RunOfSector(const FileExtents& file, uint64_t sector) {
    return std::find_if(file.Runs.begin(), file.Runs.end(), [sector](const SectorRun& run) {
        return sector >= run.First && sector <= run.Last;
    });
}

} // namespace

bool NextSectorOfFile(const FileExtents& file, uint64_t sector, uint64_t& next) {
    auto run = RunOfSector(file, sector);
    if (run == file.Runs.end()) return false;
    if (sector < run->Last) {
        next = sector + 1;
        return true;
    }
    if (++run == file.Runs.end()) return false;
    next = run->First;
    return true;
}

bool PreviousSectorOfFile(const FileExtents& file, uint64_t sector, uint64_t& previous) {
    auto run = RunOfSector(file, sector);
    if (run == file.Runs.end()) return false;
    if (sector > run->First) {
        previous = sector - 1;
        return true;
    }
    if (run == file.Runs.begin()) return false;
    previous = std::prev(run)->Last;
    return true;
}

bool FileOffsetOfSector(const FileExtents& file, uint64_t sector, uint64_t& offset) {
    auto run = RunOfSector(file, sector);
    if (run == file.Runs.end()) return false;
    offset = file.InRecord ? 0 : run->FileOffset + (sector - run->First) * SectorBytes;
    return true;
}

void NoteSectorWritten(LayoutState& state, uint64_t sector) {
    // Nothing read yet: there is nothing to renew.
    if (!state.LayoutRead || !EnsureLayout(state)) return;
    SectorDescription description = DescribeSector(state, sector);
    const SectorPlace& place = description.Place;
    // Only a block of ordinary files' content leaves the owners as they
    // were; an index still being built may have read the block before the
    // write, and without an index nothing tells what the block held.
    bool content = description.OwnersState == IndexState::Ready && place.InFileSystem &&
                   place.Role == BlockRole::Content && !description.Owners.empty() &&
                   std::all_of(description.Owners.begin(), description.Owners.end(),
                               [](const SectorOwner& owner) {
                                   return !owner.Directory && (owner.Part == OwnerPart::Data ||
                                                               owner.Part == OwnerPart::Stream);
                               });
    if (!content) {
        if (JobOf(state, place.Region)) StopJob(state.Indexes[static_cast<size_t>(place.Region)]);
        ++state.StructureWrites;
    }
    // The library keeps what it has read (blocks, a file system's tables):
    // the next use reads the disk afresh, and the layout with it.
    state.Disk.reset();
}
