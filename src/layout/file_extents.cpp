// A file's sectors, by its path or its number, in absolute sectors of the
// disk.
#include <algorithm>

#include "layout/disk_layout.h"
#include "layout/tsk_library.h"

using namespace library;

namespace {

// "#N": a decimal number, nothing else.
bool ParseEntryNumber(const std::string& text, uint64_t& number) {
    // At most 20 digits after the "#", as many as the largest 64-bit number has. A false return
    // can leave number partly filled, so it counts only when the function returns true.
    if (text.size() < 2 || text[0] != '#' || text.size() > 21) return false;
    number = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before the multiplication, which could otherwise wrap round to another file's
        // number: after 1844674407370955161 a digit 5 still fits (UINT64_MAX), while a 6 is
        // refused.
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
    // A path with no parts of its own, such as "/" or ".", passes through the loop without a
    // lookup and gives the root directory.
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
        // The size is checked here because the library reads a directory whole into memory. A path
        // that goes on through a plain file, as in "file/x", ends here too, as not there.
        bool directory = here && here->meta && here->meta->type == TSK_FS_META_TYPE_DIR &&
                         static_cast<uint64_t>(here->meta->size) <= mostDirectoryBytes;
        if (here) tsk_fs_file_close(here);
        if (!directory) return 1;
        // The error is cleared first, so that the number read after a failed open belongs to this
        // open and not to an earlier call. Only a failed read gives -1; other failures count as
        // not there.
        tsk_error_reset();
        TSK_FS_DIR* dir = tsk_fs_dir_open_meta(fs, inum);
        if (!dir) {
            uint32_t error = tsk_error_get_errno();
            return error == TSK_ERR_IMG_READ || error == TSK_ERR_FS_READ ? -1 : 1;
        }
        const TSK_FS_NAME* live = nullptr;
        const TSK_FS_NAME* gone = nullptr;
        // The search goes on past a deleted match, since a live one may follow, and stops at the
        // first live one. Among deleted names the first is kept.
        for (size_t i = 0, count = tsk_fs_dir_getsize(dir); i < count && !live; ++i) {
            const TSK_FS_NAME* name = tsk_fs_dir_get_name(dir, i);
            if (!name || !name->name || name->type == TSK_FS_NAME_TYPE_VIRT ||
                name->type == TSK_FS_NAME_TYPE_VIRT_DIR)
                continue;
            // The file system's own comparison decides, so a file system that ignores case matches
            // names in either case; without one the bytes must be equal.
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
            // The names belong to the open directory, so the number is copied out before the
            // directory is closed.
            inum = found->meta_addr;
            // Once set this stays set: a live name below a deleted directory is still reported as
            // deleted.
            deleted = deleted || found == gone;
        }
        tsk_fs_dir_close(dir);
        if (!found) return 1;
    }
    return 0;
}

// Picks the attribute whose sectors are wanted: the named stream, spelled exactly, or the default
// content when stream is empty. It may return nullptr. The attribute belongs to the file, so the
// caller must finish with it before closing the file.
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

// Joins a run to the last one only when it follows on both the disk and in the file. With 512-byte
// sectors, 100-107 at byte 0 takes in sector 108 at byte 4096; at byte 8192 a hole lies between,
// and a new run begins.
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
        // A run that leaves the file system is skipped and the rest still listed. Written as a
        // subtraction, after the address is known to be in range, so that a huge length cannot
        // overflow.
        if (run->addr > fs->last_block || run->len > fs->last_block - run->addr + 1) continue;
        // Dividing the size keeps the multiplication below from overflowing. Leaving the loop
        // relies on the runs coming in file order.
        if (run->offset > size / fs->block_size) break;
        uint64_t offset = run->offset * fs->block_size;
        if (offset >= size) break;
        // Rounded up to whole sectors: with 512-byte sectors, a 5000-byte file whose second run
        // starts at byte 4096 has 904 bytes left, so 2 sectors of that run are listed, not its
        // whole block.
        uint64_t needed = (size - offset + SectorBytes - 1) / SectorBytes;
        AppendSectors(runs, first + run->addr * perBlock, std::min(run->len * perBlock, needed),
                      offset);
        if (runs.size() > MostRunsEver) break;
    }
}

// The sectors of an NTFS file's own MFT record, where its content lives
// when it is small.
void SectorsOfRecord(TSK_FS_INFO* fs, TSK_INUM_T inum, std::vector<SectorRun>& runs) {
    // The cast holds only for an NTFS file system, which the caller checks first.
    uint32_t recordBytes = reinterpret_cast<NTFS_INFO*>(fs)->mft_rsize_b;
    if (recordBytes < SectorBytes || recordBytes > (1u << 16)) return;
    TSK_FS_FILE* mft = tsk_fs_file_open_meta(fs, nullptr, 0);
    if (!mft) return;
    const TSK_FS_ATTR* data = mft->meta ? tsk_fs_file_attr_get(mft) : nullptr;
    // The bound on inum keeps (inum + 1) * recordBytes from overflowing.
    if (data && (data->flags & TSK_FS_ATTR_NONRES) && inum < UINT64_MAX / recordBytes) {
        const uint64_t first = static_cast<uint64_t>(fs->offset) / SectorBytes;
        // Taken a sector at a time, since the MFT can itself be in pieces. With 1024-byte records
        // and 512-byte sectors, entry 5 is at bytes 5120 and 5632 of the MFT; each is mapped
        // through its runs, and AppendSectors joins neighbours again.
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
        // The whole name is tried first, so a file with a colon in its own name goes before a
        // stream. Only when it is not there is "dir/a:b" split into the path "dir/a" and the
        // stream "b"; the colon must be in the last part with something after it.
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
    // Checked before the library opens the record, for a number given by the caller as well as one
    // found by path.
    if (ExtInodeRecord(fs, ext, inum) == InodeRecord::Unsafe) return FileLookup::Unreadable;
    TSK_FS_FILE* file = tsk_fs_file_open_meta(fs, nullptr, inum);
    if (!file || !file->meta) {
        if (file) tsk_fs_file_close(file);
        // A number without a record is simply not there; a path whose name was found but whose
        // record does not open is a failed read.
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
    // A negative size from a damaged record becomes 0 instead of a huge unsigned number.
    extents.Size = static_cast<uint64_t>(std::max<TSK_OFF_T>(attr ? attr->size : meta->size, 0));
    // Content outside the record gives its own runs, and NTFS content inside it the record's
    // sectors. In other cases Runs stays empty, yet the file is still reported as found.
    if (attr && (attr->flags & TSK_FS_ATTR_NONRES)) {
        SectorsOfAttribute(fs, *attr, extents.Size, extents.Runs);
    } else if (attr && fs->ftype == TSK_FS_TYPE_NTFS) {
        extents.InRecord = true;
        SectorsOfRecord(fs, inum, extents.Runs);
    }
    tsk_fs_file_close(file);
    return FileLookup::Found;
}
