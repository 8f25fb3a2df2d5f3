// The walk of a file system's files that fills an owner index: every name
// (deleted ones too), then every file that no name reached, each file's
// runs of blocks, within limits that a damaged file system cannot get past.
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "layout/disk_layout.h"
#include "layout/tsk_library.h"

using namespace library;

namespace {

// How much of a FAT volume's free clusters the search for files with no
// name reads.
constexpr uint64_t UnnamedFatBytes = 256u << 20;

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
