// The batch runs over what the target holds, without the screen: the map
// of partitions and gaps (--map), what owns each sector of a range
// (--whose), a file's sectors (--extents), and the owners of the sectors
// that a search found (--find ... --owners). Each reads the target only.
// Their exit statuses are the batch run's: 0 found, 1 nothing found, 2
// trouble.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "state/target.h"

// --map: "FIRST LAST WHAT" for each region in sector order, a tab and the
// file system found in it after those that hold one. 1 for a target with
// neither a table nor a file system that the library knows.
int RunMap(const Target& target, bool hex);
// --whose: "SECTOR OWNERS" for each sector of first to last (inside the
// target). 1 when no file owns any of them.
int RunWhose(const Target& target, uint64_t first, uint64_t last, bool hex);
// --extents: "FIRST LAST" for each run of the file's sectors in the
// file's order, then the file's size in bytes; the file is looked for in
// each file system in sector order, the first that holds it answers. 1
// when none does.
int RunExtents(const Target& target, const std::string& name, bool hex);

// The owners of sectors as --whose says them, for --find --owners: the
// layout and the index of each file system read once, when it is made
// (before the search starts).
class SectorOwnerWords {
  public:
    SectorOwnerWords(const Target& target, bool hex);
    ~SectorOwnerWords();
    SectorOwnerWords(const SectorOwnerWords&) = delete;
    SectorOwnerWords& operator=(const SectorOwnerWords&) = delete;
    // What owns the sector, in one line; "" after a stop signal.
    std::string Of(uint64_t sector);
    // Some owners could not be told (the target unreadable, a file system
    // that failed, an index that stopped early).
    bool Trouble() const;

  private:
    struct Parts;
    std::unique_ptr<Parts> Own;
};
