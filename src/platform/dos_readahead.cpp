// Read-ahead: posix_fadvise hints, and a reader thread that fills a ring of
// three block buffers ahead of the scan that takes them.
//
// The thread reads through a duplicate of the target's handle taken at the
// start (so that nothing the program opens or closes meanwhile can change
// what it reads), with the injected faults of that file copied at the
// start, and never touches the file registry or the drive table. It runs
// with every signal blocked: the program's handlers are for the main
// thread. Where no thread can be made, or the program may use only one
// processor, each block is read when it is asked for.
#include "platform/dos_readahead.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos_fault_injection.h"
#include "platform/platform_internal.h"

void DosAdviseSequential(const DosFile& file) {
    if (!DosFileIsOpen(file)) return;
    // A larger read-ahead window for the whole file; an error (a pipe, a
    // file system without the hint) changes nothing.
    (void)posix_fadvise(file.Handle, 0, 0, POSIX_FADV_SEQUENTIAL);
}

namespace {

constexpr uint64_t SectorBytes = 512;
constexpr int RingSlots = 3;
// Each side waits this long for the other without sleeping: a block of a
// cached file takes microseconds to read or search, less than a sleep and
// a wake-up cost. On a slow device the wait goes on asleep.
constexpr auto SpinLimit = std::chrono::microseconds(200);

// What the reader reads from, fixed at the start.
struct Source {
    int Handle = -1;    // our own duplicate
    bool Drive = false; // a drive's place: blocks must lie wholly on the disk
    DosDiskPlace Place; // for a drive (its File is not used)
    uint64_t FileBytes = 0;
    std::vector<uint64_t> Faults;
};

enum class SlotState { Free, Filled, Taken };

// A slot's State changes under the ring's lock; it is atomic so that a
// side waiting without sleeping can look at it without the lock. A slot
// that is not Filled or Taken belongs to the reader, its bytes and Block
// included.
struct Slot {
    std::unique_ptr<uint8_t[]> Bytes;
    ReadAheadBlock Block;
    std::atomic<SlotState> State{SlotState::Free};
};

// Waits without sleeping until ready() or the deadline; ready()'s result.
// The first turns only pause the processor; then each turn offers the
// processor to another thread, which on a machine where both sides share
// one processor is the other side itself.
template <class Ready> bool SpinUntil(Ready ready, std::chrono::steady_clock::time_point deadline) {
    constexpr unsigned PausingTurns = 256;
    for (unsigned n = 0;; ++n) {
        if (ready()) return true;
        if (n < PausingTurns) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
}

// Waiting without sleeping helps only where both sides can run at once.
bool MayRunOnTwoProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    return CPU_COUNT(&set) >= 2;
}

uint64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    auto elapsed = std::chrono::steady_clock::now() - since;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace

struct DosReadAhead::Ring {
    Source From;
    uint64_t Low = 0, High = 0; // the range [Low, High)
    ReadAheadDirection Direction = ReadAheadDirection::Forward;
    ReadAheadSizes Sizes;
    // The reader's own: the next block's place and size.
    uint64_t Cursor = 0; // forward: its first sector; backward: one past its last
    int BlockSectors = 0;

    std::mutex Lock;
    std::condition_variable Changed;
    Slot Slots[RingSlots];
    int NextFill = 0; // the slot the reader fills next
    int NextTake = 0; // the slot the taker takes next
    int Held = -1;    // the slot the taker holds
    std::atomic<bool> Stopping{false};
    std::atomic<bool> AllRead{false}; // the reader has filled its last block
    bool Threaded = false;
    std::chrono::microseconds Spin{0}; // how long each side waits awake
    std::thread Reader;

    ~Ring() {
        if (From.Handle >= 0) close(From.Handle);
    }

    bool MoreToRead() const {
        return Direction == ReadAheadDirection::Forward ? Cursor < High : Cursor > Low;
    }

    // The next block's sectors, and the cursor moved past them.
    ReadAheadBlock PlanBlock() {
        ReadAheadBlock block;
        uint64_t size = static_cast<uint64_t>(BlockSectors);
        if (Direction == ReadAheadDirection::Forward) {
            block.FirstSector = Cursor;
            block.Sectors = static_cast<int>(std::min(size, High - Cursor));
            Cursor += static_cast<uint64_t>(block.Sectors);
        } else {
            block.Sectors = static_cast<int>(std::min(size, Cursor - Low));
            Cursor -= static_cast<uint64_t>(block.Sectors);
            block.FirstSector = Cursor;
        }
        return block;
    }

    void ReadInto(ReadAheadBlock& block, uint8_t* bytes) const {
        const size_t length = static_cast<size_t>(block.Sectors) * SectorBytes;
        uint64_t offset = 0;
        if (From.Drive) {
            block.Failed = !DosDiskBlockOffset(From.Place, block.FirstSector,
                                               static_cast<uint64_t>(block.Sectors), offset);
        } else {
            block.Failed = block.FirstSector > UINT64_MAX / SectorBytes;
            offset = block.FirstSector * SectorBytes;
        }
        if (!block.Failed) block.Failed = DosFaultInRange(From.Faults, offset, length);
        if (!block.Failed)
            block.Failed = DosReadHandleAt(From.Handle, offset, bytes, length, block.Got) != DosOk;
        if (block.Failed) {
            block.Got = 0;
        } else if (From.Drive) {
            // A disk's block is read whole or not at all, as its absolute
            // reads do.
            block.Failed = block.Got != length;
        } else {
            uint64_t held = From.FileBytes > offset ? From.FileBytes - offset : 0;
            block.Short = block.Got < std::min<uint64_t>(length, held);
        }
        if (block.Got < length) std::memset(bytes + block.Got, 0, length - block.Got);
        block.Bytes = bytes;
    }

    // Reads the next block into the slot and sizes the one after it by
    // the time this one took.
    void ReadNext(Slot& slot) {
        slot.Block = PlanBlock();
        auto started = std::chrono::steady_clock::now();
        ReadInto(slot.Block, slot.Bytes.get());
        uint64_t took = ElapsedMs(started);
        if (took >= Sizes.SlowMs && BlockSectors > 1) {
            BlockSectors /= 2;
        } else if (took < Sizes.QuickMs && BlockSectors < Sizes.MaxSectors) {
            BlockSectors = std::min(BlockSectors * 2, Sizes.MaxSectors);
        }
    }

    void RunReader() {
        std::unique_lock<std::mutex> lock(Lock);
        while (!Stopping && MoreToRead()) {
            Slot& slot = Slots[NextFill];
            auto free = [&] { return Stopping || slot.State == SlotState::Free; };
            if (!free()) {
                lock.unlock();
                SpinUntil(free, std::chrono::steady_clock::now() + Spin);
                lock.lock();
                Changed.wait(lock, free);
            }
            if (Stopping) break;
            lock.unlock();
            // The slot is the reader's alone until it is marked filled.
            ReadNext(slot);
            lock.lock();
            slot.State = SlotState::Filled;
            NextFill = (NextFill + 1) % RingSlots;
            Changed.notify_all();
        }
        AllRead = true;
        Changed.notify_all();
    }

    void GiveBack() {
        if (Held < 0) return;
        Slots[Held].State = SlotState::Free;
        Held = -1;
        Changed.notify_all();
    }

    ReadAheadWait Take(ReadAheadBlock& block) {
        Slot& slot = Slots[NextTake];
        slot.State = SlotState::Taken;
        Held = NextTake;
        NextTake = (NextTake + 1) % RingSlots;
        block = slot.Block;
        return ReadAheadWait::Ready;
    }

    ReadAheadWait Next(int timeoutMs, ReadAheadBlock& block) {
        std::unique_lock<std::mutex> lock(Lock);
        GiveBack();
        if (!Threaded) {
            if (!MoreToRead()) return ReadAheadWait::Done;
            ReadNext(Slots[NextTake]);
            return Take(block);
        }
        auto ready = [&] { return Slots[NextTake].State == SlotState::Filled || AllRead; };
        if (!ready()) {
            auto now = std::chrono::steady_clock::now();
            auto deadline = now + std::chrono::milliseconds(std::max(timeoutMs, 0));
            lock.unlock();
            SpinUntil(ready, std::min(deadline, now + Spin));
            lock.lock();
            if (!Changed.wait_until(lock, deadline, ready)) return ReadAheadWait::NotYet;
        }
        if (Slots[NextTake].State == SlotState::Filled) return Take(block);
        return ReadAheadWait::Done;
    }

    // Sets the range and the first block's size, and starts the reader.
    void Begin(uint64_t from, uint64_t to, ReadAheadDirection direction,
               const ReadAheadSizes& sizes) {
        Low = from;
        High = std::max(from, to);
        Direction = direction;
        Sizes = sizes;
        Sizes.MaxSectors = std::max(Sizes.MaxSectors, 1);
        BlockSectors = std::clamp(Sizes.FirstSectors, 1, Sizes.MaxSectors);
        Cursor = direction == ReadAheadDirection::Forward ? Low : High;
        const size_t bytes = static_cast<size_t>(Sizes.MaxSectors) * SectorBytes;
        for (Slot& slot : Slots)
            slot.Bytes.reset(new uint8_t[bytes]);
        StartReader();
    }

    void StartReader() {
        // On one processor a reader thread could only take turns with the
        // scan, at the cost of a switch for every block.
        if (!MayRunOnTwoProcessors()) return;
        Spin = SpinLimit;
        // The thread starts with every signal blocked.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            Reader = std::thread([this] { RunReader(); });
            Threaded = true;
        } catch (const std::system_error&) {
            Threaded = false;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    void StopReader() {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Stopping = true;
        }
        Changed.notify_all();
        if (Reader.joinable()) Reader.join();
    }
};

DosReadAhead::DosReadAhead() = default;

DosReadAhead::~DosReadAhead() {
    Stop();
}

bool DosReadAhead::StartFile(const DosFile& file, uint64_t fileBytes, uint64_t from, uint64_t to,
                             ReadAheadDirection direction, const ReadAheadSizes& sizes) {
    Stop();
    if (!DosFileIsOpen(file)) return false;
    int handle = fcntl(file.Handle, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) return false;
    Reading = std::make_unique<Ring>();
    Reading->From.Handle = handle;
    Reading->From.FileBytes = fileBytes;
    Reading->From.Faults = DosReadFaultOffsets(file);
    if (direction == ReadAheadDirection::Forward)
        (void)posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    Reading->Begin(from, to, direction, sizes);
    return true;
}

bool DosReadAhead::StartDrive(int drive, uint64_t from, uint64_t to, ReadAheadDirection direction,
                              const ReadAheadSizes& sizes) {
    Stop();
    DosDiskPlace place;
    if (!DosFindDiskPlace(drive, place)) return false;
    int handle = fcntl(place.File.Handle, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) return false;
    Reading = std::make_unique<Ring>();
    Reading->From.Handle = handle;
    Reading->From.Drive = true;
    Reading->From.Place = place;
    Reading->From.Faults = DosReadFaultOffsets(place.File);
    Reading->Begin(from, to, direction, sizes);
    return true;
}

ReadAheadWait DosReadAhead::Next(int timeoutMs, ReadAheadBlock& block) {
    block = ReadAheadBlock{};
    if (!Reading) return ReadAheadWait::Done;
    return Reading->Next(timeoutMs, block);
}

void DosReadAhead::Stop() {
    if (!Reading) return;
    Reading->StopReader();
    Reading.reset();
}
