// What the program finds in disks made at test time, checked against the
// file-system library's own tools: partition bounds, file system types and
// labels, the roles of metadata blocks, whether a block is in use, the
// owners of every block (deleted files too), and files' sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "harness.h"
#include "layout/layout.h"
#include "layout_images.h"
#include "platform/dos/dos_fault_injection.h"
#include "platform_fixture.h"
#include "target/open_target.h"

namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs in a test's own body, not in
// a helper. Inside a loop over cases it ends the whole test: the cases before the missing image
// have been checked, those after it have not.
#define NEED(image)                                                                                \
    if (!(image).Missing.empty()) GTEST_SKIP() << (image).Missing

// The most a test waits for a walk to end. A walk that hangs then shows as a state other than
// Ready and fails the test, instead of blocking the test binary.
constexpr int LongWaitMs = 60000;

// Disk is the opened target and State what was read from it. A test calls Open first, since
// RegionAt, RoleOfBlock and Index work on State; Index comes before any check that needs the
// owners of sectors.
class Layout : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        Configure("");
    }

    // The image as the program opens a target named on a batch command
    // line: for reading only, read through the program.
    void Open(const std::string& name) {
        // A test may open several images one after another with the same Disk and State, so the
        // last file is closed and its layout dropped before the next is opened. The ASSERTs below
        // return from Open alone: the calling test goes on after a failure here.
        if (DosFileIsOpen(Disk.TargetFile)) DosCloseFile(Disk.TargetFile);
        ForgetLayout(State);
        std::string problem;
        ASSERT_TRUE(OpenTargetForReading(Disk, name, problem)) << problem;
        ASSERT_TRUE(ReadLayout(State, Disk));
    }

    // The index of the region, built to its end.
    const OwnerIndex& Index(int region) {
        // The result of the start is not looked at, as the wait below gives the state that counts.
        // When no index is ready the caller gets an empty one, so that it can go on without a null
        // check, the failed EXPECT having already marked the test.
        StartOwnerIndex(State, region);
        EXPECT_EQ(WaitForOwnerIndex(State, region, LongWaitMs), IndexState::Ready);
        const OwnerIndex* index = ReadyOwnerIndex(State, region);
        static const OwnerIndex none;
        return index ? *index : none;
    }

    // The region whose file system begins at the sector.
    int RegionAt(uint64_t first) const {
        // Compares where the file system begins, not where the region does, and passes over
        // regions without one. The result is -1 when none fits, so callers check it before they
        // use it as an index.
        for (size_t i = 0; i < State.Layout.Regions.size(); ++i) {
            const LayoutRegion& region = State.Layout.Regions[i];
            if (region.FileSystem.Found && region.FileSystem.FirstSector == first)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Looks at the block's first sector only. With blocks of 1,024 bytes each block is two
    // sectors: block 3 of a file system at sector 2048 is looked up as sector 2048 + 3 * 2 = 2054.
    std::string RoleOfBlock(uint64_t first, uint32_t blockSize, uint64_t block) {
        SectorDescription description = DescribeSector(State, first + block * (blockSize / 512));
        return BlockRoleText(description.Place.Role, description.Place.Copy);
    }

    Target Disk;
    LayoutState State;
};

TEST_F(Layout, PartitionsAreWhereTheLibrarysToolListsThem) {
    struct Case {
        const MadeImage& Image;
        PartitionScheme Scheme;
        std::vector<std::pair<std::string, std::string>> FileSystems; // type, label
    };
    // The image functions are called while this array is filled, so all its images are made, or
    // found to lack a tool, before the first NEED.
    const Case cases[] = {
        {MbrImage(), PartitionScheme::Dos, {{"FAT16", "PARTONE"}, {"Ext4", "parttwo"}}},
        {GptImage(), PartitionScheme::Gpt, {{"FAT12", "ALPHA"}, {"Ext4", "beta"}}},
    };
    for (const Case& c : cases) {
        NEED(c.Image);
        SCOPED_TRACE(c.Image.Path);
        Open(c.Image.Path);
        EXPECT_EQ(State.Layout.Scheme, c.Scheme);
        std::vector<PartitionRow> rows = ListPartitions(c.Image.Path);
        // The loop below indexes rows and regions with the same i, so a difference in number has
        // to end the test here.
        ASSERT_EQ(rows.size(), State.Layout.Regions.size());
        size_t partitions = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const LayoutRegion& region = State.Layout.Regions[i];
            EXPECT_EQ(region.First, rows[i].Start) << i;
            EXPECT_EQ(region.Last, rows[i].End) << i;
            EXPECT_EQ(region.Description, rows[i].Description) << i;
            // mmls marks the tables themselves "Meta" and the gaps "-------"; a row with any other
            // slot is a partition. Partitions are numbered from 1 among themselves: in the rows
            // Meta, -------, 000:000, 000:001 the last two are numbers 1 and 2.
            const bool partition = rows[i].Slot != "Meta" && rows[i].Slot != "-------";
            EXPECT_EQ(region.Kind == RegionKind::Partition, partition) << i;
            if (!partition) continue;
            ASSERT_LT(partitions, c.FileSystems.size());
            EXPECT_EQ(region.Number, static_cast<int>(partitions + 1));
            EXPECT_TRUE(region.FileSystem.Found);
            EXPECT_EQ(region.FileSystem.FirstSector, region.First);
            // Compared with the tool and then with a fixed name: FileSystemStat gives an empty
            // string when it finds no line, and two empty strings would agree.
            EXPECT_EQ(region.FileSystem.Type,
                      FileSystemStat(c.Image.Path, region.First, "File System Type"));
            EXPECT_EQ(region.FileSystem.Type, c.FileSystems[partitions].first);
            EXPECT_EQ(region.FileSystem.Label, c.FileSystems[partitions].second);
            ++partitions;
        }
        // Without this a table with too few partitions would pass, since the loop checks just
        // those that are there.
        EXPECT_EQ(partitions, c.FileSystems.size());
    }
}

TEST_F(Layout, FileSystemsOfWholeDisksAsFsstatNamesThem) {
    struct Case {
        const MadeImage& Image;
        std::string Label;
        std::string SizeLine; // fsstat's line with the block size
        uint32_t ClusterSize;
    };
    // What counts as a block differs: for the FAT family it is the sector, and the cluster size is
    // told apart from it (4,096 bytes over 512-byte sectors, say). ext4 and NTFS allocate by the
    // block itself, and there ClusterSize is 0.
    const Case cases[] = {
        {Fat12Image(), "FLOPPY", "Sector Size", 512}, {Fat32Image(), "BIGFAT", "Sector Size", 512},
        {ExFatImage(), "EXVOL", "Sector Size", 4096}, {Ext4Image(), "extlabel", "Block Size", 0},
        {NtfsImage(), "NTVOL", "Cluster Size", 0},
    };
    for (const Case& c : cases) {
        NEED(c.Image);
        SCOPED_TRACE(c.Image.Path);
        Open(c.Image.Path);
        EXPECT_EQ(State.Layout.Scheme, PartitionScheme::None);
        ASSERT_EQ(State.Layout.Regions.size(), 1u);
        const LayoutRegion& whole = State.Layout.Regions[0];
        EXPECT_EQ(whole.Kind, RegionKind::WholeDisk);
        EXPECT_EQ(whole.Last, Disk.LastSector);
        EXPECT_EQ(whole.FileSystem.Type, FileSystemStat(c.Image.Path, 0, "File System Type"));
        EXPECT_EQ(whole.FileSystem.Label, c.Label);
        // fsstat's value is text, so the number is turned into text rather than the other way
        // round; a missing line is then an ordinary mismatch with an empty string, not a failed
        // conversion.
        EXPECT_EQ(std::to_string(whole.FileSystem.BlockSize),
                  FileSystemStat(c.Image.Path, 0, c.SizeLine));
        EXPECT_EQ(whole.FileSystem.ClusterSize, c.ClusterSize);
        EXPECT_FALSE(State.Layout.Unknown());
    }
}

TEST_F(Layout, ADiskWithNothingTheLibraryKnows) {
    NEED(PlainImage());
    Open(PlainImage().Path);
    EXPECT_TRUE(State.Layout.Unknown());
    // An unknown disk still has one region, so a sector can be described by its place in it,
    // though in no file system.
    ASSERT_EQ(State.Layout.Regions.size(), 1u);
    SectorDescription description = DescribeSector(State, 5);
    EXPECT_EQ(description.Place.Region, 0);
    EXPECT_FALSE(description.Place.InFileSystem);
    // The start itself reports the failure; there is no walk to wait for.
    EXPECT_EQ(StartOwnerIndex(State, 0), IndexState::Failed);
    FileExtents file;
    EXPECT_EQ(FindFile(State, 0, "/anything", file), FileLookup::NoFileSystem);
    // Nothing to read at all.
    LayoutState empty;
    EXPECT_FALSE(ReadLayoutFrom(empty, MemoryByteSource({})));
}

// fsstat's layout names and the words of the window for them.
struct NamedArea {
    std::string Fsstat;
    std::string Role;
};

TEST_F(Layout, RolesOfFatAreasAsFsstatLaysThemOut) {
    struct Case {
        const MadeImage& Image;
        std::vector<NamedArea> Areas;
    };
    // fsstat counts the FATs of FAT12 and FAT32 from 0 and the window counts from 1, hence "FAT 0"
    // beside "FAT 1". FAT32 has no root directory area in its list because its root lies in
    // clusters like any other directory.
    const Case cases[] = {
        {Fat12Image(),
         {{"Boot Sector", "boot sector"},
          {"FAT 0", "FAT 1"},
          {"FAT 1", "FAT 2"},
          {"Root Directory", "root directory"}}},
        {Fat32Image(),
         {{"Boot Sector", "boot sector"},
          {"FS Info Sector", "FS information sector"},
          {"Backup Boot Sector", "backup boot sector"},
          {"FAT 0", "FAT 1"},
          {"FAT 1", "FAT 2"}}},
        // exFAT's fsstat counts its one FAT from 1.
        {ExFatImage(), {{"Boot Sector (MBR)", "boot sector"}, {"FAT 1", "FAT 1"}}},
    };
    for (const Case& c : cases) {
        NEED(c.Image);
        SCOPED_TRACE(c.Image.Path);
        Open(c.Image.Path);
        for (const NamedArea& area : c.Areas) {
            auto ranges = LayoutRanges(c.Image.Path, 0, area.Fsstat);
            ASSERT_FALSE(ranges.empty()) << area.Fsstat;
            // Both ends of a range belong to it. The file system begins at sector 0 and its blocks
            // are sectors, so fsstat's numbers serve directly as block numbers in RoleOfBlock.
            for (auto [first, last] : ranges) {
                for (uint64_t sector = first; sector <= last; ++sector)
                    ASSERT_EQ(RoleOfBlock(0, 512, sector), area.Role) << sector;
            }
        }
        // The first sector of the clusters: content, in cluster 2.
        uint64_t clusters = LayoutRanges(c.Image.Path, 0, "Cluster Area").empty()
                                ? LayoutRanges(c.Image.Path, 0, "Cluster Heap")[0].first
                                : LayoutRanges(c.Image.Path, 0, "Cluster Area")[0].first;
        // The first two entries of a FAT stand for no cluster, so the numbering of the data area
        // begins at 2.
        SectorDescription description = DescribeSector(State, clusters);
        EXPECT_TRUE(description.Place.InCluster);
        EXPECT_EQ(description.Place.Cluster, 2u);
    }
}

TEST_F(Layout, RolesOfExtMetadataAsFsstatLaysThemOut) {
    NEED(Ext4Image());
    const std::string& image = Ext4Image().Path;
    Open(image);
    const std::vector<NamedArea> areas = {
        {"Super Block", "superblock"},
        {"Group Descriptor Table", "group descriptors"},
        {"Group Descriptor Growth Blocks", "reserved group descriptors"},
        {"Data bitmap", "block bitmap"},
        {"Inode bitmap", "inode bitmap"},
        {"Inode Table", "inode table"},
    };
    for (const NamedArea& area : areas) {
        // An area may have a range in several block groups, and each is checked to its last block.
        // These are blocks of 1,024 bytes, so block 1, which holds the first superblock, is looked
        // up at sector 2.
        auto ranges = LayoutRanges(image, 0, area.Fsstat);
        ASSERT_FALSE(ranges.empty()) << area.Fsstat;
        for (auto [first, last] : ranges) {
            for (uint64_t block = first; block <= last; ++block)
                ASSERT_EQ(RoleOfBlock(0, 1024, block), area.Role) << area.Fsstat << " " << block;
        }
    }
    // Two copies of the superblock: in groups 0 and 1.
    EXPECT_EQ(LayoutRanges(image, 0, "Super Block").size(), 2u);
    // The journal has no name; the index knows it by its inode.
    Index(0);
    // Inode 8 is the journal's in ext. Its role is known only from the owner index, which is why
    // the index is built first; a file without a name gets its number as its path, "#8".
    std::vector<uint64_t> journal = FileBlocks(image, 0, 8);
    ASSERT_FALSE(journal.empty());
    for (uint64_t block : {journal.front(), journal.back()}) {
        EXPECT_EQ(RoleOfBlock(0, 1024, block), "journal");
        SectorDescription description = DescribeSector(State, block * 2);
        ASSERT_EQ(description.Owners.size(), 1u);
        EXPECT_EQ(description.Owners[0].Path, "#8");
    }
}

TEST_F(Layout, UseOfBlocksAsBlkstatTellsIt) {
    struct Case {
        const MadeImage& Image;
        uint32_t BlockSize;
        uint64_t Step;
    };
    // The blocks are sampled, as each one asked about takes a run of blkstat. The steps are
    // primes, so the samples do not keep falling on the same place within a cluster or block
    // group, whose sizes are powers of two.
    const Case cases[] = {
        {Fat12Image(), 512, 113}, {Ext4Image(), 1024, 797}, {NtfsImage(), 4096, 41}};
    for (const Case& c : cases) {
        NEED(c.Image);
        SCOPED_TRACE(c.Image.Path);
        Open(c.Image.Path);
        const LayoutRegion& whole = State.Layout.Regions[0];
        for (uint64_t block = whole.FileSystem.FirstBlock; block <= whole.FileSystem.LastBlock;
             block += c.Step) {
            // The block number becomes a sector number by the block size: on NTFS with 4,096
            // bytes, block 41 is sector 41 * 8 = 328. The region starts at sector 0, so nothing is
            // added.
            SectorDescription description = DescribeSector(State, block * (c.BlockSize / 512));
            ASSERT_TRUE(description.Place.InFileSystem);
            EXPECT_EQ(description.Place.Block, block);
            // Both sides are reduced to yes or no, so any use other than Allocated has to match
            // blkstat's "Not Allocated".
            EXPECT_EQ(description.Place.Use == BlockUse::Allocated,
                      BlockAllocated(c.Image.Path, 0, block))
                << block;
        }
    }
}

// Every block's owners by number, from the index and from istat of every
// file that fls lists (and ext's own files, which no directory names).
TEST_F(Layout, OwnersOfEveryBlockAsTheLibrarysToolsTellThem) {
    struct Case {
        const MadeImage& Image;
        uint64_t First; // the file system's first sector
        std::vector<uint64_t> Unnamed;
    };
    // 7 and 8 are ext's inodes for the reserved group descriptors and the journal, which fls does
    // not list. 12288 and 2048 are the sectors where the second MBR partition and the first GPT
    // partition begin.
    const Case cases[] = {
        {Fat12Image(), 0, {}},    {Fat32Image(), 0, {}}, {ExFatImage(), 0, {}},
        {Ext4Image(), 0, {7, 8}}, {NtfsImage(), 0, {}},  {MbrImage(), 12288, {7, 8}},
        {GptImage(), 2048, {}},
    };
    for (const Case& c : cases) {
        NEED(c.Image);
        SCOPED_TRACE(c.Image.Path + " at " + std::to_string(c.First));
        Open(c.Image.Path);
        int region = RegionAt(c.First);
        ASSERT_GE(region, 0);
        const OwnerIndex& index = Index(region);
        EXPECT_TRUE(index.Complete);
        auto expected = BlockOwners(c.Image.Path, c.First, c.Unnamed);
        const bool ntfs =
            State.Layout.Regions[static_cast<size_t>(region)].FileSystem.Type == "NTFS";
        // Set outright, not added to: 7 is the MFT record of $Boot, and whatever else was gathered
        // under block 0 is dropped with it.
        if (ntfs) {
            // istat lists a sparse run's blocks as 0: only $Boot holds block 0.
            expected[0] = {7};
        }
        size_t mismatches = 0;
        const uint64_t perBlock = index.BlockSize / 512;
        for (uint64_t block = index.FirstBlock; block <= index.LastBlock; ++block) {
            // istat lists the blocks that hold some of a file: the owners
            // of the block's first sector that are not all slack there;
            // of the unnamed files, the content only.
            std::set<uint64_t> found;
            // The index is asked in sectors of the disk while the tools count blocks from the
            // start of the file system, so c.First is added here. With 1,024-byte blocks and a
            // start at 12288, block 10 is sector 12308.
            for (const SectorOwner& owner : OwnersOfSector(index, c.First + block * perBlock)) {
                bool unnamed = std::count(c.Unnamed.begin(), c.Unnamed.end(), owner.Number) != 0;
                if (owner.Length > 0 && !(unnamed && owner.Part == OwnerPart::Mapping))
                    found.insert(owner.Number);
            }
            // A block missing from the map has no owner according to the tools. It is compared as
            // an empty set, so an owner that only the index reports is a mismatch too.
            auto want = expected.find(block);
            std::set<uint64_t> wanted =
                want == expected.end() ? std::set<uint64_t>() : want->second;
            // The count goes up only where the sets differ, since && stops before it otherwise.
            // The first five differences are written out and the rest just counted: with 20 of
            // them there are five messages and a total of 20.
            if (found != wanted && ++mismatches <= 5) {
                std::string text;
                for (uint64_t n : found)
                    text += " " + std::to_string(n);
                text += " | the tools:";
                for (uint64_t n : wanted)
                    text += " " + std::to_string(n);
                ADD_FAILURE() << "block " << block << ":" << text;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(Layout, PathsAndDeletedFilesAsFlsListsThem) {
    struct Case {
        const MadeImage& Image;
        std::string Deleted; // a deleted file that must be found as an owner
    };
    // Deleting a file on FAT overwrites the first character of its name, and the tools show "_" in
    // its place. The NTFS image has no deleted file to look for.
    const Case cases[] = {
        {Fat12Image(), "/_.txt"}, {Ext4Image(), "/sub/doomed.bin"}, {NtfsImage(), ""}};
    for (const Case& c : cases) {
        NEED(c.Image);
        SCOPED_TRACE(c.Image.Path);
        Open(c.Image.Path);
        const OwnerIndex& index = Index(0);
        const uint32_t perBlock = index.BlockSize / 512;
        // True from the start when none is expected. Otherwise the loop must come upon the deleted
        // file itself, so that the skips below cannot hide that it was missed.
        bool deletedSeen = c.Deleted.empty();
        for (const ListedName& name : ListNames(c.Image.Path, 0)) {
            // Left out are entries the library makes up, deleted names whose inode now belongs to
            // another file, and names with a colon, which on NTFS stand for a separate stream or
            // attribute of a file.
            if (name.Virtual || name.Reused || name.Path.find(':') != std::string::npos) continue;
            // The file's first block that is no hole (istat's 0).
            std::vector<uint64_t> blocks = ContentBlocks(c.Image.Path, 0, name.Number);
            // Block 0 stands for a hole except in $Boot, NTFS record 7, whose content really
            // begins there. A file with no blocks at all, such as an empty one, is passed over
            // below.
            auto first = std::find_if(blocks.begin(), blocks.end(), [&](uint64_t block) {
                return block != 0 || (name.Number == 7 && c.Image.Path == NtfsImage().Path);
            });
            if (first == blocks.end()) continue;
            // The holes before the first real block count towards the offset in the file: for the
            // list 0, 0, 900 with 4,096-byte blocks it is 2 * 4096 = 8192.
            const uint64_t offset = static_cast<uint64_t>(first - blocks.begin()) * index.BlockSize;
            // fls puts files without a directory under its own $OrphanFiles, while the index names
            // them by number: an orphan with number 15 is looked for as "#15".
            std::string path = name.Path.rfind("$OrphanFiles/", 0) == 0
                                   ? "#" + std::to_string(name.Number)
                                   : "/" + name.Path;
            std::vector<SectorOwner> owners = OwnersOfSector(index, *first * perBlock);
            // Searched by path and not taken as the first owner, because a block can have several,
            // such as a deleted file and one that has since taken its place.
            auto owner = std::find_if(owners.begin(), owners.end(),
                                      [&](const SectorOwner& o) { return o.Path == path; });
            ASSERT_NE(owner, owners.end()) << path;
            EXPECT_EQ(owner->Number, name.Number) << path;
            EXPECT_EQ(owner->Deleted, name.Deleted) << path;
            EXPECT_EQ(owner->Directory, name.Directory) << path;
            EXPECT_EQ(owner->Offset, offset) << path;
            if (path == c.Deleted) deletedSeen = owner->Deleted;
        }
        EXPECT_TRUE(deletedSeen) << c.Deleted;
    }
}

// A file's sectors, in absolute sectors of the disk, are the first of its
// blocks that istat lists, as many as its size needs, in that order.
TEST_F(Layout, FileExtentsByPathAndNumberAsIstatListsThem) {
    struct Case {
        const MadeImage& Image;
        uint64_t First;
        std::string Name;
        // 0 leaves the number of runs unchecked, for files whose layout is up to the tool that
        // made the image.
        size_t Runs; // fragments
        bool Deleted;
    };
    // Besides plain files the cases cover a directory written with a "/" at its end, a deleted
    // file, and file systems that do not begin at sector 0, where runs and istat's blocks differ
    // by the start.
    const Case cases[] = {
        {Fat12Image(), 0, "/b.bin", 1, false},        {Fat12Image(), 0, "/frag.bin", 2, false},
        {Fat12Image(), 0, "DIR/c.bin", 1, false}, // FAT names in any case, no leading "/"
        {Fat12Image(), 0, "/_.txt", 1, true},         {Ext4Image(), 0, "/sub/big.bin", 0, false},
        {Ext4Image(), 0, "/sub/", 1, false},          {NtfsImage(), 0, "/n.bin", 1, false},
        {NtfsImage(), 0, "/$MFT", 0, false},          {GptImage(), 2048, "/DIR/C.BIN", 1, false},
        {MbrImage(), 12288, "/sub/deep/x", 1, false},
    };
    for (const Case& c : cases) {
        NEED(c.Image);
        SCOPED_TRACE(c.Image.Path + " " + c.Name);
        Open(c.Image.Path);
        int region = RegionAt(c.First);
        ASSERT_GE(region, 0);
        FileExtents byPath, byNumber;
        ASSERT_EQ(FindFile(State, region, c.Name, byPath), FileLookup::Found);
        EXPECT_EQ(byPath.Deleted, c.Deleted);
        if (c.Runs != 0) {
            EXPECT_EQ(byPath.Runs.size(), c.Runs);
        }
        const uint32_t blockSize =
            State.Layout.Regions[static_cast<size_t>(region)].FileSystem.BlockSize;
        const uint64_t perBlock = blockSize / 512;
        std::vector<uint64_t> blocks;
        uint64_t sectors = 0, offset = 0;
        // Turns the runs back into a list of blocks to set beside istat's: sectors 100 to 103 of a
        // file system at 0 with 1,024-byte blocks give blocks 50 and 51, each once. Every run must
        // begin at the file offset where the one before it ended.
        for (const SectorRun& run : byPath.Runs) {
            EXPECT_EQ(run.FileOffset, offset);
            for (uint64_t s = run.First; s <= run.Last; ++s, ++sectors, offset += 512) {
                uint64_t block = (s - c.First) / perBlock;
                if (blocks.empty() || blocks.back() != block) blocks.push_back(block);
            }
        }
        // Rounded up to whole sectors: 1,025 bytes need (1025 + 511) / 512 = 3.
        EXPECT_EQ(sectors, (byPath.Size + 511) / 512);
        std::vector<uint64_t> listed = ContentBlocks(c.Image.Path, c.First, byPath.Number);
        // istat may list more blocks than the size needs, so the list is cut: 1,025 bytes in
        // 1,024-byte blocks keep two. The min stops resize from lengthening a list that is too
        // short, which would pad it with zeros that look like block 0.
        listed.resize(std::min(listed.size(), (byPath.Size + blockSize - 1) / blockSize));
        EXPECT_EQ(blocks, listed);

        // The same file by its number has to give the same result, for deleted files too, whose
        // number leads to them without a directory entry.
        ASSERT_EQ(FindFile(State, region, "#" + std::to_string(byPath.Number), byNumber),
                  FileLookup::Found);
        EXPECT_EQ(byNumber.Size, byPath.Size);
        EXPECT_EQ(byNumber.Runs.size(), byPath.Runs.size());
        EXPECT_EQ(byNumber.Deleted, c.Deleted);
    }
}

TEST_F(Layout, FilesThatAreNotThere) {
    NEED(Fat12Image());
    Open(Fat12Image().Path);
    FileExtents file;
    // "#12x" must not pass for 12, and the last number is ten times 2^64, which does not fit in 64
    // bits and must not wrap round to some inode that exists. "/b.bin/inside" goes through a file
    // as if it were a directory.
    for (const char* name : {"/nothing", "", "#", "#12x", "#99999999999", "/b.bin:stream",
                             "/b.bin/inside", "#184467440737095516160"})
        EXPECT_EQ(FindFile(State, 0, name, file), FileLookup::NotFound) << name;
    // There is no region 5 on this disk; an index out of range is answered like a region without a
    // file system.
    EXPECT_EQ(FindFile(State, 5, "/b.bin", file), FileLookup::NoFileSystem);
}

TEST_F(Layout, FollowingAFileAcrossItsFragments) {
    NEED(Fat12Image());
    Open(Fat12Image().Path);
    FileExtents file;
    ASSERT_EQ(FindFile(State, 0, "/frag.bin", file), FileLookup::Found);
    ASSERT_EQ(file.Runs.size(), 2u);
    // The walk starts at the file's first sector, before which there is nothing. Each step forward
    // is then checked by a step back, and by the offset, which grows by 512 even where the sector
    // number jumps to the second run.
    uint64_t sector = file.Runs[0].First, next = 0, steps = 0, offset = 0;
    EXPECT_FALSE(PreviousSectorOfFile(file, sector, next));
    while (NextSectorOfFile(file, sector, next)) {
        uint64_t back = 0;
        EXPECT_TRUE(PreviousSectorOfFile(file, next, back));
        EXPECT_EQ(back, sector);
        sector = next;
        ++steps;
        EXPECT_TRUE(FileOffsetOfSector(file, sector, offset));
        EXPECT_EQ(offset, steps * 512);
    }
    // steps counts the moves, one fewer than the sectors: a file of 1,500 bytes has three sectors
    // and takes two moves. Ending on the second run's last sector shows that the gap was crossed.
    EXPECT_EQ(steps + 1, (file.Size + 511) / 512);
    EXPECT_EQ(sector, file.Runs[1].Last);
    EXPECT_FALSE(FileOffsetOfSector(file, file.Runs[1].Last + 1, offset));
}

TEST_F(Layout, ASmallNtfsFileLivesInItsRecord) {
    NEED(NtfsImage());
    Open(NtfsImage().Path);
    FileExtents file;
    ASSERT_EQ(FindFile(State, 0, "/tiny.txt", file), FileLookup::Found);
    // Content this small is kept inside the file's MFT record, so the run given is that of the
    // record, not of clusters of its own.
    EXPECT_TRUE(file.InRecord);
    EXPECT_EQ(file.Size, 5u);
    ASSERT_EQ(file.Runs.size(), 1u);
    EXPECT_EQ(file.Runs[0].Last - file.Runs[0].First + 1, 2u); // a record of 1,024 bytes
    Index(0);
    // The record's sectors are part of the MFT, so their owner is $MFT and not tiny.txt, though
    // FindFile led here from that name.
    SectorDescription description = DescribeSector(State, file.Runs[0].First);
    EXPECT_EQ(BlockRoleText(description.Place.Role, 0), "MFT");
    ASSERT_EQ(description.Owners.size(), 1u);
    EXPECT_EQ(description.Owners[0].Path, "/$MFT");
}

TEST_F(Layout, ADriveLetterIsReadThroughItsPlace) {
    NEED(MbrImage());
    // Maps Q: to the second partition of the MBR image, the ext4 one. This has to be in place
    // before the target is opened by its letter.
    WriteFileBytes(Dir + "/mtoolsrc", "drive q: file=\"" + MbrImage().Path + "\" partition=2\n");
    DosResetDrives();
    Open("Q:");
    ASSERT_EQ(State.Layout.Regions.size(), 1u);
    EXPECT_EQ(State.Layout.Regions[0].FileSystem.Type, "Ext4");
    EXPECT_EQ(State.Layout.Regions[0].FileSystem.FirstSector, 0u);
    FileExtents file;
    ASSERT_EQ(FindFile(State, 0, "/sub/deep/x", file), FileLookup::Found);
    // The tool reads the whole image and needs the partition's start, but the blocks it lists
    // count from the file system's. Sectors of Q: do as well, so block 500 is sector 1000 there,
    // with no 12288 added.
    std::vector<uint64_t> blocks = ContentBlocks(MbrImage().Path, 12288, file.Number);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(file.Runs[0].First, blocks[0] * 2);
    const OwnerIndex& index = Index(0);
    std::vector<SectorOwner> owners = OwnersOfSector(index, blocks[0] * 2);
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0].Path, "/sub/deep/x");
}

TEST_F(Layout, TheIndexReadsThroughItsOwnHandle) {
    NEED(Fat12Image());
    Open(Fat12Image().Path);
    // The target is closed (another one is about to be opened); what was
    // started goes on reading its own duplicate.
    DosCloseFile(Disk.TargetFile);
    // Index starts the walk here, after the close, so it cannot lean on Disk.TargetFile. Entries
    // in the index show that sectors were still being read.
    EXPECT_FALSE(Index(0).Entries.empty());
}

TEST_F(Layout, AnUnreadableSectorLeavesTheIndexIncomplete) {
    NEED(Fat12Image());
    // Faults are set by file name, and the made images are shared by the whole test binary, so
    // this test works on a copy of its own.
    std::string image = Dir + "/unreadable.img";
    WriteFileBytes(image, ReadFileBytes(Fat12Image().Path));
    // Opened first without a fault, to learn where the directory lies. After that each fault is
    // set before Open, so that it holds while the layout is read as well.
    Open(image);
    FileExtents dir;
    ASSERT_EQ(FindFile(State, 0, "/DIR", dir), FileLookup::Found);
    // The boot sector: nothing is found.
    DosInjectReadFault(image, 0);
    Open(image);
    EXPECT_TRUE(State.Layout.Unknown());
    DosClearInjectedFaults();
    // A directory's cluster: the rest is found.
    DosInjectReadFault(image, dir.Runs[0].First * 512 + 100);
    Open(image);
    const OwnerIndex& index = Index(0);
    EXPECT_FALSE(index.Complete);
    EXPECT_FALSE(index.Entries.empty());
}

// A source whose reads wait while its gate is shut. The walk's process
// takes the gate as it was when the walk began.
struct GatedSource {
    // Shared, so that the flag in the test and the one held by the Read function are the same
    // within this process, and the function can outlive this object.
    std::shared_ptr<std::atomic<bool>> Open = std::make_shared<std::atomic<bool>>(true);
    ByteSource Over(ByteSource inner) {
        // The copy keeps everything else of the inner source; only Read is replaced, by one that
        // waits and then passes the call on unchanged.
        ByteSource gated = inner;
        gated.Read = [inner, open = Open](uint64_t offset, void* buffer, size_t count,
                                          size_t& got) {
            while (!open->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return inner.Read(offset, buffer, count, got);
        };
        return gated;
    }
};

TEST_F(Layout, GivingUpEndsTheWalkAndAFreshStartFinishesIt) {
    NEED(Ext4Image());
    Open(Ext4Image().Path);
    ByteSource plain;
    ASSERT_TRUE(TargetByteSource(Disk, plain));
    GatedSource gate;
    LayoutState gated;
    // The gate is still open here: reading the layout goes through the same source and would
    // otherwise wait without end.
    ASSERT_TRUE(ReadLayoutFrom(gated, gate.Over(plain)));
    // The walk can read nothing: it never ends of itself.
    *gate.Open = false;
    EXPECT_EQ(StartOwnerIndex(gated, 0), IndexState::Building);
    EXPECT_EQ(WaitForOwnerIndex(gated, 0, 50), IndexState::Building);
    // Begins at 1 so that the check below fails unless the call sets it.
    double fraction = 1;
    EXPECT_EQ(OwnerIndexProgress(gated, 0, fraction), IndexState::Building);
    EXPECT_LT(fraction, 1.0);
    auto start = std::chrono::steady_clock::now();
    // The walk is held in a read that will not return, so giving up must end it without waiting
    // for that read. The state then falls back to None, from which a new start is possible.
    GiveUpOwnerIndex(gated, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(OwnerIndexProgress(gated, 0, fraction), IndexState::None);
    *gate.Open = true;
    // The gate was opened before this start because the new walk takes its state when it begins;
    // opening it afterwards would not reach that process.
    EXPECT_EQ(StartOwnerIndex(gated, 0), IndexState::Building);
    EXPECT_EQ(WaitForOwnerIndex(gated, 0, LongWaitMs), IndexState::Ready);
    EXPECT_EQ(OwnerIndexProgress(gated, 0, fraction), IndexState::Ready);
    EXPECT_EQ(fraction, 1.0);
    EXPECT_TRUE(ReadyOwnerIndex(gated, 0)->Complete);
}

// Like RoleOfBlock, but for a state other than the fixture's and with a sector of the disk in
// place of a block.
std::string RoleOfSector(LayoutState& state, uint64_t sector) {
    SectorDescription description = DescribeSector(state, sector);
    return BlockRoleText(description.Place.Role, description.Place.Copy);
}

// A source that ends the process reading the sector while armed: as the
// library does when it crashes on what it finds there. A process of the
// library's work takes the arming as it was when the process began.
struct CrashingSource {
    std::shared_ptr<std::atomic<bool>> Armed = std::make_shared<std::atomic<bool>>(true);
    ByteSource Over(ByteSource inner, uint64_t sector) {
        ByteSource crashing = inner;
        crashing.Read = [inner, sector, armed = Armed](uint64_t offset, void* buffer, size_t count,
                                                       size_t& got) {
            // True when the read takes in the sector's first byte. For sector 3, at byte 1536, a
            // read of 512 bytes from 1024 stops just short and passes, while one of 1,024 bytes
            // from there aborts. A read that starts further inside the sector passes.
            if (armed->load() && offset <= sector * 512 && sector * 512 < offset + count)
                std::abort();
            return inner.Read(offset, buffer, count, got);
        };
        return crashing;
    }
};

TEST_F(Layout, TheLibrarysCrashEndsOnlyItsOwnProcess) {
    NEED(Ext4Image());
    NEED(MbrImage());
    // On a directory, once the layout has been read: the index fails, the
    // rest goes on.
    Open(Ext4Image().Path);
    ByteSource plain;
    ASSERT_TRUE(TargetByteSource(Disk, plain));
    FileExtents sub;
    ASSERT_EQ(FindFile(State, 0, "/sub", sub), FileLookup::Found);
    CrashingSource crashing;
    *crashing.Armed = false;
    LayoutState walked;
    // The sector that will crash is the first of /sub. The source is disarmed while the layout is
    // read, so that the crash falls on the walk and not on this step.
    ASSERT_TRUE(ReadLayoutFrom(walked, crashing.Over(plain, sub.Runs[0].First)));
    ASSERT_TRUE(walked.Layout.Regions[0].FileSystem.Found);
    EXPECT_EQ(RoleOfSector(walked, 2), "superblock"); // here, before the crash is armed
    *crashing.Armed = true;
    StartOwnerIndex(walked, 0);
    EXPECT_EQ(WaitForOwnerIndex(walked, 0, LongWaitMs), IndexState::Failed);
    EXPECT_EQ(RoleOfSector(walked, 2), "superblock");
    FileExtents file;
    // Finding the file means reading /sub, which ends that process as well. The caller gets
    // Unreadable, which is not the same answer as NotFound.
    EXPECT_EQ(FindFile(walked, 0, "/sub/big.bin", file), FileLookup::Unreadable);

    // On the second partition's superblock: the layout is the table's
    // alone, and says so.
    Open(MbrImage().Path);
    ASSERT_TRUE(TargetByteSource(Disk, plain));
    LayoutState read;
    // Armed from the start, unlike above. The source object is a temporary, but its Read function
    // shares the flag and keeps it alive. ext's superblock is 1,024 bytes into the partition,
    // hence two sectors past 12288.
    ASSERT_TRUE(ReadLayoutFrom(read, CrashingSource().Over(plain, 12288 + 2)));
    EXPECT_TRUE(read.Layout.FileSystemsUnread);
    EXPECT_FALSE(read.Layout.Unknown());
    EXPECT_EQ(read.Layout.Regions.size(), State.Layout.Regions.size());
    // The first partition's file system is not reported either, though its own sectors can be
    // read: the crash takes all that the process had found, and what remains comes from the
    // partition table.
    for (const LayoutRegion& region : read.Layout.Regions)
        EXPECT_FALSE(region.FileSystem.Found);
}

TEST_F(Layout, AWriteToMetadataMakesTheIndexStaleAndTheNextOneReadsAfresh) {
    NEED(Fat12Image());
    std::string image = Dir + "/written.img";
    WriteFileBytes(image, ReadFileBytes(Fat12Image().Path));
    // Opened by hand, since Open gives a target for reading only. The size has to be taken before
    // the layout is read.
    ASSERT_EQ(DosOpenFile(image, DosAccess::ReadWrite, Disk.TargetFile), DosOk);
    uint64_t size = 0;
    ASSERT_EQ(DosFileSize(Disk.TargetFile, size), DosOk);
    TakeTargetSize(Disk, size);
    ASSERT_TRUE(ReadLayout(State, Disk));
    FileExtents data, root;
    ASSERT_EQ(FindFile(State, 0, "/b.bin", data), FileLookup::Found);
    ASSERT_EQ(FindFile(State, 0, "/", root), FileLookup::Found);
    Index(0);
    uint8_t sector[512];

    // A sector of a file's content: the owners stay as they are.
    ASSERT_TRUE(ReadTargetSector(Disk, static_cast<int64_t>(data.Runs[0].First), sector));
    sector[0] ^= 0xFF;
    ASSERT_TRUE(WriteTargetSector(Disk, static_cast<int64_t>(data.Runs[0].First), sector));
    // State learns of a write only through this call, which follows the write. It tells content
    // from metadata by the sector: this one leaves the index in use, the root directory's below
    // does not.
    NoteSectorWritten(State, data.Runs[0].First);
    EXPECT_NE(ReadyOwnerIndex(State, 0), nullptr);

    // The root directory: b.bin is renamed q.bin in its entry.
    const uint64_t rootSector = root.Runs[0].First;
    ASSERT_TRUE(ReadTargetSector(Disk, static_cast<int64_t>(rootSector), sector));
    std::string entries(reinterpret_cast<char*>(sector), 512);
    // A directory entry holds the name as 11 characters without a dot: eight for the name, padded
    // with spaces, then three for the extension. Changing the first one renames the file and
    // leaves its clusters alone.
    size_t at = entries.find("B       BIN");
    ASSERT_NE(at, std::string::npos);
    sector[at] = 'Q';
    ASSERT_TRUE(WriteTargetSector(Disk, static_cast<int64_t>(rootSector), sector));
    NoteSectorWritten(State, rootSector);
    EXPECT_EQ(ReadyOwnerIndex(State, 0), nullptr);
    // Built again because the old index was dropped. The content has not moved, so the same sector
    // must now be listed under the new name.
    const OwnerIndex& index = Index(0);
    std::vector<SectorOwner> owners = OwnersOfSector(index, data.Runs[0].First);
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0].Path, "/q.bin");
    EXPECT_EQ(FindFile(State, 0, "/q.bin", data), FileLookup::Found);
}

// Damaged file systems: the walk ends, with what it could find.
TEST_F(Layout, DamagedFileSystemsNeverHangTheWalk) {
    using Damaging = std::function<void(const std::string& image, std::string& bytes)>;
    // Writes over bytes in place and leaves the length as it was. What would run past the end is
    // not written at all, and the check after the damage then catches a case that changed nothing.
    auto put = [](std::string& bytes, uint64_t offset, const std::string& with) {
        if (offset + with.size() <= bytes.size()) bytes.replace(offset, with.size(), with);
    };
    struct Case {
        const char* What;
        const MadeImage& Image;
        Damaging Damage;
    };
    const Case cases[] = {
        // FAT12 entries of clusters 2 and 3 are bytes 3-5 of the first FAT
        // (sector 1): a chain 2 -> 3 -> 2 that never ends.
        {"a looping FAT chain", Fat12Image(),
         [&](const std::string&, std::string& b) {
             // Two 12-bit entries share three bytes. 03 20 00 gives entry 2 as 0x003 (the first
             // byte and the low half of the second) and entry 3 as 0x002 (the high half of the
             // second and the third). The length is given because the text ends in a zero byte.
             put(b, 512 + 3, std::string("\x03\x20\x00", 3));
         }},
        {"a FAT of all ones", Fat12Image(),
         [&](const std::string&, std::string& b) { put(b, 512, std::string(18 * 512, '\xFF')); }},
        {"a directory whose cluster is the root", Fat12Image(),
         [&](const std::string&, std::string& b) {
             // The name is followed by the attribute byte 0x10 for a directory, and the search
             // starts at the root directory. Bytes 26 and 27 of an entry hold its first cluster,
             // and 0 there means the root, so DIR contains itself.
             size_t at = b.find("DIR        \x10", 19 * 512);
             if (at != std::string::npos) put(b, at + 26, std::string("\x00\x00", 2));
         }},
        {"sectors per FAT of 65,535", Fat12Image(),
         [&](const std::string&, std::string& b) { put(b, 22, "\xFF\xFF"); }},
        {"a superblock with its inode counts at their most", Ext4Image(),
         [&](const std::string&, std::string& b) {
             put(b, 1024, "\xFF\xFF\xFF\xFF");      // s_inodes_count
             put(b, 1024 + 40, "\xFF\xFF\xFF\x7F"); // s_inodes_per_group
         }},
        {"an inode table of garbage", Ext4Image(),
         [&](const std::string& image, std::string& b) {
             // The tool reads the intact image on disk, as the damage is done to the copy in
             // memory. 64 KiB is 256 inodes of 256 bytes, from the start of the first group's
             // table.
             auto tables = LayoutRanges(image, 0, "Inode Table");
             if (!tables.empty()) put(b, tables[0].first * 1024, PatternBytes(64 * 1024, 3));
         }},
        // /sub/big.bin made a file of indirect blocks: a size of 4 GiB, all
        // three indirect pointers at one block whose pointers are all that
        // block, and far more blocks held than the file system has.
        {"an inode whose indirect blocks point at themselves", Ext4Image(),
         [&](const std::string& image, std::string& b) {
             auto tables = LayoutRanges(image, 0, "Inode Table");
             uint64_t number = 0;
             for (const ListedName& name : ListNames(image, 0))
                 if (name.Path == "sub/big.bin") number = name.Number;
             if (tables.empty() || number == 0) return;
             // Inodes are numbered from 1, so number 13 lies 12 * 256 = 3072 bytes into the table.
             // This holds for an inode in the first group, whose table is used.
             const uint64_t inode = tables[0].first * 1024 + (number - 1) * 256;
             const uint64_t loop = 20000; // a block of no file
             // Lowest byte first, as ext stores its numbers: 20000 is 0x4E20 and becomes 20 4E 00
             // 00. Building the string by size keeps its zero bytes.
             auto le32 = [](uint64_t value) {
                 std::string bytes(4, '\0');
                 for (int i = 0; i < 4; ++i)
                     bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
                 return bytes;
             };
             put(b, inode + 4, le32(0xFFFFFFFF));  // i_size
             put(b, inode + 28, le32(0x80000000)); // i_blocks
             put(b, inode + 32, le32(0));          // i_flags: no extents
             for (int slot = 0; slot < 15; ++slot)
                 put(b, inode + 40 + 4 * static_cast<uint64_t>(slot), le32(slot < 12 ? 0 : loop));
             std::string pointers;
             // 256 pointers of four bytes fill the whole 1,024-byte block, so at every level each
             // pointer leads back to it.
             for (int i = 0; i < 256; ++i)
                 pointers += le32(loop);
             put(b, loop * 1024, pointers);
         }},
        {"an MFT of garbage", NtfsImage(),
         [&](const std::string& image, std::string& b) {
             std::string cluster = FileSystemStat(image, 0, "First Cluster of MFT");
             if (!cluster.empty())
                 put(b, std::stoull(cluster) * 4096 + 1024, PatternBytes(15 * 1024, 5));
         }},
    };
    for (const Case& c : cases) {
        // Passed over, not skipped with NEED, so that a missing tool for one file system does not
        // keep the others from being tested.
        if (!c.Image.Missing.empty()) continue;
        SCOPED_TRACE(c.What);
        std::string bytes = ReadFileBytes(c.Image.Path);
        const std::string before = bytes;
        c.Damage(c.Image.Path, bytes);
        ASSERT_NE(bytes, before);
        LayoutState damaged;
        // The result is left unchecked, because a damaged disk may or may not give a layout.
        // Regions whose file system was not recognised have no walk to test.
        ReadLayoutFrom(damaged, MemoryByteSource(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        for (size_t region = 0; region < damaged.Layout.Regions.size(); ++region) {
            if (!damaged.Layout.Regions[region].FileSystem.Found) continue;
            int r = static_cast<int>(region);
            StartOwnerIndex(damaged, r);
            // The walk ends of itself, with what it found.
            EXPECT_EQ(WaitForOwnerIndex(damaged, r, LongWaitMs), IndexState::Ready);
        }
        // These calls have no expected answers; what counts is that each returns. The step of 97
        // spreads the samples over the whole image, metadata and content alike.
        for (uint64_t sector = 0; sector < bytes.size() / 512; sector += 97)
            DescribeSector(damaged, sector);
        FileExtents file;
        FindFile(damaged, 0, "/DIR/C.BIN", file);
        FindFile(damaged, 0, "#5", file);
    }
}

} // namespace
