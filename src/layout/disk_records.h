// The plain records of what a disk holds, as the file-system library
// finds it (see disk_layout.h): partitions and file systems, a sector's
// place and role, a file's sectors, a walk's limits and progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "layout/owner_index.h"

enum class PartitionScheme { None, Dos, Gpt, Bsd, Sun, Mac, Other };

enum class RegionKind {
    Partition, // a partition of the table
    Gap,       // sectors that no partition holds
    Table,     // the table's own sectors (and a DOS extended partition's frame)
    WholeDisk, // no partition table: the whole disk
};

struct FileSystemSummary {
    bool Found = false;
    std::string Type;         // the library's name: "FAT12", "NTFS", "Ext4", "ISO9660", ...
    std::string Label;        // the volume's label, when it has one
    uint32_t BlockSize = 0;   // bytes of a block (FAT: of a sector; see ClusterSize)
    uint64_t FirstSector = 0; // the absolute sector of block 0
    uint64_t FirstBlock = 0;
    uint64_t LastBlock = 0;
    uint32_t ClusterSize = 0;   // FAT and exFAT: bytes of a cluster; 0 elsewhere
    uint64_t RootNumber = 0;    // the root directory's inode (MFT entry, ...)
    uint64_t JournalNumber = 0; // the journal's, when the library names one; 0: none
};

// A partition, a gap or a table, in sector order.
struct LayoutRegion {
    RegionKind Kind = RegionKind::WholeDisk;
    // The partition's number as the system names it (1 for sdb1; DOS
    // logical partitions from 5 on); 0 for the rest.
    int Number = 0;
    std::string Description; // the table's type or name of it ("Linux (0x83)", a GPT name)
    uint64_t First = 0;      // absolute sectors
    uint64_t Last = 0;
    FileSystemSummary FileSystem; // partitions and a whole disk only
};

struct DiskLayout {
    PartitionScheme Scheme = PartitionScheme::None;
    std::string SchemeName; // the library's: "DOS Partition Table", "GUID Partition Table (EFI)"
    std::vector<LayoutRegion> Regions;
    // The library failed on a file system of the disk: only the table was
    // read, and no region shows a file system.
    bool FileSystemsUnread = false;
    // A disk with neither a table nor a file system that the library knows.
    bool Unknown() const;
};

// What a block is for, in the words the window shows.
enum class BlockRole {
    Content,
    Metadata,
    PartitionTable,
    BootSector,
    Reserved,
    FsInfo,           // FAT32's FS information sector
    BackupBootSector, // FAT32's and exFAT's copy of the boot sector
    Fat,              // FAT n (Copy)
    RootDirectory,
    Directory,
    Superblock,
    GroupDescriptors,
    ReservedGroupDescriptors,
    BlockBitmap,
    InodeBitmap,
    InodeTable,
    Journal,
    Mft,
    MftMirror,
    ClusterBitmap, // NTFS's $Bitmap, exFAT's allocation bitmap
    UpcaseTable,
};

enum class BlockUse { Unknown, Allocated, Unallocated };

// A sector inside a region's file system.
struct SectorPlace {
    int Region = -1; // the region it lies in (the innermost); -1: none
    uint64_t SectorInRegion = 0;
    bool InFileSystem = false; // among the blocks of the region's file system
    uint64_t Block = 0;
    uint32_t BlockSize = 0;
    bool InCluster = false; // FAT and exFAT: in the cluster area
    uint64_t Cluster = 0;
    uint32_t ClusterSize = 0;
    BlockRole Role = BlockRole::Content;
    int Copy = 0; // FAT n: 1 or 2
    BlockUse Use = BlockUse::Unknown;
};

// A file's sectors.
struct SectorRun {
    uint64_t First = 0; // absolute sectors
    uint64_t Last = 0;
    uint64_t FileOffset = 0; // the file's byte that the run's first sector begins with
};

struct FileExtents {
    std::string Path;    // as asked ("#N" for a number)
    uint64_t Number = 0; // inode or MFT entry
    uint64_t Size = 0;   // bytes
    bool Deleted = false;
    bool Directory = false;
    // The sectors that hold the file's bytes, in the file's order; a run
    // ends with the sector that holds the file's last byte. Holes (sparse
    // parts) hold no sector and are left out.
    std::vector<SectorRun> Runs;
    // The content lives inside the file's own record (an NTFS resident
    // file): Runs are that record's sectors.
    bool InRecord = false;
};

enum class FileLookup {
    Found,
    NotFound,     // no such path or number
    NoFileSystem, // the region holds none that the library knows
    Unreadable,   // the library could not read what it needed
};

// Limits of a walk, so that a damaged or hostile file system cannot make
// it eat memory or run for ever.
struct WalkLimits {
    uint64_t MostEntries = 0;
    uint64_t MostRuns = 0;
    uint64_t MostNameBytes = 0;
    int MostDepth = 0;
    // A directory larger than this is not read (the library would read
    // all of it into memory).
    uint64_t MostDirectoryBytes = 0;
    // Bytes the walk may read (the library's read cache takes what it
    // reads again): past it every read fails and the walk ends.
    uint64_t MostBytesRead = 0;
    // Memory the walk may take (the index and the library's own): the
    // process it runs in is limited to it.
    uint64_t MostMemory = 0;
    // The most bytes that a finished index of these limits takes.
    uint64_t MostIndexBytes = 0;
};

// A walk under way: how far it has come, the caller's wish that it stop,
// and a count of its steps (names, files, reads), which moves on as long
// as the walk does. Read and written from two threads.
struct WalkProgress {
    std::atomic<uint32_t> Done{0}; // of WalkWhole
    std::atomic<bool> GiveUp{false};
    std::atomic<uint64_t> Steps{0};
};
inline constexpr uint32_t WalkWhole = 1u << 20;

enum class WalkResult {
    Done,         // every name and every file the library knows
    Partial,      // a limit, or a damaged structure, stopped part of it
    GaveUp,       // the caller gave up
    NoFileSystem, // the region holds none that the library knows
    Failed,       // the library failed on the file system (the walk's process ended)
};

// The most that any walk or lookup takes, whatever a file system claims.
inline constexpr uint64_t MostEntriesEver = 16u << 20;
inline constexpr uint64_t MostRunsEver = 32u << 20;
inline constexpr uint64_t MostNameBytesEver = 1ull << 30;
inline constexpr int MostDepthEver = 256;
inline constexpr uint64_t MostMemoryEver = 4ull << 30;
// The library reads a directory whole into memory, as large as the
// directory says it is: no real one comes near this.
inline constexpr uint64_t MostDirectoryBytesEver = 256u << 20;

// The limits of a walk of a file system, from its size.
WalkLimits LimitsOfWalk(const FileSystemSummary& fileSystem, uint64_t diskBytes);
// The role of a block that an owner tells: the file system's own files
// (MFT, journal, ...), a directory. Content when the owners tell nothing.
BlockRole RoleOfOwners(const FileSystemSummary& fileSystem, const OwnerIndex& index,
                       const std::vector<uint32_t>& entries);
// The role in words: "FAT 2", "inode table", "content".
std::string BlockRoleText(BlockRole role, int copy);
