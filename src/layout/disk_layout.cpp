// The file-system library's room: the one file that includes its headers.
// It gives the library the disk's bytes through a read function of ours
// (the library never opens the target, and has nothing to write with),
// and turns what the library finds into our records.
#include "layout/disk_layout.h"

#include <tsk/libtsk.h>
// The library's ext2/3/4 records: the superblock and the group
// descriptors, for the roles of its metadata blocks.
#include <tsk/fs/tsk_ext2fs.h>
// NTFS's record size, to find a small file's content in its record.
#include <tsk/fs/tsk_ntfs.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

constexpr uint64_t SectorBytes = 512;

// The disk as the library's image: the library's record first, as the
// library requires of an image of another program's making.
struct ExternalImage {
    TSK_IMG_INFO Info;
    ByteSource Source;
    WalkProgress* Walk = nullptr;
    uint64_t BytesRead = 0;
    uint64_t MostBytesRead = UINT64_MAX;
};

ssize_t ReadImage(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buffer, size_t count) {
    auto* image = reinterpret_cast<ExternalImage*>(info);
    const char* why = nullptr;
    if (image->Walk) image->Walk->Steps.fetch_add(1, std::memory_order_relaxed);
    if (image->Walk && image->Walk->GiveUp.load(std::memory_order_relaxed)) {
        why = "given up";
    } else if (offset < 0) {
        why = "offset before the disk";
    } else if (image->BytesRead > image->MostBytesRead) {
        why = "read too much";
    }
    size_t got = 0;
    if (!why && image->Source.Read(static_cast<uint64_t>(offset), buffer, count, got) != DosOk)
        why = "the disk could not be read";
    if (why) {
        tsk_error_reset();
        tsk_error_set_errno(TSK_ERR_IMG_READ);
        tsk_error_set_errstr("%s", why);
        return -1;
    }
    image->BytesRead += got;
    return static_cast<ssize_t>(got);
}

void CloseImage(TSK_IMG_INFO* info) {
    delete reinterpret_cast<ExternalImage*>(info);
}

void ShowImage(TSK_IMG_INFO*, FILE*) {}

// A region of metadata blocks of a file system and what it is for.
struct MetadataArea {
    uint64_t First = 0; // blocks
    uint64_t Last = 0;
    BlockRole Role = BlockRole::Metadata;
    int Copy = 0;
};

struct ExtGeometry;

struct OpenFileSystem {
    TSK_FS_INFO* Fs = nullptr;
    bool AreasRead = false;
    std::vector<MetadataArea> Areas;        // by First, not overlapping
    std::shared_ptr<const ExtGeometry> Ext; // ext's, once read
};

uint16_t Le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t Le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool IsFat(TSK_FS_TYPE_ENUM type) {
    return type == TSK_FS_TYPE_FAT12 || type == TSK_FS_TYPE_FAT16 || type == TSK_FS_TYPE_FAT32;
}

bool IsExt(TSK_FS_TYPE_ENUM type) {
    return type == TSK_FS_TYPE_EXT2 || type == TSK_FS_TYPE_EXT3 || type == TSK_FS_TYPE_EXT4;
}

// The library's names of its file systems, as its fsstat tool shows them.
std::string TypeName(TSK_FS_TYPE_ENUM type) {
    switch (type) {
    case TSK_FS_TYPE_NTFS:
        return "NTFS";
    case TSK_FS_TYPE_FAT12:
        return "FAT12";
    case TSK_FS_TYPE_FAT16:
        return "FAT16";
    case TSK_FS_TYPE_FAT32:
        return "FAT32";
    case TSK_FS_TYPE_EXFAT:
        return "exFAT";
    case TSK_FS_TYPE_FFS1:
        return "UFS 1";
    case TSK_FS_TYPE_FFS1B:
        return "UFS 1b";
    case TSK_FS_TYPE_FFS2:
        return "UFS 2";
    case TSK_FS_TYPE_EXT2:
        return "Ext2";
    case TSK_FS_TYPE_EXT3:
        return "Ext3";
    case TSK_FS_TYPE_EXT4:
        return "Ext4";
    case TSK_FS_TYPE_ISO9660:
        return "ISO9660";
    case TSK_FS_TYPE_HFS:
        return "HFS+";
    case TSK_FS_TYPE_YAFFS2:
        return "YAFFS2";
    case TSK_FS_TYPE_APFS:
        return "APFS";
    default: {
        const char* name = tsk_fs_type_toname(type);
        return name ? name : "unknown";
    }
    }
}

// The library's search for the kind of file system its name names.
TSK_FS_TYPE_ENUM KindNamed(const std::string& type) {
    if (type == "NTFS") return TSK_FS_TYPE_NTFS_DETECT;
    if (type == "FAT12" || type == "FAT16" || type == "FAT32" || type == "exFAT")
        return TSK_FS_TYPE_FAT_DETECT;
    if (type == "Ext2" || type == "Ext3" || type == "Ext4") return TSK_FS_TYPE_EXT_DETECT;
    if (type.rfind("UFS", 0) == 0) return TSK_FS_TYPE_FFS_DETECT;
    if (type == "HFS+") return TSK_FS_TYPE_HFS_DETECT;
    if (type == "ISO9660") return TSK_FS_TYPE_ISO9660_DETECT;
    if (type == "YAFFS2") return TSK_FS_TYPE_YAFFS2_DETECT;
    if (type == "APFS") return TSK_FS_TYPE_APFS_DETECT;
    return TSK_FS_TYPE_DETECT;
}

std::string TrimmedText(const char* bytes, size_t count) {
    std::string text(bytes, strnlen(bytes, count));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// UTF-16LE (an NTFS name) as UTF-8; a unit that is no character as "?".
std::string Utf8FromUtf16(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i + 1 < count; i += 2) {
        uint32_t c = Le16(bytes + i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < count) {
            uint32_t low = Le16(bytes + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = '?';
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = '?';
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | c >> 18);
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

bool ReadFsBytes(TSK_FS_INFO* fs, uint64_t offset, uint8_t* buffer, size_t count) {
    return tsk_fs_read(fs, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(buffer),
                       count) == static_cast<ssize_t>(count);
}

// A FAT volume's boot sector: where its FATs, its root directory and its
// clusters begin, in sectors.
struct FatGeometry {
    bool Valid = false;
    uint32_t SectorBytes = 0;
    uint32_t ClusterSectors = 0;
    uint64_t Reserved = 0;
    uint64_t Fats = 0;
    uint64_t FatSectors = 0;
    uint64_t RootSectors = 0; // FAT12/16's fixed root directory
    uint64_t FsInfo = 0;      // FAT32; 0: none
    uint64_t BackupBoot = 0;  // FAT32 and exFAT; 0: none
    uint64_t ClusterArea = 0; // the sector of cluster 2
    bool ExFat = false;
};

FatGeometry ReadFatGeometry(TSK_FS_INFO* fs) {
    FatGeometry fat;
    uint8_t boot[512];
    if (!ReadFsBytes(fs, 0, boot, sizeof boot)) return fat;
    if (fs->ftype == TSK_FS_TYPE_EXFAT) {
        uint8_t sectorShift = boot[108], clusterShift = boot[109];
        if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return fat;
        fat.ExFat = true;
        fat.SectorBytes = 1u << sectorShift;
        fat.ClusterSectors = 1u << clusterShift;
        fat.Reserved = Le32(boot + 80); // the first FAT
        fat.FatSectors = Le32(boot + 84);
        fat.Fats = boot[110];
        fat.ClusterArea = Le32(boot + 88);
        fat.BackupBoot = 12;
    } else {
        fat.SectorBytes = Le16(boot + 11);
        fat.ClusterSectors = boot[13];
        fat.Reserved = Le16(boot + 14);
        fat.Fats = boot[16];
        uint32_t rootEntries = Le16(boot + 17);
        fat.FatSectors = Le16(boot + 22);
        if (fat.FatSectors == 0) {
            fat.FatSectors = Le32(boot + 36);
            fat.FsInfo = Le16(boot + 48);
            fat.BackupBoot = Le16(boot + 50);
        }
        if (fat.SectorBytes < 512 || (fat.SectorBytes & (fat.SectorBytes - 1)) != 0) return fat;
        fat.RootSectors = (uint64_t{rootEntries} * 32 + fat.SectorBytes - 1) / fat.SectorBytes;
        fat.ClusterArea = fat.Reserved + fat.Fats * fat.FatSectors + fat.RootSectors;
    }
    // The library counts a FAT volume's blocks in its sectors; anything
    // else is a boot sector that the library did not take its numbers from
    // (it may have used the backup).
    fat.Valid = fat.SectorBytes == fs->block_size && fat.ClusterSectors != 0 &&
                (fat.ClusterSectors & (fat.ClusterSectors - 1)) == 0 && fat.Reserved > 0 &&
                fat.Fats > 0 && fat.Fats <= 4 && fat.ClusterArea <= fs->last_block;
    return fat;
}

void AddArea(std::vector<MetadataArea>& areas, uint64_t first, uint64_t count, BlockRole role,
             int copy = 0) {
    if (count > 0) areas.push_back(MetadataArea{first, first + count - 1, role, copy});
}

std::vector<MetadataArea> FatAreas(TSK_FS_INFO* fs) {
    std::vector<MetadataArea> areas;
    FatGeometry fat = ReadFatGeometry(fs);
    if (!fat.Valid) return areas;
    AddArea(areas, 0, 1, BlockRole::BootSector);
    if (fat.ExFat) {
        AddArea(areas, 1, 11, BlockRole::Reserved);
        AddArea(areas, 12, 1, BlockRole::BackupBootSector);
        AddArea(areas, 13, fat.Reserved > 13 ? fat.Reserved - 13 : 0, BlockRole::Reserved);
    } else {
        for (uint64_t s = 1; s < fat.Reserved; ++s) {
            BlockRole role = s == fat.FsInfo       ? BlockRole::FsInfo
                             : s == fat.BackupBoot ? BlockRole::BackupBootSector
                                                   : BlockRole::Reserved;
            if (!areas.empty() && areas.back().Role == role && areas.back().Last + 1 == s) {
                areas.back().Last = s;
            } else {
                AddArea(areas, s, 1, role);
            }
        }
    }
    uint64_t fatsEnd = fat.Reserved + fat.Fats * fat.FatSectors;
    for (uint64_t k = 0; k < fat.Fats; ++k)
        AddArea(areas, fat.Reserved + k * fat.FatSectors, fat.FatSectors, BlockRole::Fat,
                static_cast<int>(k + 1));
    AddArea(areas, fatsEnd, fat.RootSectors, BlockRole::RootDirectory);
    if (fat.ExFat && fat.ClusterArea > fatsEnd)
        AddArea(areas, fatsEnd, fat.ClusterArea - fatsEnd, BlockRole::Reserved);
    return areas;
}

// The groups that hold a copy of the superblock and the group descriptors:
// all of them, or with sparse superblocks groups 0, 1 and the powers of 3,
// 5 and 7.
bool GroupHasSuperblock(uint64_t group, bool sparse) {
    if (!sparse || group <= 1) return true;
    for (uint64_t base : {3, 5, 7}) {
        uint64_t power = base;
        while (power < group)
            power *= base;
        if (power == group) return true;
    }
    return false;
}

// An ext file system's block groups, from the library's superblock and
// the group descriptors: where each group's bitmaps and inode table are.
struct ExtGroup {
    uint64_t BlockBitmap = 0;
    uint64_t InodeBitmap = 0;
    uint64_t InodeTable = 0;
};

struct ExtGeometry {
    bool Valid = false;
    uint64_t BlockBytes = 0;
    uint64_t InodeBytes = 0;
    uint64_t InodesPerGroup = 0;
    uint64_t BlocksPerGroup = 0;
    uint64_t FirstData = 0;
    uint64_t GroupCount = 0;
    uint64_t DescBlocks = 0;
    uint64_t ReservedDesc = 0;
    uint64_t InodeTableBlocks = 0;
    bool Sparse = false;
    bool MetaGroups = false;
    // Empty when the descriptors cannot be read (or lie in meta groups).
    std::vector<ExtGroup> Groups;
};

ExtGeometry ReadExtGeometry(TSK_FS_INFO* fs) {
    ExtGeometry ext;
    auto* info = reinterpret_cast<EXT2FS_INFO*>(fs);
    const ext2fs_sb* sb = info->fs;
    if (!sb || fs->block_size == 0 || info->inode_size == 0) return ext;
    ext.BlockBytes = fs->block_size;
    ext.InodeBytes = info->inode_size;
    const uint32_t incompat = Le32(sb->s_feature_incompat);
    ext.Sparse = (Le32(sb->s_feature_ro_compat) & 0x0001) != 0;
    ext.MetaGroups = (incompat & 0x0010) != 0;
    const bool wide = (incompat & 0x0080) != 0;
    uint64_t descBytes = wide ? Le16(sb->s_desc_size) : 32;
    if (descBytes < 32 || descBytes > 1024) descBytes = 32;
    ext.BlocksPerGroup = Le32(sb->s_blocks_per_group);
    ext.InodesPerGroup = Le32(sb->s_inodes_per_group);
    ext.FirstData = Le32(sb->s_first_data_block);
    if (ext.BlocksPerGroup == 0 || ext.InodesPerGroup == 0) return ext;
    // Only the groups that begin on the disk: a superblock may claim more.
    ext.GroupCount = info->groups_count;
    uint64_t onDisk = fs->last_block_act >= ext.FirstData
                          ? (fs->last_block_act - ext.FirstData) / ext.BlocksPerGroup + 1
                          : 0;
    ext.GroupCount = std::min(ext.GroupCount, onDisk);
    if (ext.GroupCount == 0) return ext;
    ext.InodeTableBlocks =
        (ext.InodesPerGroup * ext.InodeBytes + ext.BlockBytes - 1) / ext.BlockBytes;
    ext.DescBlocks =
        (uint64_t{info->groups_count} * descBytes + ext.BlockBytes - 1) / ext.BlockBytes;
    ext.ReservedDesc = Le16(sb->pad_or_gdt.s_reserved_gdt_blocks);
    ext.Valid = true;
    if (ext.MetaGroups) return ext;
    std::vector<uint8_t> descs(ext.GroupCount * descBytes);
    if (!ReadFsBytes(fs, static_cast<uint64_t>(info->groups_offset), descs.data(), descs.size()))
        return ext;
    ext.Groups.resize(ext.GroupCount);
    for (uint64_t g = 0; g < ext.GroupCount; ++g) {
        const uint8_t* d = descs.data() + g * descBytes;
        auto field = [&](size_t low, size_t high) {
            uint64_t value = Le32(d + low);
            if (wide && descBytes >= 64) value |= uint64_t{Le32(d + high)} << 32;
            return value;
        };
        ext.Groups[g] = ExtGroup{field(0, 32), field(4, 36), field(8, 40)};
    }
    return ext;
}

std::vector<MetadataArea> ExtAreas(const ExtGeometry& ext) {
    std::vector<MetadataArea> areas;
    if (!ext.Valid) return areas;
    AddArea(areas, 0, ext.FirstData, BlockRole::Reserved);
    for (uint64_t g = 0; g < ext.GroupCount; ++g) {
        uint64_t start = ext.FirstData + g * ext.BlocksPerGroup;
        // With meta block groups the descriptors lie elsewhere: only the
        // superblock copies are named then.
        if (GroupHasSuperblock(g, ext.Sparse)) {
            AddArea(areas, start, 1, BlockRole::Superblock);
            if (!ext.MetaGroups) {
                AddArea(areas, start + 1, ext.DescBlocks, BlockRole::GroupDescriptors);
                AddArea(areas, start + 1 + ext.DescBlocks, ext.ReservedDesc,
                        BlockRole::ReservedGroupDescriptors);
            }
        }
    }
    for (const ExtGroup& group : ext.Groups) {
        AddArea(areas, group.BlockBitmap, 1, BlockRole::BlockBitmap);
        AddArea(areas, group.InodeBitmap, 1, BlockRole::InodeBitmap);
        AddArea(areas, group.InodeTable, ext.InodeTableBlocks, BlockRole::InodeTable);
    }
    return areas;
}

// What an inode's record says before the library reads it.
enum class InodeRecord {
    Load,   // the library may read it
    Unused, // never used (no change time), as the library's walk counts it
    Unsafe, // the library cannot read it safely
};

// Two kinds of ext inode that this version of the library cannot read
// safely, which a damaged inode table is full of:
// - one that says its content is inline: the library allocates and clears
//   as much memory as the inode's size claims, however large (gigabytes);
// - one mapped by indirect blocks whose size claims far more blocks than
//   it holds: the library makes a run for every block of the claimed size,
//   each added at the end of a list that it walks from the start, and
//   runs for hours over a loop of indirect blocks.
// Such an inode is kept from it (and one that holds more blocks than the
// file system has, which no real one does). Real inline content fits in
// its inode; a real file far larger than its blocks is a sparse one of an
// old (ext2/3) volume, which the index then does without.
InodeRecord ExtInodeRecord(TSK_FS_INFO* fs, const ExtGeometry& ext, TSK_INUM_T inum) {
    constexpr uint32_t InlineData = 0x10000000, Extents = 0x00080000, HugeFile = 0x00040000;
    if (!ext.Valid || ext.Groups.empty()) return InodeRecord::Load;
    if (inum == 0) return InodeRecord::Unsafe;
    uint64_t group = (inum - 1) / ext.InodesPerGroup;
    if (group >= ext.Groups.size()) return InodeRecord::Unsafe;
    uint64_t table = ext.Groups[group].InodeTable;
    if (table > UINT64_MAX / 2 / ext.BlockBytes) return InodeRecord::Unsafe;
    uint64_t at = table * ext.BlockBytes + ((inum - 1) % ext.InodesPerGroup) * ext.InodeBytes;
    uint8_t record[128];
    if (!ReadFsBytes(fs, at, record, sizeof record)) return InodeRecord::Unsafe;
    if (Le32(record + 12) == 0) return InodeRecord::Unused;
    const uint32_t flags = Le32(record + 32);
    const uint64_t size = Le32(record + 4) | uint64_t{Le32(record + 108)} << 32;
    if (flags & InlineData) return size <= ext.InodeBytes ? InodeRecord::Load : InodeRecord::Unsafe;
    // ext's resize inode claims the whole range its indirect blocks could
    // map and holds a few of it: a sparse file the library reads well.
    constexpr TSK_INUM_T ResizeInode = 7;
    if ((flags & Extents) || inum == ResizeInode) return InodeRecord::Load;
    // i_blocks: 512-byte units, or the file system's blocks for a huge file.
    uint64_t held = Le32(record + 28) | uint64_t{Le16(record + 116)} << 32;
    held = (flags & HugeFile) ? held : held * 512 / ext.BlockBytes;
    if (held > ext.GroupCount * ext.BlocksPerGroup) return InodeRecord::Unsafe;
    const uint64_t claimed = size / ext.BlockBytes + 1;
    return claimed <= 4 * held + 64 ? InodeRecord::Load : InodeRecord::Unsafe;
}

// Sorted, cut to the file system's blocks, and the later of two that
// overlap (a damaged descriptor) cut to what the earlier leaves.
void SettleAreas(std::vector<MetadataArea>& areas, uint64_t firstBlock, uint64_t lastBlock) {
    std::vector<MetadataArea> kept;
    for (MetadataArea area : areas) {
        if (area.Last < area.First || area.First > lastBlock || area.Last < firstBlock) continue;
        area.First = std::max(area.First, firstBlock);
        area.Last = std::min(area.Last, lastBlock);
        kept.push_back(area);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const MetadataArea& a, const MetadataArea& b) {
        return a.First < b.First;
    });
    areas.clear();
    for (MetadataArea area : kept) {
        if (!areas.empty() && area.First <= areas.back().Last) {
            if (area.Last <= areas.back().Last) continue;
            area.First = areas.back().Last + 1;
        }
        areas.push_back(area);
    }
}

// The label that a FAT or exFAT volume keeps in its root directory, which
// the library lists as a name of its own.
std::string RootDirectoryLabel(TSK_FS_INFO* fs) {
    constexpr std::string_view Suffix = " (Volume Label Entry)";
    std::string label;
    TSK_FS_DIR* dir = tsk_fs_dir_open_meta(fs, fs->root_inum);
    if (!dir) return label;
    for (size_t i = 0, count = tsk_fs_dir_getsize(dir); i < count && label.empty(); ++i) {
        const TSK_FS_NAME* name = tsk_fs_dir_get_name(dir, i);
        if (!name || !name->name || (name->flags & TSK_FS_NAME_FLAG_UNALLOC)) continue;
        std::string_view text = name->name;
        if (text.size() > Suffix.size() && text.substr(text.size() - Suffix.size()) == Suffix)
            label = TrimmedText(name->name, text.size() - Suffix.size());
    }
    tsk_fs_dir_close(dir);
    return label;
}

// A FAT volume's label: its root directory's, else its boot sector's.
std::string FatLabel(TSK_FS_INFO* fs) {
    std::string label = RootDirectoryLabel(fs);
    if (!label.empty() || fs->ftype == TSK_FS_TYPE_EXFAT) return label;
    uint8_t boot[512];
    if (!ReadFsBytes(fs, 0, boot, sizeof boot)) return label;
    size_t at = fs->ftype == TSK_FS_TYPE_FAT32 ? 64 : 36; // the drive number's place
    if (boot[at + 2] != 0x29) return label;               // no extended boot record
    label = TrimmedText(reinterpret_cast<const char*>(boot + at + 7), 11);
    return label == "NO NAME" ? std::string() : label;
}

std::string NtfsLabel(TSK_FS_INFO* fs) {
    constexpr TSK_INUM_T VolumeFile = 3;
    std::string label;
    TSK_FS_FILE* file = tsk_fs_file_open_meta(fs, nullptr, VolumeFile);
    if (!file) return label;
    const TSK_FS_ATTR* name = tsk_fs_file_attr_get_type(file, TSK_FS_ATTR_TYPE_NTFS_VNAME, 0, 0);
    if (name && (name->flags & TSK_FS_ATTR_RES) && name->rd.buf && name->size > 0)
        label = Utf8FromUtf16(name->rd.buf,
                              std::min(static_cast<size_t>(name->size), name->rd.buf_size));
    tsk_fs_file_close(file);
    return label;
}

std::string LabelOf(TSK_FS_INFO* fs) {
    if (IsFat(fs->ftype) || fs->ftype == TSK_FS_TYPE_EXFAT) return FatLabel(fs);
    if (IsExt(fs->ftype)) {
        auto* ext = reinterpret_cast<EXT2FS_INFO*>(fs);
        return ext->fs ? TrimmedText(ext->fs->s_volume_name, sizeof ext->fs->s_volume_name)
                       : std::string();
    }
    if (fs->ftype == TSK_FS_TYPE_NTFS) return NtfsLabel(fs);
    return std::string();
}

// A path without the walk's own names.
bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

class LibraryDisk {
  public:
    TSK_IMG_INFO* Image = nullptr;
    ExternalImage* External = nullptr;              // owned by Image
    std::map<uint64_t, OpenFileSystem> FileSystems; // by byte offset
    std::unordered_set<uint64_t> Absent;            // offsets where none was found

    ~LibraryDisk() {
        for (auto& entry : FileSystems)
            tsk_fs_close(entry.second.Fs);
        if (Image) tsk_img_close(Image);
    }

    // The file system that begins at the byte offset, of the kind named
    // (the library's name of a file system it found there before; empty:
    // any); nothing when the library finds none there. Named, the library
    // looks for that kind only: it does not search the disk for the rest.
    OpenFileSystem* FileSystemAt(uint64_t offset, const std::string& type = std::string()) {
        auto found = FileSystems.find(offset);
        if (found != FileSystems.end()) return &found->second;
        if (Absent.count(offset) || offset >= static_cast<uint64_t>(Image->size)) return nullptr;
        TSK_FS_INFO* fs = tsk_fs_open_img(Image, static_cast<TSK_OFF_T>(offset), KindNamed(type));
        if (!fs || fs->block_size == 0 || fs->last_block < fs->first_block) {
            if (fs) tsk_fs_close(fs);
            Absent.insert(offset);
            return nullptr;
        }
        OpenFileSystem& open = FileSystems[offset];
        open.Fs = fs;
        return &open;
    }

    static const ExtGeometry& ExtOf(OpenFileSystem& open) {
        if (!open.Ext)
            open.Ext = std::make_shared<const ExtGeometry>(
                IsExt(open.Fs->ftype) ? ReadExtGeometry(open.Fs) : ExtGeometry{});
        return *open.Ext;
    }

    const std::vector<MetadataArea>& AreasOf(OpenFileSystem& open) {
        if (!open.AreasRead) {
            open.AreasRead = true;
            TSK_FS_INFO* fs = open.Fs;
            if (IsFat(fs->ftype) || fs->ftype == TSK_FS_TYPE_EXFAT) {
                open.Areas = FatAreas(fs);
            } else if (IsExt(fs->ftype)) {
                open.Areas = ExtAreas(ExtOf(open));
            }
            SettleAreas(open.Areas, fs->first_block, fs->last_block);
        }
        return open.Areas;
    }
};

void LibraryDiskClose::operator()(LibraryDisk* disk) const {
    delete disk;
}

bool DiskLayout::Unknown() const {
    return Scheme == PartitionScheme::None && !FileSystemsUnread &&
           (Regions.empty() || !Regions.front().FileSystem.Found);
}

LibraryDiskHandle OpenLibraryDisk(const ByteSource& source, WalkProgress* walk) {
    if (source.Size == 0 || !source.Read || source.Size > static_cast<uint64_t>(INT64_MAX))
        return nullptr;
    auto* external = new ExternalImage();
    external->Source = source;
    external->Walk = walk;
    TSK_IMG_INFO* image = tsk_img_open_external(external, static_cast<TSK_OFF_T>(source.Size),
                                                SectorBytes, ReadImage, CloseImage, ShowImage);
    if (!image) {
        delete external;
        return nullptr;
    }
    LibraryDiskHandle disk(new LibraryDisk());
    disk->Image = image;
    disk->External = external;
    return disk;
}

namespace {

FileSystemSummary SummaryOf(LibraryDisk& disk, uint64_t offset) {
    FileSystemSummary summary;
    OpenFileSystem* open = disk.FileSystemAt(offset);
    if (!open) return summary;
    TSK_FS_INFO* fs = open->Fs;
    summary.Found = true;
    summary.Type = TypeName(fs->ftype);
    summary.Label = LabelOf(fs);
    summary.BlockSize = fs->block_size;
    summary.FirstSector = offset / SectorBytes;
    summary.FirstBlock = fs->first_block;
    summary.LastBlock = fs->last_block;
    summary.RootNumber = fs->root_inum;
    summary.JournalNumber = fs->journ_inum;
    if (IsFat(fs->ftype) || fs->ftype == TSK_FS_TYPE_EXFAT) {
        FatGeometry fat = ReadFatGeometry(fs);
        if (fat.Valid) summary.ClusterSize = fat.ClusterSectors * fat.SectorBytes;
    }
    return summary;
}

PartitionScheme SchemeOf(TSK_VS_TYPE_ENUM type) {
    switch (type) {
    case TSK_VS_TYPE_DOS:
        return PartitionScheme::Dos;
    case TSK_VS_TYPE_GPT:
        return PartitionScheme::Gpt;
    case TSK_VS_TYPE_BSD:
        return PartitionScheme::Bsd;
    case TSK_VS_TYPE_SUN:
        return PartitionScheme::Sun;
    case TSK_VS_TYPE_MAC:
        return PartitionScheme::Mac;
    default:
        return PartitionScheme::Other;
    }
}

// The number the system gives the partition: a DOS table's primary
// partitions 1-4 by their slot, each logical one (one to an extended
// table) 5 on; other tables by their slot.
int PartitionNumber(PartitionScheme scheme, const TSK_VS_PART_INFO& part) {
    if (scheme == PartitionScheme::Dos && part.table_num > 0) return 4 + part.table_num;
    return part.slot_num + 1;
}

// A GUID table behind a protective MBR (a partition of type EEh), as the
// kernel takes it; else whatever table the library finds. (The library's
// own search, finding both the protective MBR and the GUID table, keeps
// some memory of the one it drops.)
TSK_VS_INFO* OpenPartitionTable(TSK_IMG_INFO* image) {
    uint8_t mbr[512];
    bool protective = false;
    if (tsk_img_read(image, 0, reinterpret_cast<char*>(mbr), sizeof mbr) ==
            static_cast<ssize_t>(sizeof mbr) &&
        mbr[510] == 0x55 && mbr[511] == 0xAA) {
        for (int entry = 0; entry < 4; ++entry)
            protective = protective || mbr[446 + 16 * entry + 4] == 0xEE;
    }
    if (protective) {
        if (TSK_VS_INFO* gpt = tsk_vs_open(image, 0, TSK_VS_TYPE_GPT)) return gpt;
    }
    return tsk_vs_open(image, 0, TSK_VS_TYPE_DETECT);
}

} // namespace

DiskLayout ReadDiskLayout(LibraryDisk& disk, bool fileSystems) {
    DiskLayout layout;
    layout.FileSystemsUnread = !fileSystems;
    const uint64_t sectors = static_cast<uint64_t>(disk.Image->size) / SectorBytes +
                             (static_cast<uint64_t>(disk.Image->size) % SectorBytes ? 1 : 0);
    TSK_VS_INFO* vs = OpenPartitionTable(disk.Image);
    if (vs && vs->block_size >= SectorBytes && vs->block_size % SectorBytes == 0) {
        layout.Scheme = SchemeOf(vs->vstype);
        const char* name = tsk_vs_type_todesc(vs->vstype);
        layout.SchemeName = name ? name : "";
        const uint64_t unit = vs->block_size / SectorBytes;
        for (TSK_PNUM_T i = 0; i < vs->part_count; ++i) {
            const TSK_VS_PART_INFO* part = tsk_vs_part_get(vs, i);
            if (!part || part->len == 0) continue;
            LayoutRegion region;
            region.Kind = (part->flags & TSK_VS_PART_FLAG_ALLOC)     ? RegionKind::Partition
                          : (part->flags & TSK_VS_PART_FLAG_UNALLOC) ? RegionKind::Gap
                                                                     : RegionKind::Table;
            region.First = vs->offset / SectorBytes + part->start * unit;
            region.Last = region.First + part->len * unit - 1;
            region.Description = part->desc ? part->desc : "";
            if (region.Kind == RegionKind::Partition) {
                region.Number = PartitionNumber(layout.Scheme, *part);
                if (fileSystems) region.FileSystem = SummaryOf(disk, region.First * SectorBytes);
            }
            layout.Regions.push_back(std::move(region));
        }
        std::stable_sort(
            layout.Regions.begin(), layout.Regions.end(),
            [](const LayoutRegion& a, const LayoutRegion& b) { return a.First < b.First; });
    }
    if (vs) tsk_vs_close(vs);
    if (layout.Regions.empty()) {
        layout.Scheme = PartitionScheme::None;
        layout.SchemeName.clear();
        LayoutRegion whole;
        whole.Kind = RegionKind::WholeDisk;
        whole.First = 0;
        whole.Last = sectors > 0 ? sectors - 1 : 0;
        if (fileSystems) whole.FileSystem = SummaryOf(disk, 0);
        layout.Regions.push_back(std::move(whole));
    }
    return layout;
}

namespace {

// The region a sector lies in: a partition (or the whole disk) before a
// table's sectors, and those before a gap.
int RegionOfSector(const DiskLayout& layout, uint64_t sector) {
    int best = -1, bestRank = 0;
    for (size_t i = 0; i < layout.Regions.size(); ++i) {
        const LayoutRegion& region = layout.Regions[i];
        if (sector < region.First || sector > region.Last) continue;
        int rank = region.Kind == RegionKind::Gap ? 1 : region.Kind == RegionKind::Table ? 2 : 3;
        if (rank > bestRank) {
            best = static_cast<int>(i);
            bestRank = rank;
        }
    }
    return best;
}

} // namespace

SectorPlace PlaceOfSector(LibraryDisk& disk, const DiskLayout& layout, uint64_t sector) {
    SectorPlace place;
    place.Region = RegionOfSector(layout, sector);
    if (place.Region < 0) return place;
    const LayoutRegion& region = layout.Regions[static_cast<size_t>(place.Region)];
    place.SectorInRegion = sector - region.First;
    if (region.Kind == RegionKind::Table) place.Role = BlockRole::PartitionTable;
    if (!region.FileSystem.Found || sector < region.FileSystem.FirstSector) return place;
    OpenFileSystem* open =
        disk.FileSystemAt(region.FileSystem.FirstSector * SectorBytes, region.FileSystem.Type);
    if (!open) return place;
    TSK_FS_INFO* fs = open->Fs;
    uint64_t offset = (sector - region.FileSystem.FirstSector) * SectorBytes;
    uint64_t block = offset / fs->block_size;
    if (block < fs->first_block || block > fs->last_block) return place;
    place.InFileSystem = true;
    place.Block = block;
    place.BlockSize = fs->block_size;
    const std::vector<MetadataArea>& areas = disk.AreasOf(*open);
    auto area = std::upper_bound(areas.begin(), areas.end(), block,
                                 [](uint64_t b, const MetadataArea& a) { return b < a.First; });
    TSK_FS_BLOCK_FLAG_ENUM flags =
        fs->block_getflags ? fs->block_getflags(fs, block) : TSK_FS_BLOCK_FLAG_UNUSED;
    if (area != areas.begin() && block <= std::prev(area)->Last) {
        place.Role = std::prev(area)->Role;
        place.Copy = std::prev(area)->Copy;
    } else {
        place.Role = (flags & TSK_FS_BLOCK_FLAG_META) ? BlockRole::Metadata : BlockRole::Content;
    }
    place.Use = (flags & TSK_FS_BLOCK_FLAG_ALLOC)     ? BlockUse::Allocated
                : (flags & TSK_FS_BLOCK_FLAG_UNALLOC) ? BlockUse::Unallocated
                                                      : BlockUse::Unknown;
    if (region.FileSystem.ClusterSize != 0) {
        FatGeometry fat = ReadFatGeometry(fs);
        uint64_t inSectors = block * fs->block_size / fat.SectorBytes;
        if (fat.Valid && inSectors >= fat.ClusterArea) {
            place.InCluster = true;
            place.Cluster = 2 + (inSectors - fat.ClusterArea) / fat.ClusterSectors;
            place.ClusterSize = fat.ClusterSectors * fat.SectorBytes;
        }
    }
    return place;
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

namespace {

constexpr uint64_t MostEntriesEver = 16u << 20;
constexpr uint64_t MostRunsEver = 32u << 20;
constexpr uint64_t MostNameBytesEver = 1ull << 30;
constexpr int MostDepthEver = 256;
// The library reads a directory whole into memory, as large as the
// directory says it is: no real one comes near this.
constexpr uint64_t MostDirectoryBytesEver = 256u << 20;
constexpr uint64_t MostMemoryEver = 4ull << 30;
// How much of a FAT volume's free clusters the search for files with no
// name reads.
constexpr uint64_t UnnamedFatBytes = 256u << 20;

// An attribute's type as the disk gives it: any number, not only those
// the library's type names (read as bytes, so that no value is out of the
// type's range).
uint32_t TypeOf(const TSK_FS_ATTR& attr) {
    static_assert(sizeof attr.type == sizeof(uint32_t));
    uint32_t type = 0;
    std::memcpy(&type, &attr.type, sizeof type);
    return type;
}

// The name of an attribute that holds neither content nor an index.
std::string AttributeTypeName(uint32_t type) {
    switch (type) {
    case TSK_FS_ATTR_TYPE_NTFS_ATTRLIST:
        return "$ATTRIBUTE_LIST";
    case TSK_FS_ATTR_TYPE_NTFS_SEC:
        return "$SECURITY_DESCRIPTOR";
    case TSK_FS_ATTR_TYPE_NTFS_REPARSE:
        return "$REPARSE_POINT";
    case TSK_FS_ATTR_TYPE_NTFS_EA:
        return "$EA";
    case TSK_FS_ATTR_TYPE_NTFS_LOG:
        return "$LOGGED_UTILITY_STREAM";
    case TSK_FS_ATTR_TYPE_HFS_RSRC:
        return "resource fork";
    case TSK_FS_ATTR_TYPE_HFS_EXT_ATTR:
        return "extended attributes";
    case TSK_FS_ATTR_TYPE_HFS_COMP_REC:
        return "compression records";
    default:
        return "attribute " + std::to_string(type);
    }
}

// What part of a file an attribute holds, and the name the part goes by
// after the file's path (empty: none).
OwnerPart PartOfAttribute(TSK_FS_FILE* file, const TSK_FS_ATTR& attr, std::string& name) {
    name = attr.name ? attr.name : "";
    const uint32_t type = TypeOf(attr);
    switch (type) {
    case TSK_FS_ATTR_TYPE_UNIX_INDIR:
    case TSK_FS_ATTR_TYPE_UNIX_EXTENT:
        name.clear();
        return OwnerPart::Mapping;
    case TSK_FS_ATTR_TYPE_NTFS_IDXALLOC:
    case TSK_FS_ATTR_TYPE_NTFS_BITMAP:
        if (name == "$I30") name.clear();
        return name.empty() ? OwnerPart::DirectoryIndex : OwnerPart::Stream;
    default:
        break;
    }
    TSK_FS_INFO* fs = file->fs_info;
    bool isDefault =
        fs->get_default_attr_type && type == static_cast<uint32_t>(fs->get_default_attr_type(file));
    if ((isDefault || type == TSK_FS_ATTR_TYPE_NTFS_DATA) && name.empty()) return OwnerPart::Data;
    if (!name.empty() && (type == TSK_FS_ATTR_TYPE_NTFS_DATA || isDefault))
        return OwnerPart::Stream;
    name = AttributeTypeName(type);
    return OwnerPart::Attribute;
}

bool AttributeHasBlocks(const TSK_FS_ATTR& attr) {
    if (!(attr.flags & TSK_FS_ATTR_NONRES)) return false;
    for (const TSK_FS_ATTR_RUN* run = attr.nrd.run; run; run = run->next) {
        if (run->len != 0 &&
            !(run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)))
            return true;
    }
    return false;
}

class OwnerWalk {
  public:
    OwnerWalk(TSK_FS_INFO* fs, ExternalImage& image, const ExtGeometry& ext,
              const WalkLimits& limits, WalkProgress& progress, OwnerIndex& index)
        : Fs(fs), Image(image), Ext(ext), Limits(limits), Progress(progress), Index(index) {}

    WalkResult Run() {
        Index.BlockSize = Fs->block_size;
        Index.FirstSector = static_cast<uint64_t>(Fs->offset) / SectorBytes;
        Index.FirstBlock = Fs->first_block;
        Index.LastBlock = Fs->last_block;
        // A root that cannot be read: no name is known, but the files
        // may still be found by their numbers.
        TSK_FS_FILE* root = ExtInodeRecord(Fs, Ext, Fs->root_inum) == InodeRecord::Unsafe
                                ? nullptr
                                : tsk_fs_file_open_meta(Fs, nullptr, Fs->root_inum);
        if (!root || !root->meta) {
            if (root) tsk_fs_file_close(root);
            Damaged = true;
            if (!Stopped()) WalkUnnamed();
            return Finish();
        }
        SeenFiles.insert(Fs->root_inum);
        SeenDirectories.insert(Fs->root_inum);
        uint32_t rootEntry =
            AddOwnerEntry(Index, NoOwnerEntry, "", Fs->root_inum,
                          static_cast<uint64_t>(std::max<TSK_OFF_T>(root->meta->size, 0)),
                          OwnerDirectory, OwnerPart::Data);
        AddRuns(root, rootEntry);
        const bool rootTooLarge =
            static_cast<uint64_t>(root->meta->size) > Limits.MostDirectoryBytes;
        tsk_fs_file_close(root);
        if (rootTooLarge) {
            Damaged = true;
        } else {
            WalkDirectory(Fs->root_inum, rootEntry, 0, 0.0, 0.9, false);
        }
        if (!Stopped()) WalkUnnamed();
        return Finish();
    }

  private:
    WalkResult Finish() {
        FinishOwnerIndex(Index);
        Index.Complete = !Damaged && !LimitReached && !GaveUp();
        if (GaveUp()) return WalkResult::GaveUp;
        Progress.Done.store(WalkWhole, std::memory_order_relaxed);
        return Index.Complete ? WalkResult::Done : WalkResult::Partial;
    }

    bool GaveUp() const { return Progress.GiveUp.load(std::memory_order_relaxed); }
    bool Stopped() const { return LimitReached || GaveUp(); }

    void CheckLimits() {
        if (Index.Entries.size() > Limits.MostEntries || Index.Runs.size() > Limits.MostRuns ||
            Index.Names.size() > Limits.MostNameBytes)
            LimitReached = true;
    }

    void ShowProgress(double done) {
        auto parts = static_cast<uint32_t>(std::clamp(done, 0.0, 1.0) * (WalkWhole - 1));
        Progress.Steps.fetch_add(1, std::memory_order_relaxed);
        if (parts > Progress.Done.load(std::memory_order_relaxed))
            Progress.Done.store(parts, std::memory_order_relaxed);
    }

    // Adds the runs of every attribute of the file that lies in blocks:
    // its data to the entry, each other part to an entry of its own.
    void AddRuns(TSK_FS_FILE* file, uint32_t entry) {
        int count = tsk_fs_file_attr_getsize(file);
        for (int i = 0; i < count && !Stopped(); ++i) {
            const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
            if (!attr || !AttributeHasBlocks(*attr)) continue;
            std::string name;
            OwnerPart part = PartOfAttribute(file, *attr, name);
            uint32_t owner = entry;
            uint64_t size = static_cast<uint64_t>(std::max<TSK_OFF_T>(attr->size, 0));
            if (part == OwnerPart::Data) {
                Index.Entries[entry].Size = size;
            } else {
                owner = AddOwnerEntry(Index, entry, name, Index.Entries[entry].Number, size,
                                      OwnerPartOf, part);
            }
            for (const TSK_FS_ATTR_RUN* run = attr->nrd.run; run && !LimitReached;
                 run = run->next) {
                if (run->len == 0 ||
                    (run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)))
                    continue;
                AddOwnerRun(Index, owner, run->addr, run->offset, run->len);
                CheckLimits();
            }
            CheckLimits();
        }
    }

    bool HasBlocks(TSK_FS_FILE* file) {
        int count = tsk_fs_file_attr_getsize(file);
        for (int i = 0; i < count; ++i) {
            const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
            if (attr && AttributeHasBlocks(*attr)) return true;
        }
        return false;
    }

    // One name of a directory.
    void AddName(TSK_FS_FILE* file, uint32_t parent, int depth, double from, double share) {
        const TSK_FS_NAME* name = file->name;
        const TSK_FS_META* meta = file->meta;
        const bool nameDeleted = (name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
        // A deleted name whose inode now holds another file: the blocks are
        // that file's, found under its own name.
        if (nameDeleted && meta && (meta->flags & TSK_FS_META_FLAG_ALLOC)) return;
        const bool directory =
            meta ? meta->type == TSK_FS_META_TYPE_DIR : name->type == TSK_FS_NAME_TYPE_DIR;
        // A second name of a file (a hard link), or a directory met again.
        if (meta && !SeenFiles.insert(meta->addr).second) return;
        if (!directory && (!meta || !HasBlocks(file))) return;
        uint16_t flags = static_cast<uint16_t>((directory ? OwnerDirectory : 0) |
                                               (nameDeleted ? OwnerDeleted : 0));
        uint64_t number = meta ? meta->addr : name->meta_addr;
        uint64_t size = meta ? static_cast<uint64_t>(std::max<TSK_OFF_T>(meta->size, 0)) : 0;
        const char* text = name->name ? name->name : "";
        uint32_t entry = AddOwnerEntry(Index, parent, text, number, size, flags, OwnerPart::Data);
        CheckLimits();
        if (meta) AddRuns(file, entry);
        if (!directory || !meta || Stopped() || !SeenDirectories.insert(meta->addr).second) return;
        if (depth >= Limits.MostDepth ||
            static_cast<uint64_t>(meta->size) > Limits.MostDirectoryBytes) {
            if (!nameDeleted) Damaged = true;
            return;
        }
        WalkDirectory(meta->addr, entry, depth + 1, from, share, nameDeleted);
    }

    void WalkDirectory(TSK_INUM_T address, uint32_t entry, int depth, double from, double share,
                       bool deleted) {
        TSK_FS_DIR* dir = tsk_fs_dir_open_meta(Fs, address);
        if (!dir) {
            // A deleted directory's blocks may hold anything by now.
            if (!deleted) Damaged = true;
            return;
        }
        size_t count = tsk_fs_dir_getsize(dir);
        for (size_t i = 0; i < count && !Stopped(); ++i) {
            double at = from + share * static_cast<double>(i) / static_cast<double>(count);
            ShowProgress(at);
            // The library's own names: the directory itself and its
            // parent, the files it makes up ($MBR, $FAT1) and its
            // directory of files with no name, which the walk of the
            // unnamed finds without reading them as a directory.
            const TSK_FS_NAME* name = tsk_fs_dir_get_name(dir, i);
            if (!name || !name->name || IsDotName(name->name) ||
                name->type == TSK_FS_NAME_TYPE_VIRT || name->type == TSK_FS_NAME_TYPE_VIRT_DIR)
                continue;
            if (ExtInodeRecord(Fs, Ext, name->meta_addr) == InodeRecord::Unsafe) {
                Damaged = true;
                continue;
            }
            TSK_FS_FILE* file = tsk_fs_dir_get(dir, i);
            if (!file) continue;
            if (file->name && !(file->meta && file->meta->type == TSK_FS_META_TYPE_VIRT))
                AddName(file, entry, depth, at, share / static_cast<double>(count));
            tsk_fs_file_close(file);
        }
        tsk_fs_dir_close(dir);
    }

    // Every file that no name reached: deleted ones whose names are gone
    // (the library's orphans) and the file system's own files that no
    // directory names (ext's journal, its resize inode). Each is known by
    // its number; none is read as a directory.
    void WalkUnnamed() {
        if (Fs->last_inum < Fs->first_inum) return;
        if (!Ext.Groups.empty()) {
            WalkUnnamedInodes();
            return;
        }
        auto found = [](TSK_FS_FILE* file, void* walk) {
            return static_cast<OwnerWalk*>(walk)->AddUnnamed(file);
        };
        auto flags = static_cast<TSK_FS_META_FLAG_ENUM>(
            TSK_FS_META_FLAG_ALLOC | TSK_FS_META_FLAG_UNALLOC | TSK_FS_META_FLAG_USED);
        // A FAT volume's files with no name are entries in any cluster: the
        // library looks through the free ones for them, reading them all.
        // A live file always has a name, and the search reads no more than
        // UnnamedFatBytes: a large card is not read whole for them.
        const bool fat = IsFat(Fs->ftype) || Fs->ftype == TSK_FS_TYPE_EXFAT;
        const uint64_t before = Image.MostBytesRead;
        if (fat) {
            flags = static_cast<TSK_FS_META_FLAG_ENUM>(TSK_FS_META_FLAG_UNALLOC |
                                                       TSK_FS_META_FLAG_USED);
            Image.MostBytesRead = std::min(before, Image.BytesRead + UnnamedFatBytes);
        }
        if (tsk_fs_meta_walk(Fs, Fs->first_inum, Fs->last_inum, flags, found, this) && !GaveUp())
            Damaged = true;
        Image.MostBytesRead = before;
    }

    // The same for ext, inode by inode, each record looked at before the
    // library reads it (the last number is the library's own directory of
    // files with no name).
    void WalkUnnamedInodes() {
        // Only the inodes of the groups on the disk, whatever the
        // superblock claims.
        TSK_INUM_T end = Fs->last_inum;
        if (Ext.Groups.size() < (UINT64_MAX - 1) / Ext.InodesPerGroup)
            end = std::min<TSK_INUM_T>(end, Ext.Groups.size() * Ext.InodesPerGroup + 1);
        for (TSK_INUM_T inum = Fs->first_inum; inum < end && !Stopped(); ++inum) {
            if (inum % 1024 == 0)
                ShowProgress(0.9 + 0.1 * static_cast<double>(inum - Fs->first_inum) /
                                       static_cast<double>(end - Fs->first_inum));
            if (SeenFiles.count(inum)) continue;
            InodeRecord record = ExtInodeRecord(Fs, Ext, inum);
            if (record == InodeRecord::Unused) continue;
            if (record == InodeRecord::Unsafe) {
                Damaged = true;
                continue;
            }
            TSK_FS_FILE* file = tsk_fs_file_open_meta(Fs, nullptr, inum);
            if (!file) continue;
            AddUnnamed(file);
            tsk_fs_file_close(file);
        }
    }

    TSK_WALK_RET_ENUM AddUnnamed(TSK_FS_FILE* file) {
        if (Stopped()) return TSK_WALK_STOP;
        const TSK_FS_META* meta = file->meta;
        if (!meta || meta->type == TSK_FS_META_TYPE_VIRT || meta->type == TSK_FS_META_TYPE_VIRT_DIR)
            return TSK_WALK_CONT;
        double span = static_cast<double>(Fs->last_inum - Fs->first_inum) + 1;
        ShowProgress(0.9 + 0.1 * static_cast<double>(meta->addr - Fs->first_inum) / span);
        if (SeenFiles.count(meta->addr) || !HasBlocks(file)) return TSK_WALK_CONT;
        SeenFiles.insert(meta->addr);
        uint16_t flags = OwnerUnnamed;
        if (meta->flags & TSK_FS_META_FLAG_UNALLOC) flags |= OwnerDeleted;
        if (meta->type == TSK_FS_META_TYPE_DIR) flags |= OwnerDirectory;
        uint32_t entry = AddOwnerEntry(Index, NoOwnerEntry, "", meta->addr,
                                       static_cast<uint64_t>(std::max<TSK_OFF_T>(meta->size, 0)),
                                       flags, OwnerPart::Data);
        AddRuns(file, entry);
        CheckLimits();
        return Stopped() ? TSK_WALK_STOP : TSK_WALK_CONT;
    }

    TSK_FS_INFO* Fs;
    ExternalImage& Image;
    const ExtGeometry& Ext;
    const WalkLimits& Limits;
    WalkProgress& Progress;
    OwnerIndex& Index;
    std::unordered_set<uint64_t> SeenFiles;
    std::unordered_set<uint64_t> SeenDirectories;
    bool Damaged = false;
    bool LimitReached = false;
};

} // namespace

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

WalkResult WalkOwners(LibraryDisk& disk, const LayoutRegion& region, const WalkLimits& limits,
                      WalkProgress& progress, OwnerIndex& index) {
    index = OwnerIndex{};
    if (!region.FileSystem.Found) return WalkResult::NoFileSystem;
    OpenFileSystem* open =
        disk.FileSystemAt(region.FileSystem.FirstSector * SectorBytes, region.FileSystem.Type);
    if (!open) return WalkResult::NoFileSystem;
    disk.External->BytesRead = 0;
    disk.External->MostBytesRead = limits.MostBytesRead;
    WalkResult result =
        OwnerWalk(open->Fs, *disk.External, LibraryDisk::ExtOf(*open), limits, progress, index)
            .Run();
    disk.External->MostBytesRead = UINT64_MAX;
    return result;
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

namespace {

// "#N": a decimal number, nothing else.
bool ParseEntryNumber(const std::string& text, uint64_t& number) {
    if (text.size() < 2 || text[0] != '#' || text.size() > 21) return false;
    number = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (number > (UINT64_MAX - digit) / 10) return false;
        number = number * 10 + digit;
    }
    return true;
}

// Looks the path up, a directory at a time, each directory looked at
// before the library reads it: 0 found, 1 not there, -1 the disk could
// not be read. A live name goes before a deleted one of the same spelling.
int FindPath(TSK_FS_INFO* fs, const ExtGeometry& ext, uint64_t mostDirectoryBytes,
             const std::string& path, TSK_INUM_T& inum, bool& deleted) {
    inum = fs->root_inum;
    deleted = false;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (ExtInodeRecord(fs, ext, inum) == InodeRecord::Unsafe) return 1;
        TSK_FS_FILE* here = tsk_fs_file_open_meta(fs, nullptr, inum);
        bool directory = here && here->meta && here->meta->type == TSK_FS_META_TYPE_DIR &&
                         static_cast<uint64_t>(here->meta->size) <= mostDirectoryBytes;
        if (here) tsk_fs_file_close(here);
        if (!directory) return 1;
        tsk_error_reset();
        TSK_FS_DIR* dir = tsk_fs_dir_open_meta(fs, inum);
        if (!dir) {
            uint32_t error = tsk_error_get_errno();
            return error == TSK_ERR_IMG_READ || error == TSK_ERR_FS_READ ? -1 : 1;
        }
        const TSK_FS_NAME* live = nullptr;
        const TSK_FS_NAME* gone = nullptr;
        for (size_t i = 0, count = tsk_fs_dir_getsize(dir); i < count && !live; ++i) {
            const TSK_FS_NAME* name = tsk_fs_dir_get_name(dir, i);
            if (!name || !name->name || name->type == TSK_FS_NAME_TYPE_VIRT ||
                name->type == TSK_FS_NAME_TYPE_VIRT_DIR)
                continue;
            bool same =
                fs->name_cmp ? fs->name_cmp(fs, name->name, part.c_str()) == 0 : part == name->name;
            if (!same) continue;
            if (!(name->flags & TSK_FS_NAME_FLAG_UNALLOC)) {
                live = name;
            } else if (!gone) {
                gone = name;
            }
        }
        const TSK_FS_NAME* found = live ? live : gone;
        if (found) {
            inum = found->meta_addr;
            deleted = deleted || found == gone;
        }
        tsk_fs_dir_close(dir);
        if (!found) return 1;
    }
    return 0;
}

const TSK_FS_ATTR* ContentAttribute(TSK_FS_FILE* file, const std::string& stream) {
    int count = tsk_fs_file_attr_getsize(file);
    if (!stream.empty()) {
        for (int i = 0; i < count; ++i) {
            const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
            if (attr && attr->name && stream == attr->name &&
                TypeOf(*attr) != TSK_FS_ATTR_TYPE_NTFS_FNAME)
                return attr;
        }
        return nullptr;
    }
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get(file);
    // An NTFS directory's default attribute is its index root, inside its
    // record; its blocks are the index allocation's.
    if (file->meta->type == TSK_FS_META_TYPE_DIR &&
        (!attr || !(attr->flags & TSK_FS_ATTR_NONRES))) {
        for (int i = 0; i < count; ++i) {
            const TSK_FS_ATTR* index = tsk_fs_file_attr_get_idx(file, i);
            if (index && TypeOf(*index) == TSK_FS_ATTR_TYPE_NTFS_IDXALLOC) return index;
        }
    }
    return attr;
}

void AppendSectors(std::vector<SectorRun>& runs, uint64_t first, uint64_t count,
                   uint64_t fileOffset) {
    if (count == 0) return;
    if (!runs.empty()) {
        SectorRun& last = runs.back();
        if (last.Last + 1 == first &&
            last.FileOffset + (last.Last - last.First + 1) * SectorBytes == fileOffset) {
            last.Last += count;
            return;
        }
    }
    runs.push_back(SectorRun{first, first + count - 1, fileOffset});
}

// The sectors of the attribute that hold its first size bytes.
void SectorsOfAttribute(TSK_FS_INFO* fs, const TSK_FS_ATTR& attr, uint64_t size,
                        std::vector<SectorRun>& runs) {
    const uint64_t first = static_cast<uint64_t>(fs->offset) / SectorBytes;
    const uint64_t perBlock = std::max<uint64_t>(fs->block_size / SectorBytes, 1);
    for (const TSK_FS_ATTR_RUN* run = attr.nrd.run; run; run = run->next) {
        if (run->len == 0 ||
            (run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)))
            continue;
        if (run->addr > fs->last_block || run->len > fs->last_block - run->addr + 1) continue;
        if (run->offset > size / fs->block_size) break;
        uint64_t offset = run->offset * fs->block_size;
        if (offset >= size) break;
        uint64_t needed = (size - offset + SectorBytes - 1) / SectorBytes;
        AppendSectors(runs, first + run->addr * perBlock, std::min(run->len * perBlock, needed),
                      offset);
        if (runs.size() > MostRunsEver) break;
    }
}

// The sectors of an NTFS file's own MFT record, where its content lives
// when it is small.
void SectorsOfRecord(TSK_FS_INFO* fs, TSK_INUM_T inum, std::vector<SectorRun>& runs) {
    uint32_t recordBytes = reinterpret_cast<NTFS_INFO*>(fs)->mft_rsize_b;
    if (recordBytes < SectorBytes || recordBytes > (1u << 16)) return;
    TSK_FS_FILE* mft = tsk_fs_file_open_meta(fs, nullptr, 0);
    if (!mft) return;
    const TSK_FS_ATTR* data = mft->meta ? tsk_fs_file_attr_get(mft) : nullptr;
    if (data && (data->flags & TSK_FS_ATTR_NONRES) && inum < UINT64_MAX / recordBytes) {
        const uint64_t first = static_cast<uint64_t>(fs->offset) / SectorBytes;
        for (uint64_t at = inum * recordBytes; at < (inum + 1) * recordBytes; at += SectorBytes) {
            uint64_t block = at / fs->block_size;
            for (const TSK_FS_ATTR_RUN* run = data->nrd.run; run; run = run->next) {
                if (block < run->offset || block - run->offset >= run->len) continue;
                uint64_t byte =
                    (run->addr + block - run->offset) * fs->block_size + at % fs->block_size;
                AppendSectors(runs, first + byte / SectorBytes, 1, at - inum * recordBytes);
                break;
            }
        }
    }
    tsk_fs_file_close(mft);
}

} // namespace

FileLookup FindFileExtents(LibraryDisk& disk, const LayoutRegion& region, const std::string& name,
                           FileExtents& extents) {
    extents = FileExtents{};
    extents.Path = name;
    if (!region.FileSystem.Found) return FileLookup::NoFileSystem;
    OpenFileSystem* open =
        disk.FileSystemAt(region.FileSystem.FirstSector * SectorBytes, region.FileSystem.Type);
    if (!open) return FileLookup::NoFileSystem;
    TSK_FS_INFO* fs = open->Fs;
    const ExtGeometry& ext = LibraryDisk::ExtOf(*open);
    const uint64_t mostDirectoryBytes =
        std::min<uint64_t>(MostDirectoryBytesEver, static_cast<uint64_t>(disk.Image->size));
    TSK_INUM_T inum = 0;
    bool byNumber = false, nameDeleted = false;
    std::string stream;
    uint64_t number = 0;
    if (ParseEntryNumber(name, number)) {
        if (number < fs->first_inum || number > fs->last_inum) return FileLookup::NotFound;
        inum = number;
        byNumber = true;
    } else {
        if (name.empty()) return FileLookup::NotFound;
        int found = FindPath(fs, ext, mostDirectoryBytes, name, inum, nameDeleted);
        size_t colon = name.rfind(':');
        if (found == 1 && colon != std::string::npos && colon + 1 < name.size() &&
            name.find('/', colon) == std::string::npos) {
            stream = name.substr(colon + 1);
            found = FindPath(fs, ext, mostDirectoryBytes, name.substr(0, colon), inum, nameDeleted);
        }
        if (found < 0) return FileLookup::Unreadable;
        if (found > 0) return FileLookup::NotFound;
    }
    if (ExtInodeRecord(fs, ext, inum) == InodeRecord::Unsafe) return FileLookup::Unreadable;
    TSK_FS_FILE* file = tsk_fs_file_open_meta(fs, nullptr, inum);
    if (!file || !file->meta) {
        if (file) tsk_fs_file_close(file);
        return byNumber ? FileLookup::NotFound : FileLookup::Unreadable;
    }
    const TSK_FS_META* meta = file->meta;
    extents.Number = inum;
    extents.Directory = meta->type == TSK_FS_META_TYPE_DIR;
    extents.Deleted = nameDeleted || (meta->flags & TSK_FS_META_FLAG_UNALLOC) != 0;
    const TSK_FS_ATTR* attr = ContentAttribute(file, stream);
    if (!attr && !stream.empty()) {
        tsk_fs_file_close(file);
        return FileLookup::NotFound;
    }
    extents.Size = static_cast<uint64_t>(std::max<TSK_OFF_T>(attr ? attr->size : meta->size, 0));
    if (attr && (attr->flags & TSK_FS_ATTR_NONRES)) {
        SectorsOfAttribute(fs, *attr, extents.Size, extents.Runs);
    } else if (attr && fs->ftype == TSK_FS_TYPE_NTFS) {
        extents.InRecord = true;
        SectorsOfRecord(fs, inum, extents.Runs);
    }
    tsk_fs_file_close(file);
    return FileLookup::Found;
}
