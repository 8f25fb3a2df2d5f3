// Read-ahead: reading threads that read blocks ahead of the scan that
// takes them, or the taker's own thread where that is quicker.
//
// Each reading thread has buffers of its own and claims the next block of
// the range whenever one of them is free, so that a quicker thread reads
// more of the blocks; the blocks are given in the range's order whichever
// thread has read them. A block that its examining function found nothing
// in gives its buffer back at once and is handed on as a quiet run of
// sectors: the taker, which waits asleep with a deadline of its own, is
// woken only for a block it must look at (a match, a failure, a file that
// came up short) or the end of the range. Every buffer stays with one
// thread, in that processor's cache. (Handing a block just read to another
// processor costs more than the overlap gains where the processors do not
// share their caches, and so does reading into a buffer that another
// processor wrote last.)
//
// How many threads read: two to begin with (one on a machine where the
// program may use one processor), twice as many while that gives 10% more
// throughput, up to the processors the program may use and at most 16,
// and up to four whatever the processors where each read mostly waits
// for slow storage. With one
// processor a reading thread could only take turns with the scan, at a
// switch for each block: the taker's thread reads and examines each block
// itself while the bytes are cached (examining them where the system
// caches them, without a copy), and leaves the rest to a reading thread as
// soon as a block would have to wait for the storage.
//
// The threads read through a duplicate of the target's handle taken at the
// start (so that nothing the program opens or closes meanwhile can change
// what they read), with the injected faults of that file copied at the
// start, and never touch the file registry or the drive table. They own
// what they touch (the ring, its buffers and the handle, shared with the
// taker): stopping does not wait for a read that is still in the kernel,
// whose thread ends by itself and drops what it read. They run with every
// signal blocked: the program's handlers are for the main thread.
#include "platform/dos/dos_readahead.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include "platform/dos/dos_images.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_mapped_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t SectorBytes = 512;
// A plain reader has three buffers; each examining thread two, the second
// used only while the taker holds a block of the first.
constexpr int PlainBuffers = 3;
constexpr int BuffersPerExaminingThread = 2;
constexpr int FirstReaders = 2;
constexpr int MostReaders = 16;
constexpr int SlowStorageReaders = 4;
// A read that takes this long on average mostly waits for the storage.
constexpr auto SlowRead = std::chrono::milliseconds(2);
// More readers are kept when they give this much more throughput; fewer
// again when they gave less than the second figure.
constexpr double ReadersPay = 1.10;
constexpr double ReadersCost = 0.90;
// A measured period: this many blocks for each reader.
constexpr uint64_t PeriodBlocksPerReader = 4;
// Larger blocks are kept while they read at least this share of the
// throughput of the size before; a smaller size is taken again when it
// read this many times more.
constexpr double LargerKeeps = 0.9;
constexpr double SmallerWins = 1.5;
// Buffers start on a page: the kernel copies a cached file into a buffer
// that starts part way into a page several times slower (measured 0.13 s
// against 0.04 s for 1 GiB), and a buffer of this size would otherwise
// start just past the header of its own mapping.
constexpr size_t BufferAlignment = 4096;
// The mapped window of the taker's own reading: a large one, whose pieces
// are given back as the scan leaves them (fewer mappings made and undone
// than with windows of a piece each: measured 4% quicker).
constexpr size_t WindowBytes = 64u << 20;
// How far the readers may go past the block that the taker is to be given
// next: blocks for each reader. A reader that the system has stopped for a
// while (a busy machine) holds the others back only once they are that far
// ahead; a block read without a match holds no buffer meanwhile.
constexpr int TicketsPerReader = 32;
// A quiet run is given before it grows past this.
constexpr int MostQuietSectors = 1 << 30;

// What the readers read from, fixed at the start.
struct Source {
    int Handle = -1;    // our own duplicate
    bool Drive = false; // a drive's place: blocks must lie wholly on the disk
    DosDiskPlace Place; // for a drive (its File is not used)
    uint64_t FileBytes = 0;
    // The bytes the handle's file or device holds (a drive's image), as
    // far as it may be mapped; 0: not mappable.
    uint64_t MappableBytes = 0;
    DosReadInjection Injection;
    // A container's disk, read in place of the handle's bytes (never
    // mapped: the handle holds the container's own bytes).
    std::shared_ptr<const DosImageDisk> Image;

    int ReadAt(uint64_t offset, void* bytes, size_t count, size_t& got) const {
        if (Image) return DosReadImageAt(*Image, offset, bytes, count, got);
        return DosReadHandleAt(Handle, offset, bytes, count, got);
    }
};

struct AlignedFree {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

// A block buffer of one thread, busy from the claim of a block for it
// until the block is quiet or the taker gives it back. Its pages take
// memory only once they are written: the second buffer of a thread only
// when the taker holds a block of the first.
struct Buffer {
    std::unique_ptr<uint8_t, AlignedFree> Bytes;
    std::unique_ptr<uint8_t[]> Unreadable; // a mark for each sector
    bool Busy = false;
};

enum class TicketState : uint8_t { Free, Reading, Quiet, Ready };

// Block k of the range is given from ticket k % tickets.
struct Ticket {
    ReadAheadBlock Block;
    int BufferIndex = -1;
    TicketState State = TicketState::Free;
};

// The processors the program may run on (1 when that cannot be told).
int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

// A read that takes only what is cached: the count read, or -1 (errno
// EAGAIN when it would have waited for the storage).
ssize_t ReadCachedAt(int handle, uint64_t offset, uint8_t* bytes, size_t count) {
    if (offset > static_cast<uint64_t>(INT64_MAX) - count) return 0;
    iovec piece{bytes, count};
    for (;;) {
        ssize_t n = preadv2(handle, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// The size of what an open handle holds, when it is a regular file or a
// block device that may be mapped; 0 otherwise.
uint64_t MappableSize(int handle) {
    struct stat st {};
    if (fstat(handle, &st) != 0) return 0;
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return 0;
    off_t end = lseek(handle, 0, SEEK_END);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// The bytes of a block to examine where it is mapped.
struct MappedExamination {
    const ReadAheadExaminer* Examiner;
    ReadAheadBlock View;
    int64_t Result = -1;
    uint8_t* CopyInto = nullptr; // where a block with a match is copied
};

void ExamineMapped(void* context) {
    auto* m = static_cast<MappedExamination*>(context);
    m->Result = m->Examiner->Examine(m->Examiner->Context, m->View);
    if (m->Result >= 0 && m->CopyInto)
        std::memcpy(m->CopyInto, m->View.Bytes, static_cast<size_t>(m->View.Sectors) * SectorBytes);
}

} // namespace

struct DosReadAhead::Ring {
    Source From;
    uint64_t Low = 0, High = 0; // the range [Low, High)
    ReadAheadDirection Direction = ReadAheadDirection::Forward;
    ReadAheadSizes Sizes;
    ReadAheadExaminer Examiner;
    int BuffersPerThread = PlainBuffers;
    size_t BufferBytes = 0;

    std::mutex Lock;
    // Readers wait on ReadersWake for a free buffer or ticket, and those
    // beyond the Active ones on ParkedWake for more readers to be wanted.
    std::condition_variable ReadersWake, ParkedWake, TakerWake, StopWake;
    // Everything below changes under the lock.
    // The next block's place: forward its first sector; backward one past
    // its last.
    uint64_t Cursor = 0;
    // The block sizes: size class k is FirstSectors << k sectors, at most
    // MaxSectors; the throughput (bytes a second) each gave.
    int SizeClass = 0;
    int LargestClass = 0;
    double Rates[24] = {};
    // Thread t has the buffers from t x BuffersPerThread on.
    std::vector<Buffer> Buffers;
    std::vector<Ticket> Tickets;
    uint64_t Claimed = 0;  // blocks claimed so far
    uint64_t Frontier = 0; // the next block the taker is given
    int HeldTicket = -1;   // the ticket of the block the taker holds
    // The quiet sectors retired since the taker was last given some.
    uint64_t QuietLow = 0, QuietHigh = 0;
    std::atomic<bool> Stopping{false};
    bool Exhausted = false; // every block of the range is claimed
    int Examining = 0;      // threads running the examining function
    bool TakerWaiting = false;
    int ReadersWaiting = 0;

    // The readers: Active of them may claim blocks, Started have been made,
    // up to Cap (FixedReaders: as the examiner asks, never more or fewer).
    bool InPlace = false;    // the taker reads the blocks itself
    bool ReadsCached = true; // the system can read only what it has cached
    bool FixedReaders = false;
    bool Ramping = false; // more readers are tried while they pay
    int ProcessorCap = 1; // the readers the processors allow
    int Cap = 1;
    int Active = 0;
    int Started = 0;
    // The measure of the readers' throughput.
    Clock::time_point PeriodStart;
    uint64_t PeriodBytes = 0, PeriodBlocks = 0;
    int PeriodClass = 0;
    int MixedPeriods = 0;
    double LastRate = 0;
    int LastActive = 0;
    Clock::duration ReadTime{0};
    uint64_t Reads = 0;
    bool Slow = false;

    // The taker's own: the window of its reading in place, and whether its
    // bytes from the first block looked at were all cached then.
    DosMappedWindow Window;
    const uint8_t* ResidentWindow = nullptr;
    uint64_t ResidentPiece = 0;
    bool PieceResident = false;
    ReadAheadStats Stats;

    ~Ring() {
        DosUnmapWindow(Window);
        if (From.Handle >= 0) close(From.Handle);
    }

    size_t TicketCount() const { return Tickets.size(); }

    int SectorsOf(int sizeClass) const {
        int64_t sectors = static_cast<int64_t>(Sizes.FirstSectors) << sizeClass;
        return static_cast<int>(std::min<int64_t>(sectors, Sizes.MaxSectors));
    }

    bool MoreToRead() const {
        return Direction == ReadAheadDirection::Forward ? Cursor < High : Cursor > Low;
    }

    bool FrontierReady() const {
        return Frontier < Claimed && Tickets[Frontier % TicketCount()].State == TicketState::Ready;
    }

    // Every block of the range has been read and handed on.
    bool AllRead() const { return Exhausted && Frontier == Claimed; }

    bool QuietWaiting() const { return QuietHigh > QuietLow; }

    // The next block's sectors, and the cursor moved past them. The taker's
    // own blocks of the largest size lie on multiples of it, so that they
    // fall inside the windows, which lie on multiples of theirs.
    ReadAheadBlock PlanBlock() {
        ReadAheadBlock block;
        auto size = static_cast<uint64_t>(SectorsOf(SizeClass));
        const bool aligned = InPlace && SizeClass == LargestClass;
        if (Direction == ReadAheadDirection::Forward) {
            if (aligned) size -= Cursor % size;
            block.FirstSector = Cursor;
            block.Sectors = static_cast<int>(std::min(size, High - Cursor));
            Cursor += static_cast<uint64_t>(block.Sectors);
        } else {
            if (aligned && Cursor % size != 0) size = Cursor % size;
            block.Sectors = static_cast<int>(std::min(size, Cursor - Low));
            Cursor -= static_cast<uint64_t>(block.Sectors);
            block.FirstSector = Cursor;
        }
        Stats.LargestBlock = std::max(Stats.LargestBlock, block.Sectors);
        return block;
    }

    // The buffers of a thread; false when the system has no memory for
    // them.
    bool MakeBuffers(int thread) {
        for (int i = 0; i < BuffersPerThread; ++i) {
            Buffer& buffer = Buffers[static_cast<size_t>(thread * BuffersPerThread + i)];
            if (buffer.Bytes && buffer.Unreadable) continue;
            buffer.Bytes.reset(
                static_cast<uint8_t*>(std::aligned_alloc(BufferAlignment, BufferBytes)));
            buffer.Unreadable.reset(new (std::nothrow)
                                        uint8_t[static_cast<size_t>(Sizes.MaxSectors)]);
            if (!buffer.Bytes || !buffer.Unreadable) {
                buffer.Bytes.reset();
                buffer.Unreadable.reset();
                return false;
            }
        }
        return true;
    }

    // A free buffer of the thread, or -1 (a buffer the system gave no
    // memory for is never free).
    int FreeBufferOf(int thread) const {
        for (int i = 0; i < BuffersPerThread; ++i) {
            int index = thread * BuffersPerThread + i;
            const Buffer& buffer = Buffers[static_cast<size_t>(index)];
            if (!buffer.Busy && buffer.Bytes && buffer.Unreadable) return index;
        }
        return -1;
    }

    bool MayClaim() const { return Tickets[Claimed % TicketCount()].State == TicketState::Free; }

    // The next block claimed for a buffer.
    ReadAheadBlock Claim(int bufferIndex, uint64_t& number) {
        number = Claimed++;
        Buffers[static_cast<size_t>(bufferIndex)].Busy = true;
        Tickets[number % TicketCount()].State = TicketState::Reading;
        return PlanBlock();
    }

    // Takes back the last claim (the taker's, which no reader follows).
    void Unclaim(const ReadAheadBlock& block, int bufferIndex) {
        --Claimed;
        Buffers[static_cast<size_t>(bufferIndex)].Busy = false;
        Tickets[Claimed % TicketCount()].State = TicketState::Free;
        if (Direction == ReadAheadDirection::Forward) {
            Cursor -= static_cast<uint64_t>(block.Sectors);
        } else {
            Cursor += static_cast<uint64_t>(block.Sectors);
        }
    }

    // The byte offset of count sectors from first, when they can be read
    // whole (a drive's sectors must lie on its disk).
    bool OffsetOf(uint64_t first, uint64_t count, uint64_t& offset) const {
        if (From.Drive) return DosDiskBlockOffset(From.Place, first, count, offset);
        if (first > UINT64_MAX / SectorBytes) return false;
        offset = first * SectorBytes;
        return true;
    }

    // The bytes of a file in a block from offset when the reading began.
    uint64_t HeldFrom(uint64_t offset) const {
        return From.FileBytes > offset ? From.FileBytes - offset : 0;
    }

    // Reads a block whole: false when it fails.
    bool ReadWhole(ReadAheadBlock& block, uint8_t* bytes) const {
        const size_t length = static_cast<size_t>(block.Sectors) * SectorBytes;
        uint64_t offset = 0;
        block.Got = 0;
        if (!OffsetOf(block.FirstSector, static_cast<uint64_t>(block.Sectors), offset))
            return false;
        if (DosInjectedReadFails(From.Injection, offset, length)) return false;
        size_t got = 0;
        if (From.ReadAt(offset, bytes, length, got) != DosOk) return false;
        // A disk's block is read whole or not at all, as its absolute reads
        // do.
        if (From.Drive && got != length) return false;
        block.Got = got;
        if (!From.Drive) block.Short = got < std::min<uint64_t>(length, HeldFrom(offset));
        if (got < length) std::memset(bytes + got, 0, length - got);
        return true;
    }

    // Reads the sectors of a block that could not be read whole one by
    // one, marking those that cannot be read (their bytes zeros).
    void ReadSingly(ReadAheadBlock& block, uint8_t* bytes, uint8_t* unreadable) const {
        for (int k = 0; k < block.Sectors; ++k) {
            uint8_t* sector = bytes + static_cast<size_t>(k) * SectorBytes;
            std::memset(sector, 0, SectorBytes);
            unreadable[k] = 1;
            if (Stopping) continue; // nobody takes the block
            uint64_t offset = 0;
            if (!OffsetOf(block.FirstSector + static_cast<uint64_t>(k), 1, offset)) continue;
            if (DosInjectedReadFails(From.Injection, offset, SectorBytes)) continue;
            size_t got = 0;
            if (From.ReadAt(offset, sector, SectorBytes, got) != DosOk) {
                std::memset(sector, 0, SectorBytes);
                continue;
            }
            if (From.Drive && got != SectorBytes) {
                std::memset(sector, 0, SectorBytes);
                continue;
            }
            unreadable[k] = 0;
        }
        block.Got = 0;
        block.Unreadable = unreadable;
    }

    // Reads a planned block into a buffer (sector by sector when it cannot
    // be read whole).
    void Read(ReadAheadBlock& block, uint8_t* bytes, uint8_t* unreadable) const {
        block.Bytes = bytes;
        block.Failed = !ReadWhole(block, bytes);
        if (block.Failed) ReadSingly(block, bytes, unreadable);
    }

    // Whether the bytes of a block inside the window are cached. The
    // bytes of the window's piece that holds the block are looked at all at
    // once the first time, and the block's alone where some of them were
    // not cached.
    bool Resident(uint64_t offset, size_t length) {
        const uint64_t piece = offset / DosWindowPieceBytes * DosWindowPieceBytes;
        if (ResidentPiece != piece || ResidentWindow != Window.Base) {
            ResidentWindow = Window.Base;
            ResidentPiece = piece;
            const uint64_t end =
                std::min<uint64_t>(piece + DosWindowPieceBytes, From.MappableBytes);
            PieceResident = end > piece && DosWindowResident(Window, piece, end - piece);
        }
        return PieceResident || DosWindowResident(Window, offset, length);
    }

    // Reads a block, and examines it, without waiting for the storage:
    // examined where it is cached when it can be mapped, else copied by a
    // read that takes only cached bytes. False when some of it is not
    // cached (or the file has changed): nothing is read then.
    bool ReadInPlace(ReadAheadBlock& block, uint8_t* bytes) {
        const size_t length = static_cast<size_t>(block.Sectors) * SectorBytes;
        uint64_t offset = 0;
        if (!OffsetOf(block.FirstSector, static_cast<uint64_t>(block.Sectors), offset))
            return false;
        block.Bytes = bytes;
        // Mapped only where the block lies wholly inside what the file held
        // at the start: a file's partial last sector and a block past the
        // end of a drive's image are read.
        const bool mappable = Examiner.Examine && From.MappableBytes >= offset + length &&
                              (From.Drive || From.FileBytes >= offset + length);
        if (mappable && !DosMapWindow(Window, From.Handle, offset, length, WindowBytes)) {
            From.MappableBytes = 0; // the handle cannot be mapped: reads only
        } else if (mappable) {
            DosWindowTouching(Window, offset, length);
            if (Resident(offset, length)) {
                MappedExamination m{&Examiner, block, -1, bytes};
                m.View.Bytes = DosWindowBytes(Window, offset);
                m.View.Got = length;
                if (DosGuardedRun(Window, ExamineMapped, &m)) {
                    block.Got = length;
                    block.Result = m.Result;
                    ++Stats.Mapped;
                    return true;
                }
                // Cut short under the scan: a reader finds the new end.
                DosUnmapWindow(Window);
                return false;
            }
        }
        if (!ReadsCached) return false;
        ssize_t n = ReadCachedAt(From.Handle, offset, bytes, length);
        if (n < 0) {
            if (errno != EAGAIN) ReadsCached = false; // the system cannot tell: threads read
            return false;
        }
        const size_t expected =
            From.Drive ? length : static_cast<size_t>(std::min<uint64_t>(length, HeldFrom(offset)));
        if (static_cast<size_t>(n) < expected) return false;
        block.Got = static_cast<size_t>(n);
        if (block.Got < length) std::memset(bytes + block.Got, 0, length - block.Got);
        if (Examiner.Examine) block.Result = Examiner.Examine(Examiner.Context, block);
        return true;
    }

    // What a read of a whole block taught: the next block's size, whether
    // the storage is slow, and the readers' throughput.
    void Learn(const ReadAheadBlock& block, Clock::duration took) {
        if (block.Failed) {
            SizeClass = std::max(SizeClass - 1, 0);
            return;
        }
        ReadTime += took;
        ++Reads;
        if (!Slow && Reads >= 4 && ReadTime / Reads >= SlowRead) {
            // Readers that mostly wait cost no processor: more of them keep
            // more requests in flight.
            Slow = true;
            if (!FixedReaders && Examiner.Examine && Cap < SlowStorageReaders) {
                Cap = SlowStorageReaders;
                Ramping = true;
                LastRate = 0;
            }
        }
        // The throughput of the block's size, when it had the size planned.
        if (block.Sectors == SectorsOf(SizeClass)) {
            const double seconds = std::max(std::chrono::duration<double>(took).count(), 1e-7);
            const double rate = static_cast<double>(block.Sectors) * SectorBytes / seconds;
            double& known = Rates[SizeClass];
            known = known == 0 ? rate : 0.7 * known + 0.3 * rate;
            const double larger = SizeClass < LargestClass ? Rates[SizeClass + 1] : 0;
            const double smaller = SizeClass > 0 ? Rates[SizeClass - 1] : 0;
            if (SizeClass < LargestClass && (larger == 0 || larger >= LargerKeeps * known)) {
                ++SizeClass;
            } else if (smaller > SmallerWins * known) {
                --SizeClass;
            }
        }
        MeasureReaders(static_cast<uint64_t>(block.Sectors) * SectorBytes);
    }

    // Doubles the readers while that pays, and goes back when it cost.
    void MeasureReaders(uint64_t bytes) {
        if (!Ramping) return;
        PeriodBytes += bytes;
        if (++PeriodBlocks < PeriodBlocksPerReader * static_cast<uint64_t>(Active)) return;
        const Clock::time_point now = Clock::now();
        const double seconds =
            std::max(std::chrono::duration<double>(now - PeriodStart).count(), 1e-7);
        const double rate = static_cast<double>(PeriodBytes) / seconds;
        const bool mixed = PeriodClass != SizeClass;
        PeriodStart = now;
        PeriodBytes = PeriodBlocks = 0;
        PeriodClass = SizeClass;
        // A period in which the blocks grew measures the sizes too.
        if (mixed && ++MixedPeriods < 4) return;
        MixedPeriods = 0;
        if (LastRate > 0 && rate < ReadersPay * LastRate) {
            // Slow storage that more requests at once make slower (the
            // seeks of a disk) goes back; from the cache more readers never
            // read slower but for noise.
            if (Slow && rate < ReadersCost * LastRate) Active = LastActive;
            Ramping = false;
            return;
        }
        if (Active >= Cap) {
            Ramping = false;
            return;
        }
        LastRate = rate;
        LastActive = Active;
        Active = std::min(Active * 2, Cap);
        StartReaders();
    }

    // Hands a block read (and examined) to its ticket.
    void Deliver(uint64_t number, ReadAheadBlock& block, int bufferIndex) {
        Ticket& ticket = Tickets[number % TicketCount()];
        const bool quiet = Examiner.Examine && !block.Failed && !block.Short && block.Result < 0;
        if (quiet) {
            block.Bytes = nullptr;
            block.Quiet = true;
            Buffers[static_cast<size_t>(bufferIndex)].Busy = false;
        }
        ticket.Block = block;
        ticket.BufferIndex = bufferIndex;
        ticket.State = quiet ? TicketState::Quiet : TicketState::Ready;
        Retire();
    }

    // Adds the quiet blocks at the frontier to the quiet run; wakes whom
    // that concerns.
    void Retire() {
        bool freed = false;
        while (Frontier < Claimed &&
               QuietHigh - QuietLow < static_cast<uint64_t>(MostQuietSectors)) {
            Ticket& ticket = Tickets[Frontier % TicketCount()];
            if (ticket.State != TicketState::Quiet) break;
            const uint64_t first = ticket.Block.FirstSector;
            const uint64_t end = first + static_cast<uint64_t>(ticket.Block.Sectors);
            if (!QuietWaiting()) {
                QuietLow = first;
                QuietHigh = end;
            } else if (Direction == ReadAheadDirection::Forward) {
                QuietHigh = end;
            } else {
                QuietLow = first;
            }
            ticket.State = TicketState::Free;
            ++Frontier;
            freed = true;
        }
        if (freed && ReadersWaiting > 0) ReadersWake.notify_all();
        if (TakerWaiting && (FrontierReady() || AllRead())) TakerWake.notify_one();
    }

    // One reading thread: whenever one of its buffers is free it claims the
    // next block, reads and examines it there and hands it on, to the end
    // of the range.
    void RunReader(int thread) {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            if (Stopping) return;
            if (thread >= Active) {
                ParkedWake.wait(lock);
                continue;
            }
            if (!MoreToRead()) {
                Exhausted = true;
                if (TakerWaiting && AllRead()) TakerWake.notify_one();
                return;
            }
            const int index = FreeBufferOf(thread);
            if (index < 0 || !MayClaim()) {
                ++ReadersWaiting;
                ReadersWake.wait(lock);
                --ReadersWaiting;
                continue;
            }
            uint64_t number = 0;
            ReadAheadBlock block = Claim(index, number);
            Buffer& buffer = Buffers[static_cast<size_t>(index)];
            lock.unlock();
            // The buffer is this thread's alone until the block is handed on.
            const Clock::time_point started = Clock::now();
            Read(block, buffer.Bytes.get(), buffer.Unreadable.get());
            const Clock::duration took = Clock::now() - started;
            lock.lock();
            if (Stopping) return; // nobody takes it
            if (Examiner.Examine && !block.Failed) {
                ++Examining;
                lock.unlock();
                block.Result = Examiner.Examine(Examiner.Context, block);
                lock.lock();
                --Examining;
                if (Stopping) {
                    if (Examining == 0) StopWake.notify_all();
                    return;
                }
            }
            Learn(block, took);
            Deliver(number, block, index);
        }
    }

    // Makes the threads up to Active; fewer when the system gives no more.
    void StartReaders() {
        if (Started >= Active) {
            ParkedWake.notify_all(); // the parked ones may go on
            return;
        }
        // The threads start with every signal blocked.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        const int most = static_cast<int>(Buffers.size()) / BuffersPerThread;
        Active = std::min(Active, most);
        for (; Started < Active; ++Started) {
            if (!MakeBuffers(Started)) break;
            try {
                std::thread(&Ring::RunReader, Self.lock(), Started).detach();
            } catch (const std::system_error&) {
                break;
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        Active = Started;
        Stats.Readers = std::max(Stats.Readers, Started);
        ParkedWake.notify_all();
    }

    // From the taker's own reading to reading threads: the storage keeps
    // bytes waiting.
    void LeaveToReaders() {
        InPlace = false;
        Active = std::max(Active, 1);
        PeriodStart = Clock::now();
        StartReaders();
    }

    // The taker's own reading: blocks read and examined in place until one
    // must be looked at, the range ends, the time is up (after one block at
    // least), or a block would wait for the storage.
    void ReadHereInPlace(Clock::time_point deadline) {
        while (InPlace && !FrontierReady() && MoreToRead() && MayClaim()) {
            const int index = FreeBufferOf(0);
            if (index < 0) return;
            uint64_t number = 0;
            ReadAheadBlock block = Claim(index, number);
            if (!ReadInPlace(block, Buffers[static_cast<size_t>(index)].Bytes.get())) {
                Unclaim(block, index);
                LeaveToReaders();
                return;
            }
            ++Stats.InPlace;
            // Cached bytes come as quickly in large blocks.
            SizeClass = LargestClass;
            Deliver(number, block, index);
            if (Clock::now() >= deadline) break;
        }
        if (InPlace && !MoreToRead()) Exhausted = true;
    }

    // Without reading threads (none could be made) the taker reads each
    // block itself, waiting for it.
    void ReadHereWaiting() {
        if (!MoreToRead()) {
            Exhausted = true;
            return;
        }
        if (!MakeBuffers(0)) throw std::bad_alloc();
        const int index = FreeBufferOf(0);
        if (index < 0 || !MayClaim()) return;
        uint64_t number = 0;
        ReadAheadBlock block = Claim(index, number);
        Buffer& buffer = Buffers[static_cast<size_t>(index)];
        Read(block, buffer.Bytes.get(), buffer.Unreadable.get());
        if (Examiner.Examine && !block.Failed)
            block.Result = Examiner.Examine(Examiner.Context, block);
        ++Stats.InPlace;
        Deliver(number, block, index);
    }

    void GiveBack() {
        if (HeldTicket < 0) return;
        Ticket& ticket = Tickets[static_cast<size_t>(HeldTicket)];
        Buffers[static_cast<size_t>(ticket.BufferIndex)].Busy = false;
        ticket.State = TicketState::Free;
        HeldTicket = -1;
        if (ReadersWaiting > 0) ReadersWake.notify_all();
    }

    void TakeQuiet(ReadAheadBlock& block) {
        block = ReadAheadBlock{};
        block.FirstSector = QuietLow;
        block.Sectors = static_cast<int>(QuietHigh - QuietLow);
        block.Quiet = true;
        QuietLow = QuietHigh = 0;
    }

    void Take(ReadAheadBlock& block) {
        HeldTicket = static_cast<int>(Frontier % TicketCount());
        ++Frontier;
        block = Tickets[static_cast<size_t>(HeldTicket)].Block;
    }

    ReadAheadWait Next(int timeoutMs, ReadAheadBlock& block) {
        std::unique_lock<std::mutex> lock(Lock);
        GiveBack();
        Retire();
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            if (InPlace) {
                ReadHereInPlace(deadline);
            } else if (Started == 0 && !FrontierReady()) {
                ReadHereWaiting();
            }
            const bool ready = FrontierReady();
            const bool all = AllRead();
            if (ready || all || Clock::now() >= deadline) {
                // The quiet sectors come before the block after them.
                if (QuietWaiting()) {
                    TakeQuiet(block);
                    return ReadAheadWait::Ready;
                }
                if (ready) {
                    Take(block);
                    return ReadAheadWait::Ready;
                }
                return all ? ReadAheadWait::Done : ReadAheadWait::NotYet;
            }
            if (InPlace || Started == 0) continue;
            TakerWaiting = true;
            TakerWake.wait_until(lock, deadline);
            TakerWaiting = false;
        }
    }

    // Stops claiming, and waits only for the examinations under way.
    void Halt() {
        std::unique_lock<std::mutex> lock(Lock);
        Stopping = true;
        ReadersWake.notify_all();
        ParkedWake.notify_all();
        StopWake.wait(lock, [&] { return Examining == 0; });
    }

    // Sets the range, the first block's size and the buffers, and starts
    // the reading.
    void Begin(uint64_t from, uint64_t to, ReadAheadDirection direction,
               const ReadAheadSizes& sizes, const ReadAheadExaminer& examiner) {
        Low = from;
        High = std::max(from, to);
        Direction = direction;
        Sizes = sizes;
        Sizes.MaxSectors = std::max(Sizes.MaxSectors, 1);
        Sizes.FirstSectors = std::clamp(Sizes.FirstSectors, 1, Sizes.MaxSectors);
        while (SectorsOf(LargestClass) < Sizes.MaxSectors)
            ++LargestClass;
        Cursor = direction == ReadAheadDirection::Forward ? Low : High;
        Examiner = examiner;
        const int processors = UsableProcessors();
        int most = 1;
        if (Examiner.Examine && Examiner.Threads > 0) {
            FixedReaders = true;
            Cap = Active = std::min(Examiner.Threads, 2 * MostReaders);
            most = Cap;
        } else if (Examiner.Examine) {
            ProcessorCap = processors >= 2 ? std::min(processors, MostReaders) : 1;
            Cap = ProcessorCap;
            Active = std::min(FirstReaders, Cap);
            Ramping = true;
            most = std::max(Cap, SlowStorageReaders);
        } else {
            FixedReaders = true;
            Cap = Active = 1;
        }
        if (Examiner.Examine) BuffersPerThread = BuffersPerExaminingThread;
        BufferBytes = (static_cast<size_t>(Sizes.MaxSectors) * SectorBytes + BufferAlignment - 1) /
                      BufferAlignment * BufferAlignment;
        Buffers = std::vector<Buffer>(static_cast<size_t>(most * BuffersPerThread));
        Tickets = std::vector<Ticket>(static_cast<size_t>(TicketsPerReader * most));
        PeriodStart = Clock::now();
        PeriodClass = SizeClass;
        // One processor: the taker reads while the bytes are cached.
        if (processors < 2 && !(Examiner.Examine && Examiner.Threads > 0) &&
            !From.Injection.Any() && !From.Image && MakeBuffers(0)) {
            InPlace = true;
            Active = 0;
            return;
        }
        // The readers take the lock as they start: the count of those
        // started and wanted changes under it, as everywhere else, or a
        // reader that starts more readers would make a second thread of
        // the same number, on the same buffers.
        std::lock_guard<std::mutex> lock(Lock);
        StartReaders();
    }

    std::weak_ptr<Ring> Self;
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
    Reading = std::make_shared<Ring>();
    Reading->Self = Reading;
    Reading->From.Handle = handle;
    Reading->From.FileBytes = fileBytes;
    Reading->From.Image = DosImageOf(file);
    Reading->From.MappableBytes = Reading->From.Image ? 0 : MappableSize(handle);
    Reading->From.Injection = DosReadInjectionOf(file);
    // A larger read-ahead window of the system's for a forward scan (the
    // duplicate shares the target's open file); an error (a file system
    // without the hint) changes nothing.
    if (direction == ReadAheadDirection::Forward && !Reading->From.Image)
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
    Reading = std::make_shared<Ring>();
    Reading->Self = Reading;
    Reading->From.Handle = handle;
    Reading->From.Drive = true;
    Reading->From.Place = place;
    Reading->From.Image = DosImageOf(place.File);
    Reading->From.MappableBytes = Reading->From.Image ? 0 : MappableSize(handle);
    Reading->From.Injection = DosReadInjectionOf(place.File);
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
    Reading->Halt();
    {
        std::lock_guard<std::mutex> lock(Reading->Lock);
        Last = Reading->Stats;
    }
    // The threads still reading hold the ring until they end.
    Reading.reset();
}

ReadAheadStats DosReadAhead::Stats() const {
    if (!Reading) return Last;
    std::lock_guard<std::mutex> lock(Reading->Lock);
    return Reading->Stats;
}
