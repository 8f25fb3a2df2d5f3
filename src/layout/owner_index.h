// The index of a file system's owners: which file (live or deleted) holds
// each block, built once from the library's walk of the file system and
// then read by binary search. A plain record of our own: it holds no
// handle of the library and may be read from any thread once finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which of a file's contents a run of blocks holds.
enum class OwnerPart : uint8_t {
    Data,           // the file's content (its default stream)
    Stream,         // a named stream (NTFS): the path ends in ":name"
    DirectoryIndex, // a directory's index (NTFS)
    Mapping,        // blocks that map the file's content (ext's indirect blocks, extent tree)
    Attribute,      // another of its records (NTFS): the path ends in ":$TYPE"
};

// One file of the index, 24 bytes: a name in the file system's tree, or
// one more part of a file (a stream, its index, its mapping blocks).
struct OwnerEntry {
    uint64_t Number : 48; // inode, MFT entry or the library's address of it
    uint64_t Flags : 16;  // OwnerFlag values and the OwnerPart
    uint64_t Size;        // bytes of the part (the file's size for its data)
    uint32_t Parent;      // the directory's entry, the file's for a part; NoOwnerEntry
    uint32_t Name;        // offset of its name (NUL-ended) in Names
};

inline constexpr uint32_t NoOwnerEntry = UINT32_MAX;

enum OwnerFlag : uint16_t {
    OwnerDeleted = 1,   // the name is unallocated (a deleted file), or no name and the
                        // file itself is unallocated
    OwnerDirectory = 2, // a directory
    OwnerUnnamed = 4,   // no name is known: the path is "#Number"
    OwnerPartOf = 8,    // one more part of the Parent file
    OwnerPartShift = 8, // the OwnerPart sits in bits 8-10
};

// A run of blocks of one entry, 24 bytes. Runs longer than MostRunBlocks
// are kept as several, so that the runs that can hold a block all start
// at most MostRunBlocks before it: a lookup reads only those.
struct OwnerRun {
    uint64_t FirstBlock; // the file system's block address
    uint64_t FileBlock;  // the run's first block counted in the file's part
    uint32_t Blocks;
    uint32_t Entry;
};

inline constexpr uint32_t MostRunBlocks = 4096;

struct OwnerIndex {
    uint32_t BlockSize = 512;
    uint64_t FirstSector = 0; // the absolute sector of block 0
    uint64_t FirstBlock = 0;  // the file system's blocks, first to last
    uint64_t LastBlock = 0;
    std::vector<OwnerEntry> Entries;
    std::vector<OwnerRun> Runs; // by FirstBlock once finished
    std::string Names;
    // False when the walk stopped at a limit or a damaged structure: the
    // owners it found are right, others may be missing.
    bool Complete = true;
};

// An owner of a sector, as the index tells it.
struct SectorOwner {
    std::string Path;    // "/dir/file", "/file:stream", "#123", "#123/name"
    uint64_t Number = 0; // inode or MFT entry
    bool Deleted = false;
    bool Directory = false;
    OwnerPart Part = OwnerPart::Data;
    uint64_t FileSize = 0; // bytes of the part
    uint64_t Offset = 0;   // the part's byte that the sector's first byte holds
    uint64_t Length = 0;   // the part's bytes in the sector (0: all of it is slack)
    bool Slack = false;    // some of the sector lies past the part's end
};

// Building. Entries and runs are added as the walk finds them; Finish
// sorts the runs and gives back the room not used.
uint32_t AddOwnerEntry(OwnerIndex& index, uint32_t parent, std::string_view name, uint64_t number,
                       uint64_t size, uint16_t flags, OwnerPart part);
// Adds a run of an entry, cut to the file system's blocks and into pieces
// of at most MostRunBlocks. The number of runs it added.
size_t AddOwnerRun(OwnerIndex& index, uint32_t entry, uint64_t firstBlock, uint64_t fileBlock,
                   uint64_t blocks);
void FinishOwnerIndex(OwnerIndex& index);

// Lookups (a finished index).
// The owners of an absolute sector, in the order of their entries.
std::vector<SectorOwner> OwnersOfSector(const OwnerIndex& index, uint64_t sector);
// The entries that own a block, without their texts.
std::vector<uint32_t> EntriesOfBlock(const OwnerIndex& index, uint64_t block);
// The entry's path: its directories' names from the root, "#N" where no
// name is known, ":name" for a stream.
std::string OwnerPath(const OwnerIndex& index, uint32_t entry);
OwnerPart PartOf(const OwnerEntry& entry);
// Memory the index holds, in bytes.
size_t OwnerIndexBytes(const OwnerIndex& index);

// The index as bytes, to be sent from the process that walked the file
// system, and back. Reading takes the bytes as untrusted: false, and an
// empty index, unless every entry, run and name is whole and consistent
// and the runs are in order.
std::string IndexBytes(const OwnerIndex& index);
bool IndexFromBytes(std::string_view bytes, OwnerIndex& index);
