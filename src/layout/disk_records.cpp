// The plain records' own functions, which need no library: what a disk
// that the library does not understand is, a block's role in words and
// from its owners, and the limits of a walk.
#include "layout/disk_records.h"

#include <algorithm>
#include <string_view>

bool DiskLayout::Unknown() const {
    return Scheme == PartitionScheme::None && !FileSystemsUnread &&
           (Regions.empty() || !Regions.front().FileSystem.Found);
}

WalkLimits LimitsOfWalk(const FileSystemSummary& fileSystem, uint64_t diskBytes) {
    WalkLimits limits;
    uint64_t blocks = fileSystem.LastBlock >= fileSystem.FirstBlock
                          ? fileSystem.LastBlock - fileSystem.FirstBlock + 1
                          : 0;
    uint64_t blockSize = std::max<uint64_t>(fileSystem.BlockSize, 1);
    // What the file system claims, but never more than the disk holds.
    uint64_t bytes = blocks > diskBytes / blockSize ? diskBytes : blocks * blockSize;
    blocks = bytes / blockSize;
    // No name takes less than a FAT directory entry; a block is owned by
    // one file, a few where deleted files overlap live ones; names take
    // no more room than the entries that hold them.
    limits.MostEntries = std::min(MostEntriesEver, bytes / 32 + 4096);
    limits.MostRuns = std::min(MostRunsEver, 4 * blocks + 4096);
    limits.MostNameBytes = std::min(MostNameBytesEver, bytes + (1u << 20));
    limits.MostDepth = MostDepthEver;
    limits.MostDirectoryBytes = std::min(MostDirectoryBytesEver, bytes);
    limits.MostBytesRead = 16 * bytes + (256u << 20);
    limits.MostIndexBytes = limits.MostEntries * sizeof(OwnerEntry) +
                            limits.MostRuns * sizeof(OwnerRun) + limits.MostNameBytes + 4096;
    // The index, the walk's record of what it has seen, and the library's
    // own (its caches, a directory read whole).
    limits.MostMemory =
        std::min(MostMemoryEver, 2 * limits.MostIndexBytes + 64 * limits.MostEntries +
                                     MostDirectoryBytesEver + (256u << 20));
    return limits;
}

BlockRole RoleOfOwners(const FileSystemSummary& fileSystem, const OwnerIndex& index,
                       const std::vector<uint32_t>& entries) {
    const bool ntfs = fileSystem.Type == "NTFS";
    const bool exfat = fileSystem.Type == "exFAT";
    for (uint32_t id : entries) {
        if (id >= index.Entries.size()) continue;
        const OwnerEntry& entry = index.Entries[id];
        if (PartOf(entry) == OwnerPart::Mapping || PartOf(entry) == OwnerPart::Attribute)
            return BlockRole::Metadata;
        uint32_t fileId = (entry.Flags & OwnerPartOf) ? entry.Parent : id;
        if (fileId >= index.Entries.size()) continue;
        const OwnerEntry& file = index.Entries[fileId];
        const uint64_t number = file.Number;
        if (ntfs) {
            switch (number) {
            case 0:
                return BlockRole::Mft;
            case 1:
                return BlockRole::MftMirror;
            case 2:
                return BlockRole::Journal;
            case 6:
                return BlockRole::ClusterBitmap;
            case 7:
                return BlockRole::BootSector;
            default:
                break;
            }
        }
        if (fileSystem.JournalNumber != 0 && number == fileSystem.JournalNumber)
            return BlockRole::Journal;
        if (exfat && file.Parent == 0) {
            std::string_view name = index.Names.c_str() + file.Name;
            if (name == "$ALLOC_BITMAP") return BlockRole::ClusterBitmap;
            if (name == "$UPCASE_TABLE") return BlockRole::UpcaseTable;
        }
        if (fileId == 0 && number == fileSystem.RootNumber) return BlockRole::RootDirectory;
        if (file.Flags & OwnerDirectory) return BlockRole::Directory;
    }
    return BlockRole::Content;
}

std::string BlockRoleText(BlockRole role, int copy) {
    switch (role) {
    case BlockRole::Content:
        return "content";
    case BlockRole::Metadata:
        return "metadata";
    case BlockRole::PartitionTable:
        return "partition table";
    case BlockRole::BootSector:
        return "boot sector";
    case BlockRole::Reserved:
        return "reserved";
    case BlockRole::FsInfo:
        return "FS information sector";
    case BlockRole::BackupBootSector:
        return "backup boot sector";
    case BlockRole::Fat:
        return "FAT " + std::to_string(copy);
    case BlockRole::RootDirectory:
        return "root directory";
    case BlockRole::Directory:
        return "directory";
    case BlockRole::Superblock:
        return "superblock";
    case BlockRole::GroupDescriptors:
        return "group descriptors";
    case BlockRole::ReservedGroupDescriptors:
        return "reserved group descriptors";
    case BlockRole::BlockBitmap:
        return "block bitmap";
    case BlockRole::InodeBitmap:
        return "inode bitmap";
    case BlockRole::InodeTable:
        return "inode table";
    case BlockRole::Journal:
        return "journal";
    case BlockRole::Mft:
        return "MFT";
    case BlockRole::MftMirror:
        return "MFT mirror";
    case BlockRole::ClusterBitmap:
        return "allocation bitmap";
    case BlockRole::UpcaseTable:
        return "up-case table";
    }
    return "metadata";
}
