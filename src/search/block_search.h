// Searching the blocks of a target where the read-ahead reads them: the
// examining function that the read-ahead's threads run on each block, for
// the interactive scan and the batch search alike.
#pragma once

#include <cstdint>

#include "platform/dos/dos_readahead.h"
#include "search/scanner.h"
#include "state/target.h"

// What the threads look for, fixed for the whole reading: they read
// nothing else of the program. The target is a copy of its record, taken
// when the reading starts: the program's own follows the file's size as
// the scan goes on.
struct BlockSearch {
    Target Source;
    ScanPattern Pattern;
    ScanDirection Direction = ScanDirection::Forward;
};

// The examining function, with a BlockSearch as its context: the block's
// first sector (its last, backwards) that holds the pattern, counted from
// the block's start, or -1.
int64_t SearchReadBlock(const void* context, const ReadAheadBlock& block);

// The examiner that runs it with search.
inline ReadAheadExaminer BlockSearchExaminer(const BlockSearch& search) {
    return ReadAheadExaminer{SearchReadBlock, &search};
}
