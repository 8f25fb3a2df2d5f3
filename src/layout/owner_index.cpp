// The index of a file system's owners.
#include "layout/owner_index.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds, searches and serializes the index that tells which entries hold a block. Entries, runs
// and NUL-ended names sit in three flat arrays that refer to each other by number or offset, so
// none may be reordered or shortened except the runs. Building calls AddOwnerEntry before the
// AddOwnerRun calls that use its number, then FinishOwnerIndex, whose sort the lookups rely on. A
// sector lookup turns the sector into a block, finds its runs by binary search and follows parent
// entries to make each path. The byte form copies the same arrays behind a fixed head and is
// checked in full when read back.
constexpr uint64_t SectorBytes = 512;

// The runs that hold the block, one for each entry, in the order of the
// entries. Every run that holds the block starts at most MostRunBlocks - 1
// blocks before it: only those are read.
std::vector<const OwnerRun*> RunsOfBlock(const OwnerIndex& index, uint64_t block) {
    // The pointers lead into index.Runs, so they hold only as long as that vector is not changed.
    std::vector<const OwnerRun*> runs;
    // For block 10000 the search starts at 5905: a full run of 4096 blocks from there ends exactly
    // at 10000. Near the start of the disk the subtraction would wrap, so 0 is used.
    uint64_t earliest = block >= MostRunBlocks - 1 ? block - (MostRunBlocks - 1) : 0;
    auto at = std::lower_bound(
        index.Runs.begin(), index.Runs.end(), earliest,
        [](const OwnerRun& run, uint64_t first) { return run.FirstBlock < first; });
    for (; at != index.Runs.end() && at->FirstBlock <= block; ++at) {
        // The loop condition keeps FirstBlock at or below block, so this difference cannot wrap,
        // and no end of a run has to be computed.
        if (block - at->FirstBlock >= at->Blocks) continue;
        uint32_t entry = at->Entry;
        // Overlapping runs of one entry would list the same owner twice; the one met first is
        // kept.
        if (std::none_of(runs.begin(), runs.end(),
                         [entry](const OwnerRun* run) { return run->Entry == entry; }))
            runs.push_back(&*at);
    }
    std::sort(runs.begin(), runs.end(),
              [](const OwnerRun* a, const OwnerRun* b) { return a->Entry < b->Entry; });
    return runs;
}

} // namespace

OwnerPart PartOf(const OwnerEntry& entry) {
    // Flags 0x0308 give part 3, Mapping; the low byte's 8 is OwnerPartOf.
    return static_cast<OwnerPart>((entry.Flags >> OwnerPartShift) & 7);
}

uint32_t AddOwnerEntry(OwnerIndex& index, uint32_t parent, std::string_view name, uint64_t number,
                       uint64_t size, uint16_t flags, OwnerPart part) {
    OwnerEntry entry{};
    // Number is a 48-bit field, so higher bits are dropped here.
    entry.Number = number & ((uint64_t{1} << 48) - 1);
    // Only the low eight bits of the caller's flags are kept, so they cannot alter the part stored
    // above them.
    entry.Flags = static_cast<uint16_t>((flags & ((1u << OwnerPartShift) - 1)) |
                                        (static_cast<unsigned>(part) << OwnerPartShift));
    entry.Size = size;
    // An entry's parent always comes before it: paths cannot loop.
    entry.Parent = parent < index.Entries.size() ? parent : NoOwnerEntry;
    entry.Name = static_cast<uint32_t>(index.Names.size());
    // Names are read back as C strings, so one with a NUL inside is cut there.
    index.Names.append(name.substr(0, name.find('\0')));
    // Even an empty name takes this one byte, so an entry's Name offset always lies inside Names,
    // as IndexFromBytes demands.
    index.Names.push_back('\0');
    index.Entries.push_back(entry);
    return static_cast<uint32_t>(index.Entries.size() - 1);
}

size_t AddOwnerRun(OwnerIndex& index, uint32_t entry, uint64_t firstBlock, uint64_t fileBlock,
                   uint64_t blocks) {
    if (entry >= index.Entries.size() || blocks == 0) return 0;
    // A run that reaches outside the file system's blocks is cut to them.
    if (firstBlock < index.FirstBlock) {
        // With FirstBlock 100, a run of 30 blocks from 90 loses 10: it starts at 100, has 20
        // blocks, and its fileBlock grows by 10 to stay in step.
        uint64_t before = index.FirstBlock - firstBlock;
        if (before >= blocks) return 0;
        firstBlock += before;
        fileBlock += before;
        blocks -= before;
    }
    if (firstBlock > index.LastBlock) return 0;
    // LastBlock is itself a valid block, hence the 1 added.
    blocks = std::min(blocks, index.LastBlock - firstBlock + 1);
    size_t added = 0;
    // A run of 10000 blocks becomes pieces of 4096, 4096 and 1808. RunsOfBlock would miss blocks
    // late in a longer piece.
    while (blocks > 0) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(blocks, MostRunBlocks));
        index.Runs.push_back(OwnerRun{firstBlock, fileBlock, piece, entry});
        firstBlock += piece;
        fileBlock += piece;
        blocks -= piece;
        ++added;
    }
    return added;
}

void FinishOwnerIndex(OwnerIndex& index) {
    // Only runs are sorted: entries are referred to by their position, from runs and from their
    // parts and children.
    std::sort(index.Runs.begin(), index.Runs.end(), [](const OwnerRun& a, const OwnerRun& b) {
        return a.FirstBlock != b.FirstBlock ? a.FirstBlock < b.FirstBlock : a.Entry < b.Entry;
    });
    index.Runs.shrink_to_fit();
    index.Entries.shrink_to_fit();
    index.Names.shrink_to_fit();
}

std::vector<uint32_t> EntriesOfBlock(const OwnerIndex& index, uint64_t block) {
    std::vector<uint32_t> entries;
    for (const OwnerRun* run : RunsOfBlock(index, block))
        entries.push_back(run->Entry);
    return entries;
}

// Recursion ends because a parent's number is always lower than its entry's. A number outside the
// index gives an empty path.
std::string OwnerPath(const OwnerIndex& index, uint32_t entry) {
    if (entry >= index.Entries.size()) return std::string();
    const OwnerEntry& e = index.Entries[entry];
    const char* name = index.Names.c_str() + e.Name;
    // Tested before the other flags, so that a part takes its file's path whatever that is: stream
    // "s" of file 123 with no name gives "#123:s".
    if (e.Flags & OwnerPartOf) {
        std::string path = OwnerPath(index, e.Parent);
        if (*name != '\0') path += std::string(":") + name;
        return path;
    }
    if (e.Flags & OwnerUnnamed) return "#" + std::to_string(static_cast<uint64_t>(e.Number));
    // The root has no parent and an empty name, giving "/".
    if (e.Parent == NoOwnerEntry) return *name == '\0' ? "/" : std::string("/") + name;
    std::string path = OwnerPath(index, e.Parent);
    // The root's path already ends in a slash; adding another would give "//name".
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

std::vector<SectorOwner> OwnersOfSector(const OwnerIndex& index, uint64_t sector) {
    std::vector<SectorOwner> owners;
    if (sector < index.FirstSector || index.BlockSize == 0) return owners;
    // With FirstSector 2048 and blocks of 4096 bytes, sector 2061 is 6656 bytes in: block 1, byte
    // 2560 of it.
    uint64_t offset = (sector - index.FirstSector) * SectorBytes;
    uint64_t block = offset / index.BlockSize;
    uint64_t inBlock = offset % index.BlockSize;
    for (const OwnerRun* run : RunsOfBlock(index, block)) {
        uint32_t id = run->Entry;
        const OwnerEntry& entry = index.Entries[id];
        uint64_t fileBlock = run->FileBlock + (block - run->FirstBlock);
        SectorOwner owner;
        owner.Path = OwnerPath(index, id);
        owner.Number = entry.Number;
        owner.Part = PartOf(entry);
        // A part of a file is deleted when the file is.
        const OwnerEntry& file = (entry.Flags & OwnerPartOf) && entry.Parent != NoOwnerEntry
                                     ? index.Entries[entry.Parent]
                                     : entry;
        owner.Deleted = (file.Flags & OwnerDeleted) != 0;
        owner.Directory = (file.Flags & OwnerDirectory) != 0;
        owner.FileSize = entry.Size;
        owner.Offset = fileBlock * index.BlockSize + inBlock;
        // If that block is the part's block 2, Offset is 10752; a size of 11000 leaves Length 248
        // and the rest slack. Past the end Length is 0, and the test keeps the subtraction from
        // wrapping.
        owner.Length =
            owner.Offset < entry.Size ? std::min(SectorBytes, entry.Size - owner.Offset) : 0;
        owner.Slack = owner.Length < SectorBytes;
        owners.push_back(std::move(owner));
    }
    return owners;
}

size_t OwnerIndexBytes(const OwnerIndex& index) {
    // Capacity is counted, not size, so room reserved but unused shows up too.
    return sizeof index + index.Entries.capacity() * sizeof(OwnerEntry) +
           index.Runs.capacity() * sizeof(OwnerRun) + index.Names.capacity();
}

namespace {

// The head of an index's bytes; the entries, runs and names follow it as
// they lie in memory (the same program reads them back).
struct IndexHead {
    uint32_t Magic;
    uint32_t BlockSize;
    uint64_t FirstSector, FirstBlock, LastBlock;
    uint64_t Entries, Runs, NameBytes;
    uint32_t Complete;
    // Fills the head to a multiple of eight bytes, so no unset gap is copied out with it.
    uint32_t Padding;
};
constexpr uint32_t IndexMagic = 0x56694f31; // "1OiV"

template <class T> void Append(std::string& bytes, const std::vector<T>& items) {
    bytes.append(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
}

template <class T> bool Take(std::string_view& bytes, uint64_t count, std::vector<T>& items) {
    // Dividing instead of multiplying keeps a huge count from overflowing past the check, and
    // nothing is allocated before it.
    if (count > bytes.size() / sizeof(T)) return false;
    items.resize(static_cast<size_t>(count));
    if (!items.empty()) std::memcpy(items.data(), bytes.data(), items.size() * sizeof(T));
    bytes.remove_prefix(items.size() * sizeof(T));
    return true;
}

} // namespace

std::string IndexBytes(const OwnerIndex& index) {
    IndexHead head{IndexMagic,
                   index.BlockSize,
                   index.FirstSector,
                   index.FirstBlock,
                   index.LastBlock,
                   index.Entries.size(),
                   index.Runs.size(),
                   index.Names.size(),
                   index.Complete ? 1u : 0u,
                   0};
    std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
    // IndexFromBytes takes the arrays in this same order.
    Append(bytes, index.Entries);
    Append(bytes, index.Runs);
    bytes.append(index.Names);
    return bytes;
}

bool IndexFromBytes(std::string_view bytes, OwnerIndex& index) {
    // Cleared first, so every failure leaves an empty index; the result is built in a separate one
    // and moved over only at the end.
    index = OwnerIndex{};
    IndexHead head;
    if (bytes.size() < sizeof head) return false;
    std::memcpy(&head, bytes.data(), sizeof head);
    bytes.remove_prefix(sizeof head);
    OwnerIndex read;
    // The order matters: once both arrays are taken, what remains must be exactly the names. Entry
    // numbers must stay below NoOwnerEntry, which means no parent.
    if (head.Magic != IndexMagic || head.BlockSize == 0 || head.LastBlock < head.FirstBlock ||
        !Take(bytes, head.Entries, read.Entries) || !Take(bytes, head.Runs, read.Runs) ||
        bytes.size() != head.NameBytes || head.Entries >= NoOwnerEntry)
        return false;
    read.Names.assign(bytes);
    // The closing NUL ensures that a name read from any offset ends inside Names.
    if (!read.Names.empty() && read.Names.back() != '\0') return false;
    for (size_t i = 0; i < read.Entries.size(); ++i) {
        const OwnerEntry& entry = read.Entries[i];
        // A parent at or after its own entry could make OwnerPath recurse without end.
        if ((entry.Parent != NoOwnerEntry && entry.Parent >= i) || entry.Name >= read.Names.size())
            return false;
    }
    for (size_t i = 0; i < read.Runs.size(); ++i) {
        const OwnerRun& run = read.Runs[i];
        // RunsOfBlock depends on these: its binary search needs ascending FirstBlock, its starting
        // point needs runs of at most MostRunBlocks, and OwnersOfSector uses Entry unchecked.
        if (run.Entry >= read.Entries.size() || run.Blocks == 0 || run.Blocks > MostRunBlocks ||
            run.FirstBlock < head.FirstBlock || run.FirstBlock > head.LastBlock ||
            (i > 0 && run.FirstBlock < read.Runs[i - 1].FirstBlock))
            return false;
    }
    read.BlockSize = head.BlockSize;
    read.FirstSector = head.FirstSector;
    read.FirstBlock = head.FirstBlock;
    read.LastBlock = head.LastBlock;
    read.Complete = head.Complete != 0;
    index = std::move(read);
    return true;
}
