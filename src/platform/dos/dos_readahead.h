// Reading a target ahead of a scan. The sectors of a range are read in
// blocks, in the scan's order (from the first sector up, or from the last
// one down), while the caller works on the blocks read before; the caller
// takes each block in turn and waits for the next only as long as it
// chooses, so that it can test for a key every few milliseconds whatever
// the device, and stopping never waits for a read that the storage is
// slow to give. Files, block devices and drive letters are read alike.
//
// A caller that looks at every block the same way (a search) can give an
// examining function: each block is then examined right after it is read,
// by the thread that read it while the block is still in that processor's
// cache, and its result comes with the block. Several threads then read
// and examine blocks side by side, each block whole on one of them; the
// blocks in which the function found nothing come to the caller as runs
// of sectors without their bytes, so that it need not wake for each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dos/dos.h"

enum class ReadAheadDirection { Forward, Backward };

// How large the blocks are. The first has FirstSectors; each later size is
// chosen from the throughput (bytes a second) that the reads of each size
// have given: twice as large while that gives as much or more, smaller
// again where a smaller size gave much more, never above MaxSectors. So on
// storage that takes long for each request, whatever its size, the blocks
// grow to the largest.
struct ReadAheadSizes {
    int FirstSectors = 16;
    int MaxSectors = 512;
};

// One block as read, or a run of examined blocks. Bytes holds Sectors x
// 512 bytes, zeros past Got. Failed: the block could not be read whole; its
// sectors were then read one by one, Unreadable[k] is nonzero for each
// sector k of the block that could not be read (its bytes are zeros), and
// the block is not examined. Short: the read of a file gave fewer bytes
// than the file held when the reading began, so the file has shrunk; the
// caller follows its new end. Quiet: sectors that the examining function
// found nothing in (one block or several in a row, in the scan's order);
// their bytes are not kept (Bytes is null).
struct ReadAheadBlock {
    uint64_t FirstSector = 0;
    int Sectors = 0;
    size_t Got = 0;
    bool Failed = false;
    bool Short = false;
    bool Quiet = false;
    const uint8_t* Bytes = nullptr;
    const uint8_t* Unreadable = nullptr;
    // What the examining function gave for the block; -1 without one, and
    // for a failed block, which is not examined.
    int64_t Result = -1;
};

// A function run on each block that was read (never on a failed one),
// with the context given; its result becomes the block's Result, and -1
// (nothing found) makes the block quiet. It runs on the reading threads,
// several blocks at once: it may only read the context and the block, and
// must leave nothing to undo if it is stopped part way (no allocation, no
// lock), since a block of a file that is cut short under it is given up.
struct ReadAheadExaminer {
    int64_t (*Examine)(const void* context, const ReadAheadBlock& block) = nullptr;
    const void* Context = nullptr;
    // How many threads read and examine: 0 for the read-ahead's own choice
    // (from the processors the program may use and what the first blocks
    // measure); another number to compare in a benchmark.
    int Threads = 0;
};

enum class ReadAheadWait {
    Ready,  // a block (or a quiet run) is given
    NotYet, // the time ran out before the next block was read
    Done,   // every block of the range has been given
};

// How a reading went, for tests and benchmarks.
struct ReadAheadStats {
    int Readers = 0;      // reading threads started
    uint64_t InPlace = 0; // blocks the caller's thread read (or examined in place) itself
    uint64_t Mapped = 0;  // of those, examined where the system caches them
    int LargestBlock = 0; // sectors
};

class DosReadAhead {
  public:
    DosReadAhead();
    ~DosReadAhead();
    DosReadAhead(const DosReadAhead&) = delete;
    DosReadAhead& operator=(const DosReadAhead&) = delete;

    // Starts reading sectors from `from` up to (not including) `to` of an
    // open file or block device, whose size in bytes was fileBytes when the
    // scan began. False when the file is not open. A reading already under
    // way is stopped first. The threads read through a handle of their own.
    // With an examiner that has a function, each block is examined where
    // it is read; the context must stay valid until Stop.
    bool StartFile(const DosFile& file, uint64_t fileBytes, uint64_t from, uint64_t to,
                   ReadAheadDirection direction, const ReadAheadSizes& sizes = {},
                   const ReadAheadExaminer& examiner = {});
    // The same for the absolute sectors of a drive; false when it has no
    // disk.
    bool StartDrive(int drive, uint64_t from, uint64_t to, ReadAheadDirection direction,
                    const ReadAheadSizes& sizes = {}, const ReadAheadExaminer& examiner = {});
    // The next block in the scan's order, waiting at most timeoutMs for it
    // (0: not at all); the quiet sectors read meanwhile come first. The
    // block given stays valid until the next call of Next or Stop; the call
    // gives its buffer back for reading ahead.
    ReadAheadWait Next(int timeoutMs, ReadAheadBlock& block);
    // Ends the reading at once: nothing more is claimed, an examination
    // under way is waited for, and a read still in the kernel ends on its
    // own thread, which drops what it read.
    void Stop();
    // Of the reading under way, or the last one.
    ReadAheadStats Stats() const;

  private:
    struct Ring;
    std::shared_ptr<Ring> Reading;
    ReadAheadStats Last;
};
