// The batch search: blocks from the read-ahead, each scanned for the first
// sector that holds the pattern by the thread that read it; every match of
// that sector reported, and the scan going on in the same block after it.
// Nothing is read on this thread while the read-ahead runs, so that a
// signal stops the search at once, whatever a read in flight waits for.
#include "search/batch_find.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/dos/dos_readahead.h"
#include "search/block_search.h"

namespace {

// How long a wait for the next block lasts before the listener is asked
// whether to go on.
constexpr int WaitMs = 20;
// Sectors read at once where the read-ahead cannot be started.
constexpr int PlainBlockSectors = 128;

class BatchScan {
  public:
    BatchScan(const Target& target, const ScanPattern& pattern, FindListener& listener)
        : Source(target), Pattern(pattern), Listener(listener) {}

    // The count sectors of bytes from first on, the last of them with
    // lastValid valid bytes. False when the listener stopped the search.
    bool ScanBlock(const uint8_t* bytes, int64_t first, int count, int lastValid) {
        for (int from = 0; from < count;) {
            int64_t hit = FirstSectorHolding(bytes + static_cast<size_t>(from) * SectorSize,
                                             static_cast<size_t>(count - from), lastValid, Pattern);
            if (hit < 0) break;
            int at = from + static_cast<int>(hit);
            int valid = at + 1 == count ? lastValid : SectorSize;
            if (!ReportSector(bytes + static_cast<size_t>(at) * SectorSize, first + at, valid))
                return false;
            from = at + 1;
        }
        return true;
    }

    // The sectors of a block that could not be read whole, as read one by
    // one: the unreadable ones reported. False when stopped.
    bool ScanSplit(const ReadAheadBlock& block) {
        const auto first = static_cast<int64_t>(block.FirstSector);
        for (int k = 0; k < block.Sectors; ++k) {
            if (block.Unreadable[k] != 0) {
                Listener.Unreadable(first + k);
                continue;
            }
            if (!ScanBlock(block.Bytes + static_cast<size_t>(k) * SectorSize, first + k, 1,
                           ValidLength(Source, first + k)))
                return false;
        }
        return true;
    }

    // Each sector read by itself, for its own error. False when stopped.
    bool ScanSingly(int64_t first, int count) {
        uint8_t sector[SectorSize];
        for (int k = 0; k < count; ++k) {
            std::memset(sector, 0, sizeof sector);
            if (!ReadTargetSector(Source, first + k, sector)) {
                Listener.Unreadable(first + k);
                continue;
            }
            if (!ScanBlock(sector, first + k, 1, ValidLength(Source, first + k))) return false;
        }
        return true;
    }

  private:
    bool ReportSector(const uint8_t* sector, int64_t number, int valid) {
        bool going = true;
        ForEachMatch(sector, valid, Pattern, [&](int offset) {
            if (going) going = Listener.Found(number, offset);
        });
        return going;
    }

    const Target& Source;
    const ScanPattern& Pattern;
    FindListener& Listener;
};

bool StartReading(DosReadAhead& ahead, const BlockSearch& search, int64_t first, int64_t last) {
    const Target& target = search.Source;
    auto from = static_cast<uint64_t>(first);
    auto to = static_cast<uint64_t>(last) + 1;
    const ReadAheadExaminer examiner = BlockSearchExaminer(search);
    if (target.TargetIsDisk)
        return ahead.StartDrive(target.DriveNumber, from, to, ReadAheadDirection::Forward, {},
                                examiner);
    return ahead.StartFile(target.TargetFile, target.FileSize, from, to,
                           ReadAheadDirection::Forward, {}, examiner);
}

// Without the read-ahead (no handle for it): plain reads of a few sectors
// at once.
FindEnd FindWithPlainReads(const Target& target, BatchScan& scan, int64_t first, int64_t last,
                           FindListener& listener) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[PlainBlockSectors * SectorSize]);
    for (int64_t at = first; at <= last;) {
        int count = static_cast<int>(std::min<int64_t>(PlainBlockSectors, last - at + 1));
        bool going =
            ReadTargetSectors(target, at, count, block.get())
                ? scan.ScanBlock(block.get(), at, count, ValidLength(target, at + count - 1))
                : scan.ScanSingly(at, count);
        at += count;
        if (!going || !listener.Searched(at)) return FindEnd::Stopped;
    }
    return FindEnd::Finished;
}

} // namespace

FindEnd FindInTarget(const Target& target, const ScanPattern& pattern, int64_t first, int64_t last,
                     FindListener& listener) {
    last = std::min(last, target.LastSector);
    if (first > last || pattern.Bytes.empty() || pattern.Bytes.size() > SectorSize)
        return FindEnd::Finished;
    BatchScan scan(target, pattern, listener);
    const BlockSearch search{target, pattern, ScanDirection::Forward};
    DosReadAhead ahead;
    if (!StartReading(ahead, search, first, last))
        return FindWithPlainReads(target, scan, first, last, listener);
    int64_t next = first; // the first sector not yet searched
    for (;;) {
        ReadAheadBlock block;
        ReadAheadWait wait = ahead.Next(WaitMs, block);
        if (wait == ReadAheadWait::Done) return FindEnd::Finished;
        if (wait == ReadAheadWait::NotYet) {
            if (!listener.Searched(next)) break;
            continue;
        }
        auto blockFirst = static_cast<int64_t>(block.FirstSector);
        bool going = true;
        bool ended = false;
        if (block.Quiet) {
            // Searched where it was read: nothing there.
        } else if (block.Failed) {
            going = scan.ScanSplit(block);
        } else if (block.Short) {
            // The file has become shorter: its bytes end inside this block.
            int count = static_cast<int>((block.Got + SectorSize - 1) / SectorSize);
            if (count > 0) {
                int lastValid = static_cast<int>(block.Got) - (count - 1) * SectorSize;
                going = scan.ScanBlock(block.Bytes, blockFirst, count, lastValid);
            }
            ended = true;
        } else if (block.Result >= 0) {
            // Searched where it was read: the sectors before the first
            // that holds the pattern hold nothing.
            const int hit = static_cast<int>(block.Result);
            int64_t blockLast = blockFirst + block.Sectors - 1;
            going = scan.ScanBlock(block.Bytes + static_cast<size_t>(hit) * SectorSize,
                                   blockFirst + hit, block.Sectors - hit,
                                   ValidLength(target, blockLast));
        }
        next = blockFirst + block.Sectors;
        if (!going || !listener.Searched(next)) break;
        if (ended) return FindEnd::Finished;
    }
    ahead.Stop();
    return FindEnd::Stopped;
}
