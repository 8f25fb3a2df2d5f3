// The file-system library's room: the files of this module alone include
// its headers. The library reads the disk through a read function of ours
// (it never opens the target, and has nothing to write with); what it
// finds becomes our records. This file: the disk's image for the library,
// its partition table, its file systems and what their blocks are for.
#include "layout/disk_layout.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "layout/tsk_library.h"

using namespace library;

namespace {

// The library's read callback: it returns the bytes read, or -1 with the library's error set. The
// library hands back the TSK_IMG_INFO that OpenLibraryDisk registered, so the cast holds only
// while ExternalImage begins with that struct. While GiveUp is set each read fails, which lets a
// walk be stopped from outside while it is deep in library code.
ssize_t ReadImage(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buffer, size_t count) {
    auto* image = reinterpret_cast<ExternalImage*>(info);
    const char* why = nullptr;
    // Counted before the checks, so a refused read is a step too.
    if (image->Walk) image->Walk->Steps.fetch_add(1, std::memory_order_relaxed);
    if (image->Walk && image->Walk->GiveUp.load(std::memory_order_relaxed)) {
        why = "given up";
    } else if (offset < 0) {
        why = "offset before the disk";
    } else if (image->BytesRead > image->MostBytesRead) {
        // The total is compared before this read is added to it, so the read that crosses
        // MostBytesRead still succeeds and the next one is refused.
        why = "read too much";
    }
    size_t got = 0;
    // A short read at the end of the disk is no error: got is then less than count and is returned
    // as it is.
    if (!why && image->Source.Read(static_cast<uint64_t>(offset), buffer, count, got) != DosOk)
        why = "the disk could not be read";
    if (why) {
        // The library's callers look for the reason in its own error state, so an older error is
        // cleared before this one is set.
        tsk_error_reset();
        tsk_error_set_errno(TSK_ERR_IMG_READ);
        tsk_error_set_errstr("%s", why);
        return -1;
    }
    image->BytesRead += got;
    return static_cast<ssize_t>(got);
}

// The library calls this from tsk_img_close. It is what frees the ExternalImage once an image has
// been opened on it, so nothing else may delete it after that.
void CloseImage(TSK_IMG_INFO* info) {
    delete reinterpret_cast<ExternalImage*>(info);
}

void ShowImage(TSK_IMG_INFO*, FILE*) {}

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
    // These names are the ones TypeName gives, since PlaceOfSector passes a summary's Type back
    // through FileSystemAt. A name changed there has to change here too, or the search falls back
    // to trying all kinds.
    if (type == "NTFS") return TSK_FS_TYPE_NTFS_DETECT;
    if (type == "FAT12" || type == "FAT16" || type == "FAT32" || type == "exFAT")
        return TSK_FS_TYPE_FAT_DETECT;
    if (type == "Ext2" || type == "Ext3" || type == "Ext4") return TSK_FS_TYPE_EXT_DETECT;
    // A prefix test, as TypeName has three UFS names ("UFS 1", "UFS 1b", "UFS 2") and one search
    // finds them all.
    if (type.rfind("UFS", 0) == 0) return TSK_FS_TYPE_FFS_DETECT;
    if (type == "HFS+") return TSK_FS_TYPE_HFS_DETECT;
    if (type == "ISO9660") return TSK_FS_TYPE_ISO9660_DETECT;
    if (type == "YAFFS2") return TSK_FS_TYPE_YAFFS2_DETECT;
    if (type == "APFS") return TSK_FS_TYPE_APFS_DETECT;
    // An empty or unlisted name lets the library try the kinds it knows.
    return TSK_FS_TYPE_DETECT;
}

// The text of a fixed-width field on the disk, which need not end in a zero byte: the text stops
// at the first zero or at count, and the padding spaces go. "BOOT" padded to 11 characters gives
// "BOOT".
std::string TrimmedText(const char* bytes, size_t count) {
    std::string text(bytes, strnlen(bytes, count));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// UTF-16LE (an NTFS name) as UTF-8; a unit that is no character as "?".
std::string Utf8FromUtf16(const uint8_t* bytes, size_t count) {
    std::string text;
    // An odd last byte is left out, since a unit needs two.
    for (size_t i = 0; i + 1 < count; i += 2) {
        uint32_t c = Le16(bytes + i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < count) {
            uint32_t low = Le16(bytes + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // A surrogate pair makes one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600, written below as F0 9F 98 80. The extra step of i passes over
                // the low half, which would otherwise come out as a "?" of its own.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // Only the high half is replaced; the unit after it is looked at on its own in the
                // next round, so an ordinary character there is kept.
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

// Reads the boot sector anew at each call and leaves Valid false when it can't be read or its
// numbers don't hold together. Callers must look at Valid before they rely on the other fields,
// which may be filled in part.
FatGeometry ReadFatGeometry(TSK_FS_INFO* fs) {
    FatGeometry fat;
    uint8_t boot[512];
    if (!ReadFsBytes(fs, 0, boot, sizeof boot)) return fat;
    if (fs->ftype == TSK_FS_TYPE_EXFAT) {
        uint8_t sectorShift = boot[108], clusterShift = boot[109];
        // The two shifts may add up to 25 at most, which is exFAT's limit of 32 MiB to a cluster:
        // sectors of 512 bytes (shift 9) allow a cluster shift of 16, or 65,536 sectors. This also
        // keeps the shifts below and the cluster's size in bytes within 32 bits.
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
        // A 16-bit FAT size of zero means FAT32, which keeps a 32-bit size further on, with the
        // places of its FSInfo sector and backup boot sector. On FAT12/16 both places stay 0 and
        // match no sector in FatAreas, whose loop begins at 1.
        if (fat.FatSectors == 0) {
            fat.FatSectors = Le32(boot + 36);
            fat.FsInfo = Le16(boot + 48);
            fat.BackupBoot = Le16(boot + 50);
        }
        // This has to come before the division by SectorBytes in the next step.
        if (fat.SectorBytes < 512 || (fat.SectorBytes & (fat.SectorBytes - 1)) != 0) return fat;
        fat.RootSectors = (uint64_t{rootEntries} * 32 + fat.SectorBytes - 1) / fat.SectorBytes;
        // For a volume with 1 reserved sector, 2 FATs of 9 sectors and 224 root entries, the root
        // directory takes 224 * 32 / 512 = 14 sectors and cluster 2 begins at sector 1 + 18 + 14 =
        // 33. FAT32 has no root entries here, so its clusters follow the FATs directly.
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

// Turns a first block and a count into an inclusive range. A count of zero adds nothing, so
// callers can pass parts that a volume lacks; without the test, First 0 would give a Last that
// wraps round to the largest number.
void AddArea(std::vector<MetadataArea>& areas, uint64_t first, uint64_t count, BlockRole role,
             int copy = 0) {
    if (count > 0) areas.push_back(MetadataArea{first, first + count - 1, role, copy});
}

// Lists the areas in front of the clusters, in sectors, which are the library's blocks on FAT.
// Without a valid geometry the list is empty, and PlaceOfSector then falls back on the library's
// block flags.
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
            // Neighbouring sectors of one role grow into one area. With 32 reserved sectors,
            // FSInfo at 1 and the backup at 6, the areas are 0, 1, 2-5, 6 and 7-31.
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
    // RootSectors is 0 for FAT32 and exFAT, whose root directories lie in clusters, so no area is
    // added for them.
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
        // Multiplies up to the first power that is not below group: for 49, base 3 stops at 81 and
        // base 5 at 125, but base 7 stops at 49, so the group has a copy.
        uint64_t power = base;
        while (power < group)
            power *= base;
        if (power == group) return true;
    }
    return false;
}
// Sorted, cut to the file system's blocks, and the later of two that
// overlap (a damaged descriptor) cut to what the earlier leaves.
void SettleAreas(std::vector<MetadataArea>& areas, uint64_t firstBlock, uint64_t lastBlock) {
    std::vector<MetadataArea> kept;
    for (MetadataArea area : areas) {
        // Last is below First where a start from a damaged descriptor made the sum in AddArea wrap
        // round.
        if (area.Last < area.First || area.First > lastBlock || area.Last < firstBlock) continue;
        area.First = std::max(area.First, firstBlock);
        area.Last = std::min(area.Last, lastBlock);
        kept.push_back(area);
    }
    // Stable, so of two areas that begin at the same block the one added first stays in front and
    // wins the overlap.
    std::stable_sort(kept.begin(), kept.end(), [](const MetadataArea& a, const MetadataArea& b) {
        return a.First < b.First;
    });
    areas.clear();
    for (MetadataArea area : kept) {
        // After 0-10, an area 5-8 is dropped and an area 5-15 becomes 11-15. What remains is
        // sorted and free of overlaps, which the binary search in PlaceOfSector relies on.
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
        // Deleted entries are passed over, so an old label is not taken for the present one.
        if (!name || !name->name || (name->flags & TSK_FS_NAME_FLAG_UNALLOC)) continue;
        std::string_view text = name->name;
        // The name must be longer than the suffix, so an entry with nothing in front of it gives
        // no label and the search goes on.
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
    // The signature byte 0x29 at at + 2 is followed by a 4-byte serial number and then the label
    // of 11 bytes: it lies at offset 43 on FAT12/16 and at 71 on FAT32.
    label = TrimmedText(reinterpret_cast<const char*>(boot + at + 7), 11);
    // "NO NAME" is what formatting tools write for a volume without a label, so it counts as none.
    return label == "NO NAME" ? std::string() : label;
}

// NTFS keeps the volume's name as an attribute of record 3 of its file table. Only a resident
// value is read, straight from the attribute's buffer and no further than that buffer reaches; a
// missing name gives an empty label.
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

// The type is tested before the cast, since only an ext file system's TSK_FS_INFO is the head of
// an EXT2FS_INFO. The kinds not handled here get an empty label.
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
} // namespace

namespace library {

// True only when all count bytes were read, so callers need not deal with a buffer filled in part.
bool ReadFsBytes(TSK_FS_INFO* fs, uint64_t offset, uint8_t* buffer, size_t count) {
    return tsk_fs_read(fs, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(buffer),
                       count) == static_cast<ssize_t>(count);
}

// Works out the block groups from the superblock and then reads their descriptors. Valid means
// that the superblock's numbers can be used; Groups may still be empty, with meta block groups or
// after a failed read, so code that needs the descriptors must test both.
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
    // The superblock's descriptor size counts only with 64-bit block numbers; otherwise, and for
    // sizes out of range, a descriptor has 32 bytes.
    uint64_t descBytes = wide ? Le16(sb->s_desc_size) : 32;
    if (descBytes < 32 || descBytes > 1024) descBytes = 32;
    ext.BlocksPerGroup = Le32(sb->s_blocks_per_group);
    ext.InodesPerGroup = Le32(sb->s_inodes_per_group);
    ext.FirstData = Le32(sb->s_first_data_block);
    if (ext.BlocksPerGroup == 0 || ext.InodesPerGroup == 0) return ext;
    // Only the groups that begin on the disk: a superblock may claim more.
    ext.GroupCount = info->groups_count;
    // With last block 20,000, first data block 1 and 8,192 blocks per group, (20,000 - 1) / 8,192
    // + 1 = 3 groups begin on the disk, at blocks 1, 8,193 and 16,385.
    uint64_t onDisk = fs->last_block_act >= ext.FirstData
                          ? (fs->last_block_act - ext.FirstData) / ext.BlocksPerGroup + 1
                          : 0;
    ext.GroupCount = std::min(ext.GroupCount, onDisk);
    if (ext.GroupCount == 0) return ext;
    ext.InodeTableBlocks =
        (ext.InodesPerGroup * ext.InodeBytes + ext.BlockBytes - 1) / ext.BlockBytes;
    // Taken from the superblock's own group count, not the one cut to the disk, because each copy
    // of the table has room for all the groups claimed. 100 descriptors of 64 bytes fill 2 blocks
    // of 4,096.
    ext.DescBlocks =
        (uint64_t{info->groups_count} * descBytes + ext.BlockBytes - 1) / ext.BlockBytes;
    ext.ReservedDesc = Le16(sb->pad_or_gdt.s_reserved_gdt_blocks);
    // Set before the descriptors are read, so that ExtAreas can still name the superblock copies
    // when they are not to be had.
    ext.Valid = true;
    if (ext.MetaGroups) return ext;
    // Sized by the groups that lie on the disk, so a superblock with a huge group count can't ask
    // for a huge buffer.
    std::vector<uint8_t> descs(ext.GroupCount * descBytes);
    if (!ReadFsBytes(fs, static_cast<uint64_t>(info->groups_offset), descs.data(), descs.size()))
        return ext;
    ext.Groups.resize(ext.GroupCount);
    for (uint64_t g = 0; g < ext.GroupCount; ++g) {
        const uint8_t* d = descs.data() + g * descBytes;
        auto field = [&](size_t low, size_t high) {
            uint64_t value = Le32(d + low);
            // The upper halves of the block numbers lie in the second 32 bytes, which only
            // descriptors of 64 bytes or more have. For shorter ones the read would run into the
            // next descriptor.
            if (wide && descBytes >= 64) value |= uint64_t{Le32(d + high)} << 32;
            return value;
        };
        ext.Groups[g] = ExtGroup{field(0, 32), field(4, 36), field(8, 40)};
    }
    return ext;
}

// Lists the areas group by group, not in order of their blocks and, on a damaged disk, perhaps
// overlapping; AreasOf has SettleAreas put them right before anything searches them.
std::vector<MetadataArea> ExtAreas(const ExtGeometry& ext) {
    std::vector<MetadataArea> areas;
    if (!ext.Valid) return areas;
    // With blocks of 1 KiB the first group begins at block 1 and block 0 lies before it; with
    // larger blocks FirstData is 0 and nothing is added.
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
// Judges an inode by its raw record, without having the library load it, from whether the size it
// claims fits the blocks it holds. Without descriptors there is no record to find, and the answer
// is Load, unjudged.
InodeRecord ExtInodeRecord(TSK_FS_INFO* fs, const ExtGeometry& ext, TSK_INUM_T inum) {
    constexpr uint32_t InlineData = 0x10000000, Extents = 0x00080000, HugeFile = 0x00040000;
    if (!ext.Valid || ext.Groups.empty()) return InodeRecord::Load;
    if (inum == 0) return InodeRecord::Unsafe;
    // Inodes are numbered from 1: with 8,192 to a group, inode 8,192 is the last of group 0 and
    // inode 8,193 the first of group 1.
    uint64_t group = (inum - 1) / ext.InodesPerGroup;
    if (group >= ext.Groups.size()) return InodeRecord::Unsafe;
    uint64_t table = ext.Groups[group].InodeTable;
    // Keeps the product below from overflowing when a damaged descriptor gives an absurd table
    // block.
    if (table > UINT64_MAX / 2 / ext.BlockBytes) return InodeRecord::Unsafe;
    uint64_t at = table * ext.BlockBytes + ((inum - 1) % ext.InodesPerGroup) * ext.InodeBytes;
    // The first 128 bytes are common to all inode sizes and hold all the fields used here.
    uint8_t record[128];
    if (!ReadFsBytes(fs, at, record, sizeof record)) return InodeRecord::Unsafe;
    // A change time of zero is taken to mean that the inode was never used.
    if (Le32(record + 12) == 0) return InodeRecord::Unused;
    const uint32_t flags = Le32(record + 32);
    const uint64_t size = Le32(record + 4) | uint64_t{Le32(record + 108)} << 32;
    // Inline data lies within the inode itself, so a size larger than the inode contradicts the
    // flag.
    if (flags & InlineData) return size <= ext.InodeBytes ? InodeRecord::Load : InodeRecord::Unsafe;
    // ext's resize inode claims the whole range its indirect blocks could
    // map and holds a few of it: a sparse file the library reads well.
    constexpr TSK_INUM_T ResizeInode = 7;
    if ((flags & Extents) || inum == ResizeInode) return InodeRecord::Load;
    // i_blocks: 512-byte units, or the file system's blocks for a huge file.
    uint64_t held = Le32(record + 28) | uint64_t{Le16(record + 116)} << 32;
    // A count of 80 units of 512 bytes is 10 blocks of 4,096.
    held = (flags & HugeFile) ? held : held * 512 / ext.BlockBytes;
    if (held > ext.GroupCount * ext.BlocksPerGroup) return InodeRecord::Unsafe;
    const uint64_t claimed = size / ext.BlockBytes + 1;
    // A file may claim four times the blocks it holds and 64 more, which leaves room for moderate
    // holes. With 10 blocks of 4,096 held the limit is 104: a size of 400,000 claims 98 and
    // passes, a size of 1,000,000 claims 245 and does not.
    return claimed <= 4 * held + 64 ? InodeRecord::Load : InodeRecord::Unsafe;
}

} // namespace library

// The file systems read through the image, so they are closed before it. Closing the image also
// frees External, through CloseImage.
LibraryDisk::~LibraryDisk() {
    for (auto& entry : FileSystems)
        tsk_fs_close(entry.second.Fs);
    if (Image) tsk_img_close(Image);
}

// Opens the file system at a byte offset once and keeps it; the disk owns the result, and callers
// must not close it. Offsets where none was found are remembered in Absent and not tried again,
// whatever type a later call names. The type matters only for the first search at an offset.
OpenFileSystem* LibraryDisk::FileSystemAt(uint64_t offset, const std::string& type) {
    auto found = FileSystems.find(offset);
    if (found != FileSystems.end()) return &found->second;
    if (Absent.count(offset) || offset >= static_cast<uint64_t>(Image->size)) return nullptr;
    TSK_FS_INFO* fs = tsk_fs_open_img(Image, static_cast<TSK_OFF_T>(offset), KindNamed(type));
    // PlaceOfSector divides by the block size and relies on the block range, so a file system with
    // a zero size or a reversed range counts as not found.
    if (!fs || fs->block_size == 0 || fs->last_block < fs->first_block) {
        if (fs) tsk_fs_close(fs);
        Absent.insert(offset);
        return nullptr;
    }
    OpenFileSystem& open = FileSystems[offset];
    open.Fs = fs;
    return &open;
}

// Read on first use and kept. A file system that is not ext gets an empty ExtGeometry, so the
// question is settled once for it as well.
const ExtGeometry& LibraryDisk::ExtOf(OpenFileSystem& open) {
    if (!open.Ext)
        open.Ext = std::make_shared<const ExtGeometry>(
            IsExt(open.Fs->ftype) ? ReadExtGeometry(open.Fs) : ExtGeometry{});
    return *open.Ext;
}

const std::vector<MetadataArea>& LibraryDisk::AreasOf(OpenFileSystem& open) {
    if (!open.AreasRead) {
        // Set before the reading, so a failed attempt leaves an empty list and is not repeated for
        // each sector asked about.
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

namespace {

void CloseLibraryDisk(LibraryDisk* disk) {
    delete disk;
}

} // namespace

// Gives a null handle for a source that is empty, has no Read or is too large for the library's
// signed offsets. The walk pointer is kept, not owned: ReadImage follows it at each read, so it
// must outlive the reads made through this disk.
LibraryDiskHandle OpenLibraryDisk(const ByteSource& source, WalkProgress* walk) {
    if (source.Size == 0 || !source.Read || source.Size > static_cast<uint64_t>(INT64_MAX))
        return nullptr;
    auto* external = new ExternalImage();
    external->Source = source;
    external->Walk = walk;
    TSK_IMG_INFO* image = tsk_img_open_external(external, static_cast<TSK_OFF_T>(source.Size),
                                                SectorBytes, ReadImage, CloseImage, ShowImage);
    if (!image) {
        // The library has not taken the ExternalImage over when the opening fails, so it is freed
        // here; after a success only CloseImage frees it.
        delete external;
        return nullptr;
    }
    LibraryDiskHandle disk(new LibraryDisk(), LibraryDiskClose{CloseLibraryDisk});
    disk->Image = image;
    disk->External = external;
    return disk;
}

namespace {

// Copies what the library knows into a plain record that holds no pointer into it. When nothing
// opens at the offset, the summary comes back as constructed.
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
        // ClusterSize is filled in for FAT and exFAT alone, and PlaceOfSector takes a size other
        // than 0 as the sign that clusters are to be numbered.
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
        // The four entries of 16 bytes begin at offset 446 and have their type at byte 4: offsets
        // 450, 466, 482 and 498.
        for (int entry = 0; entry < 4; ++entry)
            protective = protective || mbr[446 + 16 * entry + 4] == 0xEE;
    }
    if (protective) {
        // When the GUID table can't be opened, the search below still has its turn and may find
        // the MBR's own table.
        if (TSK_VS_INFO* gpt = tsk_vs_open(image, 0, TSK_VS_TYPE_GPT)) return gpt;
    }
    return tsk_vs_open(image, 0, TSK_VS_TYPE_DETECT);
}

} // namespace

// Turns the library's partition list into regions in 512-byte sectors, sorted by their first
// sector. There is at least one region in the result: without a usable table, a single WholeDisk
// region covers everything. With fileSystems false no file system is opened, and FileSystemsUnread
// tells that an empty summary does not mean that none was found.
DiskLayout ReadDiskLayout(LibraryDisk& disk, bool fileSystems) {
    DiskLayout layout;
    layout.FileSystemsUnread = !fileSystems;
    // A last sector that is not full counts too: 1,000 bytes are 2 sectors.
    const uint64_t sectors = static_cast<uint64_t>(disk.Image->size) / SectorBytes +
                             (static_cast<uint64_t>(disk.Image->size) % SectorBytes ? 1 : 0);
    TSK_VS_INFO* vs = OpenPartitionTable(disk.Image);
    if (vs && vs->block_size >= SectorBytes && vs->block_size % SectorBytes == 0) {
        layout.Scheme = SchemeOf(vs->vstype);
        const char* name = tsk_vs_type_todesc(vs->vstype);
        layout.SchemeName = name ? name : "";
        // The table counts in blocks of its own: with blocks of 4,096 bytes unit is 8, and a
        // partition that starts at block 256 starts at sector 2,048.
        const uint64_t unit = vs->block_size / SectorBytes;
        for (TSK_PNUM_T i = 0; i < vs->part_count; ++i) {
            const TSK_VS_PART_INFO* part = tsk_vs_part_get(vs, i);
            // An empty entry has no last sector; region.Last would come out one before
            // region.First.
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
    // Closed only now, as the parts belong to it; the regions hold copies of their texts.
    if (vs) tsk_vs_close(vs);
    if (layout.Regions.empty()) {
        // A table may have been opened and yet given no regions, so the scheme and name set above
        // are taken back.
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
        // Only a higher rank replaces the best so far, so of two overlapping regions of one kind
        // the one that starts first wins.
        if (rank > bestRank) {
            best = static_cast<int>(i);
            bestRank = rank;
        }
    }
    return best;
}

} // namespace

// Fills the place step by step and returns early with what is known so far: first the region, then
// the block with its role and use, last the cluster. Region is -1 when no region holds the sector,
// and Block means something only when InFileSystem is true.
SectorPlace PlaceOfSector(LibraryDisk& disk, const DiskLayout& layout, uint64_t sector) {
    SectorPlace place;
    place.Region = RegionOfSector(layout, sector);
    if (place.Region < 0) return place;
    const LayoutRegion& region = layout.Regions[static_cast<size_t>(place.Region)];
    place.SectorInRegion = sector - region.First;
    if (region.Kind == RegionKind::Table) place.Role = BlockRole::PartitionTable;
    if (!region.FileSystem.Found || sector < region.FileSystem.FirstSector) return place;
    // If this disk has not opened the file system yet, the type found earlier narrows the
    // library's search to that kind.
    OpenFileSystem* open =
        disk.FileSystemAt(region.FileSystem.FirstSector * SectorBytes, region.FileSystem.Type);
    if (!open) return place;
    TSK_FS_INFO* fs = open->Fs;
    uint64_t offset = (sector - region.FileSystem.FirstSector) * SectorBytes;
    // With blocks of 4,096 bytes, sector 20 of the file system is at byte 10,240 and so in block
    // 2.
    uint64_t block = offset / fs->block_size;
    // A partition may be longer than its file system; a sector past the last block keeps its
    // region but gets no block.
    if (block < fs->first_block || block > fs->last_block) return place;
    place.InFileSystem = true;
    place.Block = block;
    place.BlockSize = fs->block_size;
    const std::vector<MetadataArea>& areas = disk.AreasOf(*open);
    // Finds the first area that begins after the block. As the areas are sorted and don't overlap,
    // only the one before it can hold the block: with areas 0-0, 1-31 and 32-40, block 5 leads to
    // 32-40 and so to 1-31.
    auto area = std::upper_bound(areas.begin(), areas.end(), block,
                                 [](uint64_t b, const MetadataArea& a) { return b < a.First; });
    TSK_FS_BLOCK_FLAG_ENUM flags =
        fs->block_getflags ? fs->block_getflags(fs, block) : TSK_FS_BLOCK_FLAG_UNUSED;
    if (area != areas.begin() && block <= std::prev(area)->Last) {
        place.Role = std::prev(area)->Role;
        place.Copy = std::prev(area)->Copy;
    } else {
        // Outside the known areas, and for file systems that AreasOf has none for, the library's
        // flags decide.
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
            // Clusters are numbered from 2. With the cluster area at sector 2,048 and 8 sectors to
            // a cluster, sector 2,060 is in cluster 2 + 12 / 8 = 3.
            place.Cluster = 2 + (inSectors - fat.ClusterArea) / fat.ClusterSectors;
            place.ClusterSize = fat.ClusterSectors * fat.SectorBytes;
        }
    }
    return place;
}
