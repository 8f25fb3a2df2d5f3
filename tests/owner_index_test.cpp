// The owner index on its own: runs cut and kept in pieces, shared blocks,
// slack, paths of names, parts and files with no name left.
#include "layout/owner_index.h"

#include <gtest/gtest.h>

namespace {

// A file system of 1,000 blocks of 4,096 bytes from absolute sector 2,048.
OwnerIndex SmallIndex() {
    OwnerIndex index;
    index.BlockSize = 4096;
    index.FirstSector = 2048;
    index.FirstBlock = 0;
    index.LastBlock = 999;
    return index;
}

uint64_t SectorOfBlock(const OwnerIndex& index, uint64_t block, uint64_t sectorInBlock = 0) {
    return index.FirstSector + block * 8 + sectorInBlock;
}

TEST(OwnerIndex, PathsOfNamesPartsAndFilesWithoutNames) {
    OwnerIndex index = SmallIndex();
    uint32_t root =
        AddOwnerEntry(index, NoOwnerEntry, "", 2, 4096, OwnerDirectory, OwnerPart::Data);
    uint32_t dir = AddOwnerEntry(index, root, "docs", 12, 4096, OwnerDirectory, OwnerPart::Data);
    uint32_t file = AddOwnerEntry(index, dir, "a.txt", 13, 10, 0, OwnerPart::Data);
    uint32_t stream = AddOwnerEntry(index, file, "extra", 13, 7, OwnerPartOf, OwnerPart::Stream);
    uint32_t dirIndex =
        AddOwnerEntry(index, dir, "", 12, 4096, OwnerPartOf, OwnerPart::DirectoryIndex);
    uint32_t orphan = AddOwnerEntry(index, NoOwnerEntry, "OrphanFile-40", 40, 3,
                                    OwnerUnnamed | OwnerDeleted, OwnerPart::Data);
    uint32_t inOrphan = AddOwnerEntry(index, orphan, "child", 41, 3, 0, OwnerPart::Data);
    // A parent that is not (yet) an entry is none: paths cannot loop.
    uint32_t stray = AddOwnerEntry(index, 1000, "stray", 50, 1, 0, OwnerPart::Data);
    FinishOwnerIndex(index);
    EXPECT_EQ(OwnerPath(index, root), "/");
    EXPECT_EQ(OwnerPath(index, dir), "/docs");
    EXPECT_EQ(OwnerPath(index, file), "/docs/a.txt");
    EXPECT_EQ(OwnerPath(index, stream), "/docs/a.txt:extra");
    EXPECT_EQ(OwnerPath(index, dirIndex), "/docs");
    EXPECT_EQ(OwnerPath(index, orphan), "#40");
    EXPECT_EQ(OwnerPath(index, inOrphan), "#40/child");
    EXPECT_EQ(OwnerPath(index, stray), "/stray");
}

TEST(OwnerIndex, OwnersOfSectorsWithSharedBlocksAndSlack) {
    OwnerIndex index = SmallIndex();
    uint32_t root = AddOwnerEntry(index, NoOwnerEntry, "", 2, 0, OwnerDirectory, OwnerPart::Data);
    // 10,000 bytes in blocks 100-101 and 300 (the last one mostly slack).
    uint32_t live = AddOwnerEntry(index, root, "live", 20, 10000, 0, OwnerPart::Data);
    AddOwnerRun(index, live, 300, 2, 1);
    AddOwnerRun(index, live, 100, 0, 2);
    // A deleted file whose blocks the live one now holds in part.
    uint32_t gone = AddOwnerEntry(index, root, "gone", 21, 8192, OwnerDeleted, OwnerPart::Data);
    AddOwnerRun(index, gone, 101, 0, 2);
    FinishOwnerIndex(index);

    struct Case {
        uint64_t Block, SectorInBlock;
        std::vector<std::string> Paths;
        uint64_t Offset, Length; // of the first owner
        bool Slack;
    };
    const Case cases[] = {
        {100, 0, {"/live"}, 0, 512, false},
        {101, 3, {"/live", "/gone"}, 4096 + 1536, 512, false},
        {102, 0, {"/gone"}, 4096, 512, false},
        {300, 3, {"/live"}, 8192 + 1536, 272, true}, // bytes 9,728-9,999: the file's end
        {300, 4, {"/live"}, 8192 + 2048, 0, true},   // all slack
        {99, 0, {}, 0, 0, false},
        {999, 7, {}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Block * 8 + c.SectorInBlock);
        std::vector<SectorOwner> owners =
            OwnersOfSector(index, SectorOfBlock(index, c.Block, c.SectorInBlock));
        std::vector<std::string> paths;
        for (const SectorOwner& owner : owners)
            paths.push_back(owner.Path);
        EXPECT_EQ(paths, c.Paths);
        if (owners.empty()) continue;
        EXPECT_EQ(owners[0].Offset, c.Offset);
        EXPECT_EQ(owners[0].Length, c.Length);
        EXPECT_EQ(owners[0].Slack, c.Slack);
    }
    std::vector<SectorOwner> shared = OwnersOfSector(index, SectorOfBlock(index, 101));
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_FALSE(shared[0].Deleted);
    EXPECT_TRUE(shared[1].Deleted);
    EXPECT_EQ(shared[1].Offset, 0u);
    // Before the file system's first sector: nobody's.
    EXPECT_TRUE(OwnersOfSector(index, 2047).empty());
}

TEST(OwnerIndex, LongRunsAreKeptInPiecesAndCutToTheFileSystem) {
    OwnerIndex index = SmallIndex();
    uint32_t root = AddOwnerEntry(index, NoOwnerEntry, "", 2, 0, OwnerDirectory, OwnerPart::Data);
    uint32_t big = AddOwnerEntry(index, root, "big", 30, 1ull << 40, 0, OwnerPart::Data);
    // Claims far more blocks than there are, and one block before them.
    index.FirstBlock = 10;
    EXPECT_EQ(AddOwnerRun(index, big, 9, 0, 1ull << 40), 1u);
    EXPECT_EQ(AddOwnerRun(index, big, 5000, 0, 10), 0u); // wholly past the last block
    index.LastBlock = 20000;
    uint32_t huge = AddOwnerEntry(index, root, "huge", 31, 1ull << 40, 0, OwnerPart::Data);
    EXPECT_EQ(AddOwnerRun(index, huge, 1000, 0, 10000), 3u); // 4,096 + 4,096 + 1,808
    FinishOwnerIndex(index);
    for (const OwnerRun& run : index.Runs)
        EXPECT_LE(run.Blocks, MostRunBlocks);
    // The first run begins at block 10 and its file offset moved with it.
    std::vector<SectorOwner> first = OwnersOfSector(index, SectorOfBlock(index, 10));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].Offset, 4096u);
    // The last block of the pieces: found, with its place in the file.
    std::vector<SectorOwner> last = OwnersOfSector(index, SectorOfBlock(index, 10999));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].Path, "/huge");
    EXPECT_EQ(last[0].Offset, 9999ull * 4096);
    EXPECT_TRUE(OwnersOfSector(index, SectorOfBlock(index, 11000)).empty());
}

} // namespace
