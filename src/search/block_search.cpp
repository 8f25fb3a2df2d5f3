// Searching the blocks of a target where the read-ahead reads them.
#include "search/block_search.h"

int64_t SearchReadBlock(const void* context, const ReadAheadBlock& block) {
    const BlockSearch& search = *static_cast<const BlockSearch*>(context);
    const int64_t last = static_cast<int64_t>(block.FirstSector) + block.Sectors - 1;
    return SectorHolding(block.Bytes, static_cast<size_t>(block.Sectors),
                         ValidLength(search.Source, last), search.Pattern, search.Direction);
}
