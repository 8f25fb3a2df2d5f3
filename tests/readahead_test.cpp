// The read-ahead: blocks in the scan's order, forwards and backwards,
// for files and drive letters; a failed block; a file that shrinks; stopping
// part way; and a backward scan of blocks with the scanner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"
#include "platform/dos/dos_readahead.h"
#include "platform_fixture.h"
#include "search/scanner.h"

namespace {

struct TakenBlock {
    ReadAheadBlock Block;
    std::string Bytes;                  // none for a quiet run
    std::vector<int> UnreadableSectors; // of a failed block
};

TakenBlock Kept(const ReadAheadBlock& block) {
    TakenBlock t{block, "", {}};
    if (block.Bytes)
        t.Bytes.assign(reinterpret_cast<const char*>(block.Bytes),
                       static_cast<size_t>(block.Sectors) * 512);
    for (int k = 0; block.Failed && k < block.Sectors; ++k)
        if (block.Unreadable[k] != 0) t.UnreadableSectors.push_back(k);
    return t;
}

// Every block until the ring says it is done.
std::vector<TakenBlock> Drain(DosReadAhead& ring) {
    std::vector<TakenBlock> taken;
    for (;;) {
        ReadAheadBlock block;
        ReadAheadWait wait = ring.Next(50, block);
        if (wait == ReadAheadWait::Done) break;
        if (wait == ReadAheadWait::NotYet) continue;
        taken.push_back(Kept(block));
    }
    return taken;
}

// The blocks cover [from, to) once each, one after another in the order of
// the direction.
void ExpectCoverage(const std::vector<TakenBlock>& taken, uint64_t from, uint64_t to,
                    ReadAheadDirection direction) {
    uint64_t next = direction == ReadAheadDirection::Forward ? from : to;
    for (const TakenBlock& t : taken) {
        ASSERT_GT(t.Block.Sectors, 0);
        if (direction == ReadAheadDirection::Forward) {
            ASSERT_EQ(t.Block.FirstSector, next);
            next += static_cast<uint64_t>(t.Block.Sectors);
        } else {
            ASSERT_EQ(t.Block.FirstSector + static_cast<uint64_t>(t.Block.Sectors), next);
            next = t.Block.FirstSector;
        }
    }
    EXPECT_EQ(next, direction == ReadAheadDirection::Forward ? to : from);
}

// The calling thread kept to one processor while it lives: the ring then
// reads each block when it is asked for.
struct OneProcessor {
    cpu_set_t Before;
    OneProcessor() {
        sched_getaffinity(0, sizeof Before, &Before);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &Before)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof Before, &Before); }
};

const ReadAheadSizes Small{2, 8};
const ReadAheadSizes Fixed4{4, 4};

class ReadAhead : public PlatformTest {
  protected:
    void TearDown() override {
        if (DosFileIsOpen(File)) DosCloseFile(File);
        PlatformTest::TearDown();
    }
    void OpenFile(const std::string& bytes) {
        Path = Dir + "/target.bin";
        WriteFileBytes(Path, bytes);
        ASSERT_EQ(DosOpenFile(Path, DosAccess::ReadOnly, File), DosOk);
    }
    // Drive A: on an image whose sector 0 starts at byte 100.
    void MapDrive(const std::string& sectors) {
        Path = Dir + "/disk.img";
        WriteFileBytes(Path, std::string(100, 'x') + sectors);
        Configure("drive a: file=\"" + Path + "\" offset=100\n");
    }

    std::string Path;
    DosFile File;
};

TEST_F(ReadAhead, BlocksComeInTheScansOrderWithTheTargetsBytes) {
    // 40 sectors and 300 bytes: the last sector is partial.
    const std::string bytes = PatternBytes(40 * 512 + 300, 3);
    struct Range {
        uint64_t From, To;
    } ranges[] = {{0, 41}, {3, 40}, {40, 41}, {7, 7}};
    for (bool drive : {false, true}) {
        if (drive) {
            MapDrive(bytes.substr(0, 40 * 512));
        } else {
            OpenFile(bytes);
        }
        for (int way = 0; way < 4; ++way) {
            const auto direction =
                way % 2 ? ReadAheadDirection::Backward : ReadAheadDirection::Forward;
            const bool oneProcessor = way >= 2;
            for (const Range& r : ranges) {
                uint64_t to = drive ? std::min<uint64_t>(r.To, 40) : r.To;
                SCOPED_TRACE(testing::Message()
                             << "drive " << drive << " backward " << (way % 2) << " one processor "
                             << oneProcessor << " from " << r.From << " to " << to);
                std::unique_ptr<OneProcessor> kept;
                if (oneProcessor) kept = std::make_unique<OneProcessor>();
                DosReadAhead ring;
                ASSERT_TRUE(drive
                                ? ring.StartDrive(0, r.From, to, direction, Small)
                                : ring.StartFile(File, bytes.size(), r.From, to, direction, Small));
                std::vector<TakenBlock> taken = Drain(ring);
                ExpectCoverage(taken, r.From, to, direction);
                for (size_t k = 0; k < taken.size(); ++k) {
                    const TakenBlock& t = taken[k];
                    const size_t start = t.Block.FirstSector * 512;
                    std::string expected = bytes.substr(start, t.Bytes.size());
                    expected.resize(t.Bytes.size(), '\0'); // zeros past the end
                    EXPECT_EQ(t.Bytes, expected) << "block " << k;
                    EXPECT_EQ(t.Block.Got, std::min(t.Bytes.size(), bytes.size() - start));
                    EXPECT_FALSE(t.Block.Failed);
                    EXPECT_FALSE(t.Block.Short);
                    EXPECT_LE(t.Block.Sectors, Small.MaxSectors);
                }
                // The first block has the first size unless fewer are left.
                if (!taken.empty()) {
                    EXPECT_EQ(taken[0].Block.Sectors,
                              std::min<int>(Small.FirstSectors, static_cast<int>(to - r.From)));
                }
                // After the end, still the end.
                ReadAheadBlock block;
                EXPECT_EQ(ring.Next(0, block), ReadAheadWait::Done);
            }
        }
        if (DosFileIsOpen(File)) DosCloseFile(File);
    }
}

// A block that cannot be read whole is read sector by sector on the
// reading thread: it comes marked, with the bytes of its readable sectors
// and each unreadable one named (its bytes zeros).
TEST_F(ReadAhead, AFailedBlockIsMarkedAndTheReadingGoesOn) {
    const std::string bytes = PatternBytes(40 * 512, 5);
    for (bool drive : {false, true}) {
        if (drive) {
            MapDrive(bytes);
        } else {
            OpenFile(bytes);
        }
        // A fault in sector 21 (byte 5 of it, after the drive's offset).
        DosInjectReadFault(Path, (drive ? 100 : 0) + 21 * 512 + 5);
        for (ReadAheadDirection direction :
             {ReadAheadDirection::Forward, ReadAheadDirection::Backward}) {
            SCOPED_TRACE(testing::Message() << "drive " << drive << " backward "
                                            << (direction == ReadAheadDirection::Backward));
            DosReadAhead ring;
            // On the drive the range runs 4 sectors past the disk's end:
            // those blocks are not wholly on the disk and fail too.
            ASSERT_TRUE(drive ? ring.StartDrive(0, 0, 44, direction, Fixed4)
                              : ring.StartFile(File, bytes.size(), 0, 40, direction, Fixed4));
            std::vector<TakenBlock> taken = Drain(ring);
            ExpectCoverage(taken, 0, drive ? 44 : 40, direction);
            for (const TakenBlock& t : taken) {
                const uint64_t first = t.Block.FirstSector;
                bool faulty = first == 20 || first >= 40;
                EXPECT_EQ(t.Block.Failed, faulty) << first;
                std::vector<int> unreadable;
                std::string expected;
                for (uint64_t sector = first; sector < first + 4; ++sector) {
                    bool bad = sector == 21 || sector >= 40;
                    if (bad) unreadable.push_back(static_cast<int>(sector - first));
                    expected += bad ? std::string(512, '\0') : bytes.substr(sector * 512, 512);
                }
                EXPECT_EQ(t.UnreadableSectors, unreadable) << first;
                EXPECT_EQ(t.Bytes, expected) << first;
            }
        }
        DosClearInjectedFaults();
        if (DosFileIsOpen(File)) DosCloseFile(File);
    }
}

TEST_F(ReadAhead, AFileThatShrinksComesUpShort) {
    const std::string bytes = PatternBytes(64 * 512, 7);
    const uint64_t newEnd = 30 * 512 + 100;
    // Shorter before the reading starts, and while it is under way: blocks
    // read after the change hold the new end (sector 30 partial, nothing
    // after it); the two read ahead before it may still hold the old bytes.
    for (bool during : {false, true}) {
        OpenFile(bytes);
        if (!during) std::filesystem::resize_file(Path, newEnd);
        DosReadAhead ring;
        ASSERT_TRUE(ring.StartFile(File, bytes.size(), 0, 64, ReadAheadDirection::Forward, Fixed4));
        std::vector<TakenBlock> taken;
        ReadAheadBlock first;
        while (ring.Next(50, first) == ReadAheadWait::NotYet) {
        }
        taken.push_back({first, "", {}});
        if (during) std::filesystem::resize_file(Path, newEnd);
        for (TakenBlock& t : Drain(ring))
            taken.push_back(t);
        ExpectCoverage(taken, 0, 64, ReadAheadDirection::Forward);
        for (size_t k = 1; k < taken.size(); ++k) {
            const ReadAheadBlock& b = taken[k].Block;
            const uint64_t start = b.FirstSector * 512;
            const uint64_t end = start + 4 * 512;
            bool readBefore = during && k <= 2 && !b.Short;
            EXPECT_FALSE(b.Failed);
            EXPECT_EQ(b.Short, !readBefore && end > newEnd) << b.FirstSector;
            if (!readBefore) {
                EXPECT_EQ(b.Got, start >= newEnd ? 0 : std::min<uint64_t>(4 * 512, newEnd - start))
                    << b.FirstSector;
            }
        }
        DosCloseFile(File);
    }
}

TEST_F(ReadAhead, StopEndsTheReadingAndTheRingStartsAgain) {
    OpenFile(std::string(8 * 512, 'a'));
    const std::string big = Dir + "/big.bin";
    WriteFileBytes(big, "");
    std::filesystem::resize_file(big, 256ull << 20); // sparse: quick to read
    DosFile bigFile;
    ASSERT_EQ(DosOpenFile(big, DosAccess::ReadOnly, bigFile), DosOk);
    DosReadAhead ring;
    ASSERT_TRUE(ring.StartFile(bigFile, 256ull << 20, 0, (256ull << 20) / 512,
                               ReadAheadDirection::Forward));
    ReadAheadBlock block;
    int blocks = 0;
    while (blocks < 3) {
        if (ring.Next(50, block) == ReadAheadWait::Ready) ++blocks;
    }
    ring.Stop();
    EXPECT_EQ(ring.Next(0, block), ReadAheadWait::Done);
    // Started again, on another file and backwards.
    ASSERT_TRUE(ring.StartFile(File, 8 * 512, 0, 8, ReadAheadDirection::Backward, Small));
    std::vector<TakenBlock> taken = Drain(ring);
    ExpectCoverage(taken, 0, 8, ReadAheadDirection::Backward);
    // Ended by its destructor part way through.
    {
        DosReadAhead other;
        ASSERT_TRUE(other.StartFile(bigFile, 256ull << 20, 0, (256ull << 20) / 512,
                                    ReadAheadDirection::Backward));
        while (other.Next(50, block) != ReadAheadWait::Ready) {
        }
    }
    DosCloseFile(bigFile);
    // A file that is not open does not start.
    DosFile closed;
    EXPECT_FALSE(ring.StartFile(closed, 0, 0, 8, ReadAheadDirection::Forward));
    EXPECT_EQ(ring.Next(0, block), ReadAheadWait::Done);
    EXPECT_FALSE(ring.StartDrive(25, 0, 8, ReadAheadDirection::Forward)); // Z: not mapped
}

// A digest of a block's bytes, as an examining function: what the reading
// thread saw of the block. The sectors examined are counted. With Some,
// only blocks whose first sector is a multiple of 3 give one; the others
// give -1 (nothing found) and come as quiet runs.
struct Digests {
    std::atomic<int> Sectors{0};
    bool Some = false;
};

int64_t DigestOf(const uint8_t* bytes, size_t length) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return static_cast<int64_t>(hash >> 1);
}

int64_t DigestBlock(const void* context, const ReadAheadBlock& block) {
    auto* digests = static_cast<Digests*>(const_cast<void*>(context));
    digests->Sectors += block.Sectors;
    if (digests->Some && block.FirstSector % 3 != 0) return -1;
    return DigestOf(block.Bytes, static_cast<size_t>(block.Sectors) * 512);
}

// Examined blocks come in the scan's order whichever thread read them,
// each with the result of its own bytes; those bytes stay as they were read
// while the taker holds the block (the threads meanwhile read ahead into
// their other buffers); a failed block is not examined; the blocks in which
// nothing was found come as quiet runs between the others.
TEST_F(ReadAhead, ExaminedBlocksComeInOrderWithTheResultOfTheirBytes) {
    const std::string bytes = PatternBytes(200 * 512 + 300, 11);
    for (bool drive : {false, true}) {
        if (drive) {
            MapDrive(bytes.substr(0, 200 * 512));
        } else {
            OpenFile(bytes);
        }
        const uint64_t sectors = drive ? 200 : 201;
        DosInjectReadFault(Path, (drive ? 100 : 0) + 90 * 512);
        for (int threads : {0, 1, 4, -1}) {
            for (int way = 0; way < 4; ++way) {
                const ReadAheadDirection direction =
                    way % 2 ? ReadAheadDirection::Backward : ReadAheadDirection::Forward;
                SCOPED_TRACE(testing::Message() << "drive " << drive << " threads " << threads
                                                << " backward " << way % 2 << " quiet " << way / 2);
                // -1: the program kept to one processor reads and examines
                // each block itself.
                std::unique_ptr<OneProcessor> kept;
                if (threads < 0) kept = std::make_unique<OneProcessor>();
                Digests digests;
                digests.Some = way >= 2;
                const ReadAheadExaminer examiner{DigestBlock, &digests, std::max(threads, 0)};
                DosReadAhead ring;
                ASSERT_TRUE(drive ? ring.StartDrive(0, 0, sectors, direction, Small, examiner)
                                  : ring.StartFile(File, bytes.size(), 0, sectors, direction, Small,
                                                   examiner));
                std::vector<TakenBlock> taken;
                int failed = 0, failedSectors = 0;
                for (;;) {
                    ReadAheadBlock block;
                    ReadAheadWait wait = ring.Next(50, block);
                    if (wait == ReadAheadWait::Done) break;
                    if (wait == ReadAheadWait::NotYet) continue;
                    if (block.Quiet) {
                        EXPECT_TRUE(digests.Some);
                        EXPECT_EQ(block.Bytes, nullptr);
                        taken.push_back({block, "", {}});
                        continue;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    const size_t length = static_cast<size_t>(block.Sectors) * 512;
                    std::string held(reinterpret_cast<const char*>(block.Bytes), length);
                    if (digests.Some && !block.Failed) {
                        EXPECT_EQ(block.FirstSector % 3, 0u);
                    }
                    if (block.Failed) {
                        ++failed;
                        failedSectors = block.Sectors;
                        EXPECT_EQ(block.Result, -1);
                    } else {
                        std::string expected = bytes.substr(block.FirstSector * 512, length);
                        expected.resize(length, '\0');
                        EXPECT_EQ(held, expected) << block.FirstSector;
                        EXPECT_EQ(block.Result, DigestOf(block.Bytes, length)) << block.FirstSector;
                    }
                    taken.push_back({block, held, {}});
                }
                ExpectCoverage(taken, 0, sectors, direction);
                EXPECT_EQ(failed, 1);
                // Every sector but those of the failed block, once.
                EXPECT_EQ(digests.Sectors, static_cast<int>(sectors) - failedSectors);
            }
        }
        DosClearInjectedFaults();
        if (DosFileIsOpen(File)) DosCloseFile(File);
    }
}

// The program may close the target and open another file, which the system
// gives the same handle, while blocks are still being read: they are still
// the target's.
TEST_F(ReadAhead, ReadsTheFileItStartedOnWhateverTheHandleBecomes) {
    const std::string bytes = PatternBytes(64 * 512, 9);
    OpenFile(bytes);
    DosReadAhead ring;
    ASSERT_TRUE(ring.StartFile(File, bytes.size(), 0, 64, ReadAheadDirection::Forward, Fixed4));
    int handle = File.Handle;
    DosCloseFile(File);
    WriteFileBytes(Dir + "/other.bin", std::string(64 * 512, 'o'));
    // The other file takes the very number the target had.
    int other = open((Dir + "/other.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(dup2(other, handle), handle);
    close(other);
    std::vector<TakenBlock> taken = Drain(ring);
    ExpectCoverage(taken, 0, 64, ReadAheadDirection::Forward);
    for (const TakenBlock& t : taken)
        EXPECT_EQ(t.Bytes, bytes.substr(t.Block.FirstSector * 512, 4 * 512));
    close(handle);
}

// A backward scan as the search makes it: blocks read from the sector
// before the start down to sector 0, each searched for its last sector
// that holds the pattern; the first block with one gives the nearest
// sector below the start.
int64_t NearestBelow(const DosFile& file, uint64_t fileBytes, uint64_t start,
                     const ScanPattern& pattern) {
    DosReadAhead ring;
    if (!ring.StartFile(file, fileBytes, 0, start, ReadAheadDirection::Backward, Fixed4)) return -2;
    for (;;) {
        ReadAheadBlock b;
        ReadAheadWait wait = ring.Next(50, b);
        if (wait == ReadAheadWait::Done) return -1;
        if (wait == ReadAheadWait::NotYet) continue;
        const uint64_t lastSector = b.FirstSector + static_cast<uint64_t>(b.Sectors) - 1;
        const uint64_t lastStart = lastSector * 512;
        int lastValid = static_cast<int>(
            std::min<uint64_t>(512, fileBytes > lastStart ? fileBytes - lastStart : 0));
        int64_t hit =
            LastSectorHolding(b.Bytes, static_cast<size_t>(b.Sectors), lastValid, pattern);
        if (hit >= 0) return static_cast<int64_t>(b.FirstSector) + hit;
    }
}

TEST_F(ReadAhead, BackwardScanFindsTheNearestSectorBelowTheStart) {
    // 30 sectors and 200 bytes; blocks of 4 from the start down.
    struct Case {
        std::vector<size_t> At; // where "Needle" is put
        uint64_t Start;
        int64_t Nearest;
    } cases[] = {
        {{5}, 30, 0},                              // only in sector 0
        {{5}, 1, 0},                               // from sector 1: sector 0 alone
        {{5}, 0, -1},                              // from sector 0: nothing below
        {{}, 31, -1},                              // not there
        {{5, 26 * 512 + 3}, 30, 26},               // the first sector of the first block
        {{5, 25 * 512 + 3, 26 * 512 - 3}, 30, 25}, // across 25/26, a block boundary
        {{5, 25 * 512 + 506}, 30, 25},             // ends at sector 25's last byte
        {{5, 29 * 512 + 3}, 30, 29},               // right below the start
        {{5, 29 * 512 + 3}, 29, 0},                // the start sector is not searched
        {{5, 30 * 512 + 100}, 31, 30},             // in the partial last sector
        {{5, 30 * 512 + 194}, 31, 30},             // ends at its last valid byte
    };
    for (const Case& c : cases) {
        std::string bytes = PatternBytes(30 * 512 + 200, 1);
        for (size_t at : c.At) {
            std::string needle = at % 2 ? "NEEDLE" : "needle";
            size_t n = std::min(needle.size(), bytes.size() - at);
            bytes.replace(at, n, needle.substr(0, n));
        }
        OpenFile(bytes);
        const ScanPattern pattern = PrepareScanPattern("Needle", LetterCase::AnyCase);
        EXPECT_EQ(NearestBelow(File, bytes.size(), c.Start, pattern), c.Nearest)
            << "start " << c.Start;
        DosCloseFile(File);
    }
}

} // namespace

namespace {

// Waits up to a few seconds for a condition that other threads bring about.
template <class Condition> bool SoonTrue(Condition condition) {
    for (int tries = 0; tries < 500 && !condition(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// Blocks until a read is held and no block comes any more.
std::vector<TakenBlock> TakeUntilHeld(DosReadAhead& ring) {
    std::vector<TakenBlock> taken;
    for (int idle = 0; idle < 3;) {
        ReadAheadBlock block;
        ReadAheadWait wait = ring.Next(20, block);
        if (wait == ReadAheadWait::Ready) {
            taken.push_back(Kept(block));
            idle = 0;
        } else if (DosStalledReads() > 0) {
            ++idle;
        }
    }
    return taken;
}

} // namespace

// A read that the storage does not answer (a dying disk): Stop, and the
// destructor, return while it is still held, without the block; the ring
// starts again meanwhile; the held thread ends by itself once let go, and
// touches nothing of the caller's then (the examiner's context is gone).
TEST_F(ReadAhead, StopDoesNotWaitForAReadInFlight) {
    const std::string bytes = PatternBytes(64 * 512, 3);
    OpenFile(bytes);
    for (bool examined : {false, true}) {
        SCOPED_TRACE(examined ? "examined" : "plain");
        DosInjectReadStall(Path, 32 * 512);
        {
            auto digests = std::make_unique<Digests>();
            const ReadAheadExaminer examiner =
                examined ? ReadAheadExaminer{DigestBlock, digests.get(), 0} : ReadAheadExaminer{};
            DosReadAhead ring;
            ASSERT_TRUE(ring.StartFile(File, bytes.size(), 0, 64, ReadAheadDirection::Forward,
                                       Fixed4, examiner));
            std::vector<TakenBlock> taken = TakeUntilHeld(ring);
            ExpectCoverage(taken, 0, 32, ReadAheadDirection::Forward);
            ring.Stop();
            EXPECT_GE(DosStalledReads(), 1);
            ReadAheadBlock block;
            EXPECT_EQ(ring.Next(0, block), ReadAheadWait::Done);
            // The sectors below the held one, backwards, read anew.
            ASSERT_TRUE(ring.StartFile(File, bytes.size(), 0, 32, ReadAheadDirection::Backward,
                                       Fixed4, examiner));
            ExpectCoverage(Drain(ring), 0, 32, ReadAheadDirection::Backward);
            // Ended by its destructor while a read is held.
            DosReadAhead other;
            ASSERT_TRUE(other.StartFile(File, bytes.size(), 30, 64, ReadAheadDirection::Forward,
                                        Fixed4, examiner));
            TakeUntilHeld(other);
        }
        EXPECT_GE(DosStalledReads(), 1);
        DosReleaseReadStalls();
        EXPECT_TRUE(SoonTrue([] { return DosStalledReads() == 0; }));
    }
}

// Storage that takes 20 ms for each request, whatever its size (a network
// share, a slow USB stick): the blocks grow to the largest, as the reads
// give more bytes a second the larger they are, and several reads are
// under way at once.
TEST_F(ReadAhead, SlowStorageIsReadInLargeBlocksSeveralAtOnce) {
    const std::string bytes = PatternBytes(2048 * 512, 1);
    OpenFile(bytes);
    DosInjectReadDelay(Path, 20);
    Digests digests;
    DosReadAhead ring;
    ASSERT_TRUE(ring.StartFile(File, bytes.size(), 0, 2048, ReadAheadDirection::Forward, {16, 512},
                               {DigestBlock, &digests, 0}));
    std::vector<TakenBlock> taken = Drain(ring);
    ExpectCoverage(taken, 0, 2048, ReadAheadDirection::Forward);
    int largest = 0;
    for (size_t k = 0; k + 1 < taken.size(); ++k) {
        EXPECT_GE(taken[k].Block.Sectors, largest) << "block " << k;
        largest = std::max(largest, taken[k].Block.Sectors);
    }
    EXPECT_EQ(largest, 512);
    EXPECT_GE(DosMostDelayedReadsAtOnce(), 2);
}

// On one processor the taker's own thread reads and examines a cached file,
// where the system caches it, with no reading thread; the blocks and their
// results are those the threads give.
TEST_F(ReadAhead, OneProcessorExaminesCachedBlocksItself) {
    const std::string bytes = PatternBytes(3000 * 512 + 100, 4);
    OpenFile(bytes);
    for (bool some : {false, true}) {
        SCOPED_TRACE(some ? "quiet runs" : "every block");
        OneProcessor kept;
        Digests digests;
        digests.Some = some;
        DosReadAhead ring;
        ASSERT_TRUE(ring.StartFile(File, bytes.size(), 0, 3001, ReadAheadDirection::Forward,
                                   {16, 512}, {DigestBlock, &digests, 0}));
        std::vector<TakenBlock> taken = Drain(ring);
        ExpectCoverage(taken, 0, 3001, ReadAheadDirection::Forward);
        for (const TakenBlock& t : taken) {
            if (t.Block.Quiet) continue;
            const size_t length = static_cast<size_t>(t.Block.Sectors) * 512;
            std::string expected = bytes.substr(t.Block.FirstSector * 512, length);
            expected.resize(length, '\0');
            EXPECT_EQ(t.Bytes, expected) << t.Block.FirstSector;
            EXPECT_EQ(t.Block.Result,
                      DigestOf(reinterpret_cast<const uint8_t*>(expected.data()), length));
        }
        EXPECT_EQ(digests.Sectors, 3001);
        const ReadAheadStats stats = ring.Stats();
        EXPECT_EQ(stats.Readers, 0);
        EXPECT_GT(stats.InPlace, 0u);
        EXPECT_GT(stats.Mapped, 0u);
    }
}

// Bytes the system has not cached would keep the taker's thread waiting
// for the storage: from the first such block a reading thread reads.
TEST_F(ReadAhead, OneProcessorLeavesUncachedBytesToAReadingThread) {
    const std::string bytes = PatternBytes(2000 * 512, 8);
    OpenFile(bytes);
    struct statfs fs {};
    if (statfs(Path.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "a file in memory is always cached";
    // The second half out of the cache.
    fdatasync(File.Handle);
    ASSERT_EQ(posix_fadvise(File.Handle, 1000 * 512, 0, POSIX_FADV_DONTNEED), 0);
    OneProcessor kept;
    Digests digests;
    DosReadAhead ring;
    ASSERT_TRUE(ring.StartFile(File, bytes.size(), 0, 2000, ReadAheadDirection::Forward, {16, 512},
                               {DigestBlock, &digests, 0}));
    std::vector<TakenBlock> taken = Drain(ring);
    ExpectCoverage(taken, 0, 2000, ReadAheadDirection::Forward);
    for (const TakenBlock& t : taken)
        EXPECT_EQ(t.Bytes, bytes.substr(t.Block.FirstSector * 512, t.Bytes.size()));
    const ReadAheadStats stats = ring.Stats();
    EXPECT_GT(stats.InPlace, 0u);
    EXPECT_EQ(stats.Readers, 1);
}

// A file cut short while its cached bytes are examined where they are
// mapped: no SIGBUS; the block is read again, and comes up short.
// The file to cut, and whether it has been cut (once, by the first block
// examined).
struct CutOnce {
    std::string Path;
    mutable bool Cut = false;
};

int64_t CutShortOnce(const void* context, const ReadAheadBlock& block) {
    const auto* once = static_cast<const CutOnce*>(context);
    if (!once->Cut) {
        once->Cut = true;
        std::filesystem::resize_file(once->Path, 100);
    }
    return DigestOf(block.Bytes, static_cast<size_t>(block.Sectors) * 512);
}

TEST_F(ReadAhead, AMappedFileCutShortUnderTheScanIsReadAgain) {
    const std::string bytes = PatternBytes(64 * 512, 6);
    OpenFile(bytes);
    OneProcessor kept;
    DosReadAhead ring;
    const CutOnce once{Path};
    ASSERT_TRUE(ring.StartFile(File, bytes.size(), 0, 64, ReadAheadDirection::Forward, {64, 64},
                               {CutShortOnce, &once, 0}));
    std::vector<TakenBlock> taken = Drain(ring);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(taken[0].Block.Short);
    EXPECT_EQ(taken[0].Block.Got, 100u);
    EXPECT_EQ(taken[0].Bytes, bytes.substr(0, 100) + std::string(64 * 512 - 100, '\0'));
    EXPECT_EQ(ring.Stats().Mapped, 0u);
}
