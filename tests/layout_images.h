// Disks for the layout tests, made at test time by the file-system tools
// (mkfs.fat and mtools, mkfs.ext4 and debugfs, mkntfs and ntfscp, sfdisk),
// and the file-system library's own command-line tools (mmls, fsstat,
// istat, fls, blkstat) as the oracle for what the program must find.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// A disk image, or why it could not be made (a tool missing).
struct MadeImage {
    std::string Path;
    std::string Missing; // empty when made
};

// Each made once for the test binary, in the test's temporary directory.
const MadeImage& Fat12Image(); // FLOPPY: files, a directory, a fragmented file, deleted ones
const MadeImage& Fat32Image(); // BIGFAT
const MadeImage& Ext4Image();  // extlabel, three block groups, a deleted file
const MadeImage& NtfsImage();  // NTVOL: a file in clusters, one inside its record
const MadeImage& ExFatImage(); // EXVOL
const MadeImage& MbrImage();   // FAT16 in partition 1, ext4 in partition 2
const MadeImage& GptImage();   // "alpha" FAT12, "beta" ext4, a gap between
const MadeImage& PlainImage(); // no table, no file system

// The library's tools, run on an image (offset: the file system's first
// sector).
struct PartitionRow {
    uint64_t Start = 0, End = 0;
    std::string Slot; // "000:001", "Meta", "-------"
    std::string Description;
};
std::vector<PartitionRow> ListPartitions(const std::string& image);
// fsstat's lines: the value after "Name:" ("File System Type", ...), empty
// when there is none.
std::string FileSystemStat(const std::string& image, uint64_t offset, const std::string& name);
// fsstat's layout lines "NAME: A - B" (or "NAME: A"), each range as given.
std::vector<std::pair<uint64_t, uint64_t>> LayoutRanges(const std::string& image, uint64_t offset,
                                                        const std::string& name);

struct ListedName {
    uint64_t Number = 0;
    std::string Path; // as fls -r -p shows it, without a leading "/"
    bool Deleted = false;
    bool Directory = false;
    bool Virtual = false; // the library's own ($MBR, $FAT1, $OrphanFiles)
    bool Reused = false;  // "(realloc)": the inode now holds another file
};
std::vector<ListedName> ListNames(const std::string& image, uint64_t offset);
// istat's blocks of the file (FAT: its sectors), every attribute that lies
// in blocks, in the order listed (a hole as block 0).
std::vector<uint64_t> FileBlocks(const std::string& image, uint64_t offset, uint64_t number);
// The blocks of the file's content only (its first non-resident data
// attribute on NTFS).
std::vector<uint64_t> ContentBlocks(const std::string& image, uint64_t offset, uint64_t number);
// blkstat: "Allocated" or "Not Allocated".
bool BlockAllocated(const std::string& image, uint64_t offset, uint64_t block);
// Every block that a listed file or the root directory holds, and the
// files that hold it (holes left out); of the extra numbers (files that
// no directory names), their content's blocks.
std::map<uint64_t, std::set<uint64_t>> BlockOwners(const std::string& image, uint64_t offset,
                                                   const std::vector<uint64_t>& extra = {});
// A command through sh; true when it ended with status 0.
bool RunQuietly(const std::string& command);
