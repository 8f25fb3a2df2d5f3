// Searching a target from end to end without the screen (a batch run):
// every match of a pattern in sector order, at the speed of the scan.
#pragma once

#include <cstdint>

#include "search/scanner.h"
#include "state/target.h"

// What a search reports as it goes.
class FindListener {
  public:
    // A match at offset (0 to 511) of sector: the matches of a sector come
    // in order of offset, overlapping ones included. False stops the
    // search.
    virtual bool Found(int64_t sector, int offset) = 0;
    // Every sector before next has been searched. Called after each block
    // (256 KiB at most) and every few milliseconds while a slow device
    // keeps the next one waiting. False stops the search.
    virtual bool Searched(int64_t next) = 0;
    // The sector could not be read: it was not searched.
    virtual void Unreadable(int64_t sector) = 0;

  protected:
    ~FindListener() = default;
};

enum class FindEnd {
    Finished, // every sector of the range was searched (or the file ended)
    Stopped,  // the listener stopped it
};

// Searches sectors first to last (within the target) of the open target
// for the pattern (at most 512 bytes), with the rule of the interactive
// search: a match lies wholly inside one sector and inside its valid
// bytes. The blocks are read ahead of the scan; a block that cannot be
// read whole is read sector by sector, each unreadable one reported. A
// file that has become shorter is searched up to its new end.
FindEnd FindInTarget(const Target& target, const ScanPattern& pattern, int64_t first, int64_t last,
                     FindListener& listener);
