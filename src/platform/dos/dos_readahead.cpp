// Read-ahead: reading threads that read blocks
// ahead of the scan that takes them. Each thread has buffers of its own
// and claims the next block of the range whenever one of them is free, so
// that a quicker thread reads more of the blocks; the blocks are given in
// the range's order whichever thread has read them, and a buffer is free
// again once the taker has gone past its block. Without an examining
// function one thread reads, three blocks ahead at most; with one, four
// threads read and examine (fewer on a machine with fewer than five
// processors), each block in a buffer of the thread that examines it.
// (Handing a block just read to another processor costs more than the
// overlap gains where the processors do not share their caches, and so
// does reading into a buffer that another processor wrote last: every
// buffer stays with one thread, in that processor's cache.)
//
// The threads read through a duplicate of the target's handle taken at the
// start (so that nothing the program opens or closes meanwhile can change
// what they read), with the injected faults of that file copied at the
// start, and never touch the file registry or the drive table. They run
// with every signal blocked: the program's handlers are for the main
// thread. Where no thread can be made, or the program may use only one
// processor, each block is read (and examined) when it is asked for.
#include "platform/dos/dos_readahead.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos/dos_fault_injection.h"
#include "platform/dos/dos_internal.h"

namespace {

constexpr uint64_t SectorBytes = 512;
// A plain reader has three buffers; each examining thread two.
constexpr int PlainBuffers = 3;
constexpr int BuffersPerExaminingThread = 2;
// Examining threads: four where the machine has five processors or more,
// one fewer than it has otherwise (the taker waits awake on its own).
constexpr int ExaminingThreads = 4;
constexpr int MostThreads = 8;
// Buffers start on a page: the kernel copies a cached file into a buffer
// that starts part way into a page several times slower (measured 0.13 s
// against 0.04 s for 1 GiB), and a buffer of this size would otherwise
// start just past the header of its own mapping.
constexpr size_t BufferAlignment = 4096;
// Each side waits this long for the other without sleeping: a block of a
// cached file takes microseconds to read or search, less than a sleep and
// a wake-up cost. On a slow device the wait goes on asleep.
constexpr auto SpinLimit = std::chrono::microseconds(200);

// What the readers read from, fixed at the start.
struct Source {
    int Handle = -1;    // our own duplicate
    bool Drive = false; // a drive's place: blocks must lie wholly on the disk
    DosDiskPlace Place; // for a drive (its File is not used)
    uint64_t FileBytes = 0;
    std::vector<uint64_t> Faults;
};

struct AlignedFree {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

// A block buffer of one thread. Busy from the claim of a block for it
// until the taker gives that block back. Busy and a ticket's Filled change
// under the ring's lock; they are atomic so that a side waiting without
// sleeping can look at them without the lock. Each stands on a cache line
// of its own, away from what the other threads write.
struct alignas(64) Buffer {
    std::unique_ptr<uint8_t, AlignedFree> Bytes;
    std::atomic<bool> Busy{false};
};

// Block k of the range is given from ticket k % tickets: there are as many
// tickets as buffers, and so the ticket of a block being claimed is always
// free (its last block has been given back).
struct alignas(64) Ticket {
    ReadAheadBlock Block;
    int BufferIndex = -1;
    std::atomic<bool> Filled{false};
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

// The processors the program may run on (1 when that cannot be told).
int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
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
    ReadAheadExaminer Examiner;
    int Threads = 1;
    int BuffersPerThread = PlainBuffers;

    std::mutex Lock;
    std::condition_variable Changed;
    // Under the lock: the next block's place and size. Cursor is, forward,
    // its first sector; backward, one past its last.
    uint64_t Cursor = 0;
    int BlockSectors = 0;
    // Thread t has the buffers from t x BuffersPerThread on.
    std::unique_ptr<Buffer[]> Buffers;
    std::unique_ptr<Ticket[]> Tickets;
    size_t TicketCount = 0;
    std::atomic<uint64_t> Claimed{0}; // blocks claimed so far
    uint64_t NextTake = 0;            // the taker's next block
    int HeldTicket = -1;              // the ticket of the block the taker holds
    std::atomic<bool> Stopping{false};
    std::atomic<bool> Exhausted{false}; // every block of the range is claimed
    std::vector<std::thread> Readers;
    std::chrono::microseconds Spin{0}; // how long each side waits awake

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

    // Reads a planned block into a buffer and examines it there; the time
    // the read took.
    uint64_t Fill(ReadAheadBlock& block, uint8_t* bytes) const {
        auto started = std::chrono::steady_clock::now();
        ReadInto(block, bytes);
        uint64_t took = ElapsedMs(started);
        block.Result = -1;
        if (Examiner.Examine && !block.Failed)
            block.Result = Examiner.Examine(Examiner.Context, block);
        return took;
    }

    // The blocks after a read that took this long: twice as large after a
    // quick one, half after a slow one. Under the lock.
    void AdaptBlockSize(uint64_t took) {
        if (took >= Sizes.SlowMs && BlockSectors > 1) {
            BlockSectors /= 2;
        } else if (took < Sizes.QuickMs && BlockSectors < Sizes.MaxSectors) {
            BlockSectors = std::min(BlockSectors * 2, Sizes.MaxSectors);
        }
    }

    // A free buffer of the thread, or -1.
    int FreeBufferOf(int thread) const {
        for (int i = 0; i < BuffersPerThread; ++i) {
            int index = thread * BuffersPerThread + i;
            if (!Buffers[static_cast<size_t>(index)].Busy) return index;
        }
        return -1;
    }

    // The next block claimed for a buffer (under the lock).
    ReadAheadBlock Claim(int bufferIndex, uint64_t& number) {
        number = Claimed;
        Claimed = number + 1;
        Buffers[static_cast<size_t>(bufferIndex)].Busy = true;
        return PlanBlock();
    }

    // Hands a filled block to its ticket (under the lock).
    void Deliver(uint64_t number, const ReadAheadBlock& block, int bufferIndex) {
        Ticket& ticket = Tickets[number % TicketCount];
        ticket.Block = block;
        ticket.BufferIndex = bufferIndex;
        ticket.Filled = true;
    }

    // One reading thread: whenever one of its buffers is free it claims the
    // next block, reads and examines it there and hands it on, to the end
    // of the range.
    void RunReader(int thread) {
        std::unique_lock<std::mutex> lock(Lock);
        while (!Stopping) {
            auto free = [&] { return Stopping || FreeBufferOf(thread) >= 0; };
            if (!free()) {
                lock.unlock();
                SpinUntil(free, std::chrono::steady_clock::now() + Spin);
                lock.lock();
                Changed.wait(lock, free);
            }
            if (Stopping) break;
            if (!MoreToRead()) {
                Exhausted = true;
                break;
            }
            const int index = FreeBufferOf(thread);
            uint64_t number = 0;
            ReadAheadBlock block = Claim(index, number);
            lock.unlock();
            // The buffer is this thread's alone until the block is handed on.
            uint64_t took = Fill(block, Buffers[static_cast<size_t>(index)].Bytes.get());
            lock.lock();
            AdaptBlockSize(took);
            Deliver(number, block, index);
            Changed.notify_all();
        }
        Changed.notify_all();
    }

    void GiveBack() {
        if (HeldTicket < 0) return;
        Ticket& ticket = Tickets[static_cast<size_t>(HeldTicket)];
        Buffers[static_cast<size_t>(ticket.BufferIndex)].Busy = false;
        ticket.Filled = false;
        HeldTicket = -1;
        Changed.notify_all();
    }

    ReadAheadWait Take(ReadAheadBlock& block) {
        HeldTicket = static_cast<int>(NextTake % TicketCount);
        ++NextTake;
        block = Tickets[static_cast<size_t>(HeldTicket)].Block;
        return ReadAheadWait::Ready;
    }

    // Every block of the range has been given.
    bool AllGiven() const { return Exhausted && NextTake == Claimed; }

    // Without reading threads the taker reads each block itself.
    ReadAheadWait ReadHere(ReadAheadBlock& block) {
        if (!MoreToRead()) return ReadAheadWait::Done;
        uint64_t number = 0;
        ReadAheadBlock claimed = Claim(0, number);
        AdaptBlockSize(Fill(claimed, Buffers[0].Bytes.get()));
        Deliver(number, claimed, 0);
        return Take(block);
    }

    ReadAheadWait Next(int timeoutMs, ReadAheadBlock& block) {
        std::unique_lock<std::mutex> lock(Lock);
        GiveBack();
        if (Readers.empty()) return ReadHere(block);
        Ticket& ticket = Tickets[NextTake % TicketCount];
        auto ready = [&] { return ticket.Filled || AllGiven(); };
        if (!ready()) {
            auto now = std::chrono::steady_clock::now();
            auto deadline = now + std::chrono::milliseconds(std::max(timeoutMs, 0));
            lock.unlock();
            SpinUntil(ready, std::min(deadline, now + Spin));
            lock.lock();
            if (!Changed.wait_until(lock, deadline, ready)) return ReadAheadWait::NotYet;
        }
        if (ticket.Filled) return Take(block);
        return ReadAheadWait::Done;
    }

    // Sets the range, the first block's size and the buffers, and starts
    // the readers.
    void Begin(uint64_t from, uint64_t to, ReadAheadDirection direction,
               const ReadAheadSizes& sizes, const ReadAheadExaminer& examiner) {
        Low = from;
        High = std::max(from, to);
        Direction = direction;
        Sizes = sizes;
        Sizes.MaxSectors = std::max(Sizes.MaxSectors, 1);
        BlockSectors = std::clamp(Sizes.FirstSectors, 1, Sizes.MaxSectors);
        Cursor = direction == ReadAheadDirection::Forward ? Low : High;
        Examiner = examiner;
        if (Examiner.Examine) {
            Threads = Examiner.Threads > 0
                          ? std::min(Examiner.Threads, MostThreads)
                          : std::clamp(UsableProcessors() - 1, 1, ExaminingThreads);
            BuffersPerThread = BuffersPerExaminingThread;
        }
        const size_t buffers = static_cast<size_t>(Threads * BuffersPerThread);
        const size_t bytes =
            (static_cast<size_t>(Sizes.MaxSectors) * SectorBytes + BufferAlignment - 1) /
            BufferAlignment * BufferAlignment;
        Buffers.reset(new Buffer[buffers]);
        for (size_t i = 0; i < buffers; ++i) {
            Buffers[i].Bytes.reset(
                static_cast<uint8_t*>(std::aligned_alloc(BufferAlignment, bytes)));
            if (!Buffers[i].Bytes) throw std::bad_alloc();
        }
        TicketCount = buffers;
        Tickets.reset(new Ticket[buffers]);
        StartReaders();
    }

    void StartReaders() {
        // On one processor a reading thread could only take turns with the
        // scan, at the cost of a switch for every block.
        if (UsableProcessors() < 2) return;
        Spin = SpinLimit;
        // The threads start with every signal blocked.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        for (int thread = 0; thread < Threads; ++thread) {
            try {
                Readers.emplace_back([this, thread] { RunReader(thread); });
            } catch (const std::system_error&) {
                break; // fewer threads read, or none: then the taker does
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    void StopReaders() {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Stopping = true;
        }
        Changed.notify_all();
        for (std::thread& reader : Readers)
            reader.join();
        Readers.clear();
    }
};

DosReadAhead::DosReadAhead() = default;

DosReadAhead::~DosReadAhead() {
    Stop();
}

bool DosReadAhead::StartFile(const DosFile& file, uint64_t fileBytes, uint64_t from, uint64_t to,
                             ReadAheadDirection direction, const ReadAheadSizes& sizes,
                             const ReadAheadExaminer& examiner) {
    Stop();
    if (!DosFileIsOpen(file)) return false;
    int handle = fcntl(file.Handle, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) return false;
    Reading = std::make_unique<Ring>();
    Reading->From.Handle = handle;
    Reading->From.FileBytes = fileBytes;
    Reading->From.Faults = DosReadFaultOffsets(file);
    // A larger read-ahead window of the system's for a forward scan (the
    // duplicate shares the target's open file); an error (a file system
    // without the hint) changes nothing.
    if (direction == ReadAheadDirection::Forward)
        (void)posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    Reading->Begin(from, to, direction, sizes, examiner);
    return true;
}

bool DosReadAhead::StartDrive(int drive, uint64_t from, uint64_t to, ReadAheadDirection direction,
                              const ReadAheadSizes& sizes, const ReadAheadExaminer& examiner) {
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
    Reading->Begin(from, to, direction, sizes, examiner);
    return true;
}

ReadAheadWait DosReadAhead::Next(int timeoutMs, ReadAheadBlock& block) {
    block = ReadAheadBlock{};
    if (!Reading) return ReadAheadWait::Done;
    return Reading->Next(timeoutMs, block);
}

void DosReadAhead::Stop() {
    if (!Reading) return;
    Reading->StopReaders();
    Reading.reset();
}
