// Reading a target ahead of a scan. The sectors of a range are read in
// blocks, in the scan's order (from the first sector up, or from the last
// one down), into a small ring of buffers while the caller works on the
// blocks read before; the caller takes each block in turn and waits for
// the next only as long as it chooses, so that it can test for a key every
// few milliseconds whatever the device. Files, block devices and drive
// letters are read alike.
//
// A caller that looks at every block the same way (a search) can give an
// examining function: each block is then examined right after it is read,
// by the thread that read it while the block is still in that processor's
// cache, and its result comes with the block. Several threads then read
// and examine blocks side by side, each block whole on one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dos/dos.h"

enum class ReadAheadDirection { Forward, Backward };

// How large the blocks are. The first has FirstSectors; a block read in
// less than QuickMs makes the next one twice as large, up to MaxSectors,
// and one that took SlowMs or more halves it, down to one sector: large
// blocks where reading is fast, and on a slow device blocks small enough
// that each arrives soon. The reads are timed where they are made.
struct ReadAheadSizes {
    int FirstSectors = 16;
    int MaxSectors = 512;
    uint64_t QuickMs = 2;
    uint64_t SlowMs = 20;
};

// One block as read. Bytes holds Sectors x 512 bytes, zeros past Got. A
// failed read (an error, an injected fault, a drive's block that is not
// wholly on its disk) leaves Failed and bytes that mean nothing: the
// caller reads those sectors one by one for their own error words. Short:
// the read of a file gave fewer bytes than the file held when the reading
// began, so the file has shrunk; the caller follows its new end.
struct ReadAheadBlock {
    uint64_t FirstSector = 0;
    int Sectors = 0;
    size_t Got = 0;
    bool Failed = false;
    bool Short = false;
    const uint8_t* Bytes = nullptr;
    // What the examining function gave for the block; -1 without one, and
    // for a failed block, which is not examined.
    int64_t Result = -1;
};

// A function run on each block that was read (never on a failed one),
// with the context given; its result becomes the block's Result. It runs
// on the reading threads, several blocks at once: it may only read the
// context and the block.
struct ReadAheadExaminer {
    int64_t (*Examine)(const void* context, const ReadAheadBlock& block) = nullptr;
    const void* Context = nullptr;
    // How many threads read and examine: 0 for the read-ahead's own choice
    // (four, or one fewer than the processors the program may use where
    // that is less); another number to compare in a benchmark.
    int Threads = 0;
};

enum class ReadAheadWait {
    Ready,  // the block is given
    NotYet, // the time ran out before the next block was read
    Done,   // every block of the range has been given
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
    // way is stopped first. The file must stay open until Stop.
    // With an examiner that has a function, each block is examined where
    // it is read.
    bool StartFile(const DosFile& file, uint64_t fileBytes, uint64_t from, uint64_t to,
                   ReadAheadDirection direction, const ReadAheadSizes& sizes = {},
                   const ReadAheadExaminer& examiner = {});
    // The same for the absolute sectors of a drive; false when it has no
    // disk.
    bool StartDrive(int drive, uint64_t from, uint64_t to, ReadAheadDirection direction,
                    const ReadAheadSizes& sizes = {}, const ReadAheadExaminer& examiner = {});
    // The next block in the scan's order, waiting at most timeoutMs for it
    // (0: not at all). The block given stays valid until the next call of
    // Next or Stop; the call gives its buffer back for reading ahead.
    ReadAheadWait Next(int timeoutMs, ReadAheadBlock& block);
    // Ends the reading: what is not yet read is not read. Returns once the
    // reads under way (one block for each reading thread at most) have
    // ended.
    void Stop();

  private:
    struct Ring;
    std::unique_ptr<Ring> Reading;
};
