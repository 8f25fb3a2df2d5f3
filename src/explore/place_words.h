// The words in which the program tells what the target holds at a place:
// a region of the layout (the rows of the layout window and of --map), a
// sector's partition and file system, and the files that own it (the lines
// of the where-is window, of --whose and of --find --owners). The windows
// and the batch runs say the same things in the same words; only their
// numbers and the way they show names from the disk differ (see
// WordsForm).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/layout.h"

// How numbers and names are written. On the screen: sectors, blocks and
// clusters as the status line shows them (decimal, or hexadecimal while
// numbers are shown so), bytes with their thousands set apart ("40,000")
// or in hexadecimal, and names from the disk in the screen's characters
// (ScreenName). In a batch run's lines: every number plain, decimal or
// upper-case hexadecimal (--hex), and the control bytes of names as
// escapes (\n, \x1B), so that a name can neither break a line nor reach
// the terminal as a command.
struct WordsForm {
    bool Hex = false;
    bool Screen = false;
};

// A sector, block or cluster number; a count or an offset of bytes.
std::string PlaceNumberText(uint64_t value, WordsForm form);
std::string ByteNumberText(uint64_t value, WordsForm form);
// A size in the unit that suits it: "512 B", "4.0 MiB", "1.5 GiB".
std::string SizeText(uint64_t bytes);
// A text from the disk (a label, a partition's name, a path) as the form
// shows it.
std::string DiskText(const std::string& text, WordsForm form);

// What the region is: "Partition 2: Linux (0x83)", "Unpartitioned space",
// the table's own sectors as the library names them ("Primary Table
// (#0)"), "No partition table"; and on a disk the library does not know,
// "No partition table or file system found".
std::string RegionWhatText(const DiskLayout& layout, const LayoutRegion& region, WordsForm form);
// The file system found in the region: its type and label (`Ext4
// "parttwo"`); empty when none was found.
std::string FileSystemText(const FileSystemSummary& fileSystem, WordsForm form);

// The pieces of one line of the where-is window, each after the first with
// its separator in front (", sectors 2048-10239"); a window breaks the line
// between pieces where it is too long.
using LinePieces = std::vector<std::string>;
// The sector's region: the partition with its number, the table's scheme,
// its type or name, its first and last sector and the sector's number in
// it; or "Unpartitioned space", "No partition table", the table's sectors.
LinePieces RegionLine(const DiskLayout& layout, const SectorPlace& place, WordsForm form);
// The file system there: its type and label, the block or cluster and its
// size, what the block is for and whether it is in use. Empty for a gap or
// a table's sectors.
LinePieces FileSystemLine(const DiskLayout& layout, const SectorPlace& place, WordsForm form);

// An owner of a sector: its path (a directory's with "/" after it) as
// the index knows it, not yet shown in any form; what follows the path:
// "(deleted)" and the bytes of the owner that the sector holds (" (deleted):
// bytes 1,536-2,047 of 40,000"), or that it holds only the owner's slack.
std::string OwnerPath(const SectorOwner& owner);
std::string OwnerDetailText(const SectorOwner& owner, WordsForm form);
// The bytes of a file that a sector holds, the first at offset: "bytes
// 512-1,023 of 40,000", "bytes 39,936-39,999 of 40,000, then slack".
std::string FileBytesText(uint64_t offset, uint64_t size, WordsForm form);

// What owns the sector, in one line, for --whose and --find --owners: the
// owners, joined by "; " (the block's role first when it is not plain
// content: "journal: #8: bytes ..."); without owners, what the sector is
// for ("inode table, allocated", "content, unallocated", "Unpartitioned
// space", "partition table").
std::string SectorOwnersText(const DiskLayout& layout, const SectorDescription& description,
                             WordsForm form);
