// The file-system library's own records, shared by this module's files
// that reach the library (and included by no other file): the image of the
// disk that the library reads, the file systems it has opened, what the
// module reads of their structures itself, and the inodes that it keeps
// from the library.
#pragma once

#include <tsk/libtsk.h>
// The library's ext2/3/4 records: the superblock and the group
// descriptors, for the roles of its metadata blocks and its inodes.
#include <tsk/fs/tsk_ext2fs.h>
// NTFS's record size, to find a small file's content in its record.
#include <tsk/fs/tsk_ntfs.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "layout/disk_records.h"

namespace library {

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
// A region of metadata blocks of a file system and what it is for.
struct MetadataArea {
    uint64_t First = 0; // blocks
    uint64_t Last = 0;
    BlockRole Role = BlockRole::Metadata;
    int Copy = 0;
};

struct OpenFileSystem {
    TSK_FS_INFO* Fs = nullptr;
    bool AreasRead = false;
    std::vector<MetadataArea> Areas;        // by First, not overlapping
    std::shared_ptr<const ExtGeometry> Ext; // ext's, once read
};
inline uint16_t Le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t Le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline bool IsFat(TSK_FS_TYPE_ENUM type) {
    return type == TSK_FS_TYPE_FAT12 || type == TSK_FS_TYPE_FAT16 || type == TSK_FS_TYPE_FAT32;
}

inline bool IsExt(TSK_FS_TYPE_ENUM type) {
    return type == TSK_FS_TYPE_EXT2 || type == TSK_FS_TYPE_EXT3 || type == TSK_FS_TYPE_EXT4;
}
// Reads count bytes of the file system at the byte offset; false unless all.
bool ReadFsBytes(TSK_FS_INFO* fs, uint64_t offset, uint8_t* buffer, size_t count);

ExtGeometry ReadExtGeometry(TSK_FS_INFO* fs);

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
InodeRecord ExtInodeRecord(TSK_FS_INFO* fs, const ExtGeometry& ext, TSK_INUM_T inum);

// A path without the walk's own names.
inline bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// An attribute's type as the disk gives it: any number, not only those
// the library's type names (read as bytes, so that no value is out of the
// type's range).
inline uint32_t TypeOf(const TSK_FS_ATTR& attr) {
    static_assert(sizeof attr.type == sizeof(uint32_t));
    uint32_t type = 0;
    std::memcpy(&type, &attr.type, sizeof type);
    return type;
}

} // namespace library

class LibraryDisk {
  public:
    TSK_IMG_INFO* Image = nullptr;
    library::ExternalImage* External = nullptr;              // owned by Image
    std::map<uint64_t, library::OpenFileSystem> FileSystems; // by byte offset
    std::unordered_set<uint64_t> Absent;                     // offsets where none was found

    ~LibraryDisk();
    // The file system that begins at the byte offset, of the kind named
    // (the library's name of a file system it found there before; empty:
    // any); nothing when the library finds none there. Named, the library
    // looks for that kind only: it does not search the disk for the rest.
    library::OpenFileSystem* FileSystemAt(uint64_t offset, const std::string& type = std::string());
    // An ext file system's groups, read once.
    static const library::ExtGeometry& ExtOf(library::OpenFileSystem& open);
    // Its metadata areas, read once.
    const std::vector<library::MetadataArea>& AreasOf(library::OpenFileSystem& open);
};
