// The layout of the target and the owner indexes of its file systems.
#include "layout/layout.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/dos_worker.h"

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

// What the walking process sends: a letter, the length of what follows
// (8 bytes), and that: its progress, then the index with the walk's result.
constexpr char ProgressMessage = 'P';
constexpr char IndexMessage = 'I';
constexpr size_t MessageHead = 9;

void SendMessage(DosChildWork& child, char kind, std::string_view payload) {
    char head[MessageHead];
    head[0] = kind;
    uint64_t length = payload.size();
    std::memcpy(head + 1, &length, sizeof length);
    if (child.Send(head, sizeof head)) child.Send(payload.data(), payload.size());
}

// In the walking process: the walk, its progress as it goes, the index.
void WalkInChild(DosChildWork& child, const ByteSource& source, const LayoutRegion& where,
                 const WalkLimits& limits) {
    WalkProgress progress;
    progress.MovedContext = &child;
    progress.Moved = [](void* context, uint32_t done) {
        SendMessage(*static_cast<DosChildWork*>(context), ProgressMessage,
                    std::string_view(reinterpret_cast<const char*>(&done), sizeof done));
    };
    OwnerIndex index;
    WalkResult result = WalkResult::NoFileSystem;
    if (LibraryDiskHandle disk = OpenLibraryDisk(source))
        result = WalkOwners(*disk, where, limits, progress, index);
    std::string payload(1, static_cast<char>(result));
    payload += IndexBytes(index);
    SendMessage(child, IndexMessage, payload);
}

// Builds the index in a process of its own, so that the library's faults
// on a damaged file system (a crash, memory without end, a loop) end that
// process and not the program; giving up ends it at once. Where no process
// can be made, the walk runs here.
WalkResult BuildIndexApart(OwnerIndexJob& job, const ByteSource& source, const LayoutRegion& where,
                           const WalkLimits& limits, OwnerIndex& index) {
    DosChildWork child;
    if (!child.Start([&](DosChildWork& self) { WalkInChild(self, source, where, limits); },
                     limits.MostMemory)) {
        LibraryDiskHandle disk = OpenLibraryDisk(source, &job.Progress.GiveUp);
        return disk ? WalkOwners(*disk, where, limits, job.Progress, index)
                    : WalkResult::NoFileSystem;
    }
    std::string bytes;
    size_t at = 0;
    bool indexed = false;
    WalkResult result = WalkResult::Failed;
    for (;;) {
        if (job.Progress.GiveUp.load(std::memory_order_relaxed)) {
            child.Stop();
            index = OwnerIndex{};
            return WalkResult::GaveUp;
        }
        DosChildRead read = child.Receive(bytes, 20);
        // Every whole message that has come.
        while (bytes.size() - at >= MessageHead) {
            uint64_t length = 0;
            std::memcpy(&length, bytes.data() + at + 1, sizeof length);
            if (length > limits.MostIndexBytes + 1) {
                child.Stop();
                return WalkResult::Failed;
            }
            if (bytes.size() - at - MessageHead < length) break;
            std::string_view payload(bytes.data() + at + MessageHead, length);
            if (bytes[at] == ProgressMessage && length == sizeof(uint32_t)) {
                uint32_t done = 0;
                std::memcpy(&done, payload.data(), sizeof done);
                job.Progress.Done.store(std::min(done, WalkWhole), std::memory_order_relaxed);
            } else if (bytes[at] == IndexMessage && length >= 1 && !indexed) {
                indexed = true;
                auto sent = static_cast<WalkResult>(payload[0]);
                bool known = sent == WalkResult::Done || sent == WalkResult::Partial ||
                             sent == WalkResult::NoFileSystem;
                result =
                    known && IndexFromBytes(payload.substr(1), index) ? sent : WalkResult::Failed;
            }
            at += MessageHead + length;
        }
        if (at > (1u << 20)) {
            bytes.erase(0, at);
            at = 0;
        }
        if (read == DosChildRead::Ended) break;
    }
    if (!indexed || !child.EndedWell()) {
        index = OwnerIndex{};
        return WalkResult::Failed;
    }
    job.Progress.Done.store(WalkWhole, std::memory_order_relaxed);
    return result;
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
    state.Disk = OpenLibraryDisk(state.Source);
    if (!state.Disk) return false;
    DiskLayout layout = ReadDiskLayout(*state.Disk);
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
    description.Place = PlaceOfSector(*state.Disk, state.Layout, sector);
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
    auto work = [job, source = state.Source, where = *place, limits] {
        OwnerIndex index;
        WalkResult result = BuildIndexApart(*job, source, where, limits, index);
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
    return FindFileExtents(*state.Disk, *place, name, extents);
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
    OwnerIndexJob* job = JobOf(state, place.Region);
    if (job) {
        // Only a block of ordinary files' content leaves the owners as
        // they were; an index still being built may have read the block
        // before the write.
        bool content = description.OwnersState == IndexState::Ready && place.InFileSystem &&
                       place.Role == BlockRole::Content && !description.Owners.empty() &&
                       std::all_of(description.Owners.begin(), description.Owners.end(),
                                   [](const SectorOwner& owner) {
                                       return !owner.Directory && (owner.Part == OwnerPart::Data ||
                                                                   owner.Part == OwnerPart::Stream);
                                   });
        if (!content) {
            StopJob(state.Indexes[static_cast<size_t>(place.Region)]);
        }
    }
    // The library keeps what it has read (blocks, a file system's tables):
    // the next use reads the disk afresh, and the layout with it.
    state.Disk.reset();
}
