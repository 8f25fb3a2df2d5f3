// Where is this sector (Ctrl-W), the layout window (Ctrl-L), going to a
// file (Ctrl-G) and along it (Ctrl-PgDn, Ctrl-PgUp), driven through the
// whole program on disks made at test time, with the file-system
// library's own tools as the oracle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/number_forms.h"
#include "explore/explore_state.h"
#include "harness.h"
#include "key_stages.h"
#include "layout/byte_source.h"
#include "layout/layout.h"
#include "layout_images.h"
#include "platform/dos/dos.h"
#include "platform/terminal/backends.h"
#include "read_mode_script.h"
#include "shell/command_loop.h"

namespace {

#define NEED(image)                                                                                \
    if (!(image).Missing.empty()) GTEST_SKIP() << (image).Missing

class Explore : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("MTOOLSRC", (TempDir() + "/mtoolsrc").c_str(), 1);
        WriteFileBytes(TempDir() + "/mtoolsrc", "");
    }
    void TearDown() override { Configuration.Restore(); }

    void Open(const std::string& path) { ASSERT_TRUE(RunProgram(P, {path}).KeysRanOut); }

    RunResult Press(std::initializer_list<KeyCode> keys, const std::string& text = "",
                    std::initializer_list<KeyCode> after = {}) {
        return PressInLoop(P, keys, text, after);
    }

    // Batches of keys fed to the loop: a window that waits for a key
    // stays open from one batch to the next.
    ScriptResult Run(std::vector<Batch> batches) {
        return RunScriptSteps([&] { CommandLoop(P); }, std::move(batches));
    }

    // The row of the screen that holds the text, 0 when none does.
    static int RowWith(const std::string& text) {
        for (int row = 1; row <= 25; ++row)
            if (RowText(row).find(text) != std::string::npos) return row;
        return 0;
    }
    static int RowWith(const ::Screen& screen, const std::string& text) {
        for (int row = 1; row <= 25; ++row)
            if (ScreenText(screen, row, 1, 80).find(text) != std::string::npos) return row;
        return 0;
    }
    static bool Shown(const std::vector<::Screen>& screens, const std::string& text) {
        return std::any_of(screens.begin(), screens.end(),
                           [&](const ::Screen& screen) { return RowWith(screen, text) > 0; });
    }
    static std::string Screen() {
        std::string all;
        for (int row = 1; row <= 25; ++row)
            all += RowText(row) + "\n";
        return all;
    }

    // The number of the name as fls lists it.
    static uint64_t NumberOf(const std::string& image, const std::string& path, bool deleted) {
        for (const ListedName& name : ListNames(image, 0))
            if (name.Path == path && name.Deleted == deleted && !name.Reused) return name.Number;
        ADD_FAILURE() << "fls lists no " << path;
        return 0;
    }

    Program P;
    SavedVariable Configuration{"MTOOLSRC"};
};

TEST_F(Explore, GoingToAFileAndAlongItsFragmentsAsIstatListsThem) {
    NEED(Fat12Image());
    const std::string image = Fat12Image().Path;
    // On FAT, istat lists the file's sectors.
    const std::vector<uint64_t> sectors = FileBlocks(image, 0, NumberOf(image, "frag.bin", false));
    ASSERT_EQ(sectors.size(), 12u); // 6,000 bytes, in two fragments
    Open(image);
    Press({KeyCtrlG}, "/frag.bin", {KeyEnter});
    EXPECT_EQ(P.View.CurrentSector, static_cast<int64_t>(sectors[0]));
    for (size_t i = 1; i < sectors.size(); ++i) {
        Press({KeyCtrlPgDn});
        ASSERT_EQ(P.View.CurrentSector, static_cast<int64_t>(sectors[i])) << i;
    }
    // At the last sector: a beep, and nothing moves.
    const int bells = HeadlessBellCount();
    Press({KeyCtrlPgDn});
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_EQ(P.View.CurrentSector, static_cast<int64_t>(sectors.back()));
    Press({KeyCtrlPgUp});
    EXPECT_EQ(P.View.CurrentSector, static_cast<int64_t>(sectors[10]));
    // Ctrl-W names the file followed first, with the bytes this sector
    // holds; any key closes it, and the screen is as it was.
    const std::vector<uint8_t> before = ScreenImage();
    ScriptResult run = Run({{{KeyCtrlW}, nullptr}, {{KeyCode('x')}, nullptr}});
    ASSERT_EQ(run.Screens.size(), 3u);
    const ::Screen& window = run.Screens[1];
    const int title = RowWith(window, "[ Sector " + std::to_string(sectors[10]) + " ]");
    ASSERT_GT(title, 0) << Screen();
    EXPECT_EQ(RowWith(window, "Following /frag.bin: bytes 5,120-5,631 of 6,000"), title + 2);
    EXPECT_GT(RowWith(window, "File /frag.bin: bytes 5,120-5,631 of 6,000"), title + 2);
    EXPECT_GT(RowWith(window, "No partition table"), 0);
    EXPECT_GT(RowWith(window, "FAT12 \"FLOPPY\", cluster "), 0);
    EXPECT_GT(RowWith(window, "content, allocated"), 0);
    EXPECT_TRUE(run.Screens[2] == before);
    // The entry is offered again; from the first sector back: a beep.
    Press({KeyCtrlG}, "", {KeyEnter});
    EXPECT_EQ(P.View.CurrentSector, static_cast<int64_t>(sectors[0]));
    const int first = HeadlessBellCount();
    Press({KeyCtrlPgUp});
    EXPECT_EQ(HeadlessBellCount(), first + 1);
    // In hexadecimal (Shift-F7) the window's numbers are so too.
    Press({KeyShiftF7});
    run = Run({{{KeyCtrlW}, nullptr}, {{KeyEsc}, nullptr}});
    EXPECT_GT(
        RowWith(run.Screens[1],
                "[ Sector " + SectorNumberText(static_cast<int64_t>(sectors[0]), true) + " ]"),
        0);
    EXPECT_GT(RowWith(run.Screens[1], "Following /frag.bin: bytes 0-1FF of 1770"), 0);
}

TEST_F(Explore, ADeletedFileByItsNumberAndWhoOwnsItsSector) {
    NEED(Fat12Image());
    const std::string image = Fat12Image().Path;
    const uint64_t number = NumberOf(image, "_.txt", true);
    const std::vector<uint64_t> sectors = FileBlocks(image, 0, number);
    ASSERT_FALSE(sectors.empty());
    ASSERT_FALSE(BlockAllocated(image, 0, sectors[0]));
    Open(image);
    Press({KeyCtrlG}, "#" + std::to_string(number), {KeyEnter});
    ASSERT_EQ(P.View.CurrentSector, static_cast<int64_t>(sectors[0]));
    ScriptResult run = Run({{{KeyCtrlW}, nullptr}, {{KeyEsc}, nullptr}});
    EXPECT_GT(RowWith(run.Screens[1], "File /_.txt (deleted): bytes 0-2 of 3, then slack"), 0)
        << Screen();
    EXPECT_GT(RowWith(run.Screens[1], "content, unallocated"), 0);
}

TEST_F(Explore, APathThatIsNotThereMovesNothing) {
    NEED(Fat12Image());
    Open(Fat12Image().Path);
    Press({KeyPgDn});
    ScriptResult run = Run({{Join({{KeyCtrlG}, Typed("/no/such.file")}), nullptr}});
    EXPECT_TRUE(Shown(run.PauseScreens, "Not found: /no/such.file"));
    EXPECT_EQ(P.View.CurrentSector, 1);
    // No file followed: Ctrl-PgDn and Ctrl-PgUp beep.
    const int bells = HeadlessBellCount();
    Press({KeyCtrlPgDn, KeyCtrlPgUp});
    EXPECT_EQ(HeadlessBellCount(), bells + 2);
    EXPECT_EQ(P.View.CurrentSector, 1);
}

TEST_F(Explore, TheLayoutWindowListsThePartitionsAsMmlsDoesAndGoesToOne) {
    NEED(MbrImage());
    const std::string image = MbrImage().Path;
    Open(image);
    ScriptResult run = Run({{{KeyCtrlL}, nullptr}, {{KeyEsc}, nullptr}});
    const ::Screen& window = run.Screens[1];
    ASSERT_GT(RowWith(window, "[ Layout ]"), 0);
    // Every partition of mmls's list, in its order, with its bounds.
    int lastRow = 0, partitions = 0;
    for (const PartitionRow& row : ListPartitions(image)) {
        if (row.Slot.find(':') == std::string::npos) continue;
        const int at = RowWith(window, std::to_string(row.Start) + " " + std::to_string(row.End));
        EXPECT_GT(at, lastRow) << row.Start;
        lastRow = at;
        ++partitions;
    }
    EXPECT_EQ(partitions, 2);
    EXPECT_GT(RowWith(window, "Partition 2: Linux (0x83), Ext4 \"parttwo\""), 0);
    EXPECT_GT(RowWith(window, "FAT16 \"PARTONE\""), 0);
    EXPECT_GT(RowWith(window, "Unpartitioned space"), 0);
    EXPECT_EQ(P.View.CurrentSector, 0); // Esc moved nothing
    // Down to the second partition, then Enter: as F4 would go there.
    const std::vector<LayoutRegion>& regions = P.Layout->Layout.Regions;
    const auto second = std::find_if(regions.begin(), regions.end(), [](const LayoutRegion& r) {
        return r.Kind == RegionKind::Partition && r.Number == 2;
    });
    ASSERT_NE(second, regions.end());
    std::vector<KeyCode> keys{KeyCtrlL};
    keys.insert(keys.end(), static_cast<size_t>(second - regions.begin()), KeyDown);
    keys.push_back(KeyEnter);
    Run({{keys, nullptr}});
    EXPECT_EQ(P.View.CurrentSector, 12288);
    EXPECT_EQ(RowWith("[ Layout ]"), 0);
    // Ctrl-W there: the partition and the file system.
    run = Run({{{KeyCtrlW}, nullptr}, {{KeyEsc}, nullptr}});
    EXPECT_GT(RowWith(run.Screens[1],
                      "Partition 2 (DOS): Linux (0x83), sectors 12288-18431, its sector 0"),
              0)
        << Screen();
    EXPECT_GT(RowWith(run.Screens[1], "Ext4 \"parttwo\", block 0 of 1,024 bytes"), 0);
}

TEST_F(Explore, ATargetWithNothingTheLibraryKnows) {
    NEED(PlainImage());
    Open(PlainImage().Path);
    ScriptResult run = Run({{{KeyCtrlW}, nullptr}, {{KeyEsc}, nullptr}});
    EXPECT_GT(RowWith(run.Screens[1], "No partition table or file system found"), 0);
    EXPECT_EQ(RowWith(run.Screens[1], "Partition"), 0);
    // The container of an image, when the target is one, comes first.
    P.Target.ContainerText = "E01 image, 2 segments";
    run = Run({{{KeyCtrlW}, nullptr}, {{KeyEsc}, nullptr}});
    const int title = RowWith(run.Screens[1], "[ Sector 0 ]");
    ASSERT_GT(title, 0);
    EXPECT_EQ(RowWith(run.Screens[1], "E01 image, 2 segments"), title + 2);
    EXPECT_EQ(RowWith(run.Screens[1], "No partition table or file system found"), title + 3);
    P.Target.ContainerText.clear();
    run = Run({{{KeyCtrlL}, nullptr}, {{KeyCtrlG}, nullptr}});
    EXPECT_TRUE(Shown(run.PauseScreens, "No partition table or file system found"));
    EXPECT_FALSE(run.Result.Ended);
    EXPECT_EQ(P.View.CurrentSector, 0);
}

TEST_F(Explore, WritesAndUndosTellTheLayoutWhatTheyChanged) {
    NEED(Fat12Image());
    const std::string image = TempDir() + "/written.img";
    WriteFileBytes(image, ReadFileBytes(Fat12Image().Path));
    Open(image);
    // The index read (Ctrl-W), the file followed (Ctrl-G).
    Run({{{KeyCtrlW}, nullptr}, {{KeyEsc}, nullptr}});
    Press({KeyCtrlG}, "/frag.bin", {KeyEnter});
    const int64_t content = P.View.CurrentSector;
    auto ownersReady = [&](int64_t sector) {
        return DescribeSector(*P.Layout, static_cast<uint64_t>(sector)).OwnersState ==
               IndexState::Ready;
    };
    ASSERT_TRUE(ownersReady(content));
    // A byte of a file's content: the owners stay as they were.
    RunStages({{{KeyF3, '4', '1', KeyF4}, nullptr}, {{'Y'}, nullptr}}, [&] { CommandLoop(P); });
    EXPECT_EQ(ReadFileBytes(image)[static_cast<size_t>(content) * 512], 0x41);
    EXPECT_EQ(P.Layout->StructureWrites, 0u);
    EXPECT_TRUE(ownersReady(content));
    // A byte of the FAT: the index is stale, and the file is found again.
    RunStages({{{KeyHome, KeyPgDn, KeyF3, KeyEnd, '0', '0', KeyF4}, nullptr}, {{'Y'}, nullptr}},
              [&] { CommandLoop(P); });
    EXPECT_EQ(P.View.CurrentSector, 1);
    EXPECT_EQ(P.Layout->StructureWrites, 1u);
    EXPECT_FALSE(ownersReady(content));
    // Its undo (Ctrl-U) is a write as well.
    RunStages({{{KeyCtrlU}, nullptr}, {{'Y'}, nullptr}}, [&] { CommandLoop(P); });
    EXPECT_EQ(P.Layout->StructureWrites, 2u);
    EXPECT_EQ(ReadFileBytes(image).substr(512, 512),
              ReadFileBytes(Fat12Image().Path).substr(512, 512));
    // From a sector not the file's, Ctrl-PgDn goes on from the file's
    // sector last shown (the first fragment holds three).
    Press({KeyCtrlPgDn});
    EXPECT_EQ(P.View.CurrentSector, content + 1);
}

// The target's bytes, which the processes of the library's walks cannot
// read while the gate is shut: a walk that never ends of itself.
struct GatedSource {
    std::shared_ptr<std::atomic<bool>> Open = std::make_shared<std::atomic<bool>>(true);
    ByteSource Over(ByteSource inner) {
        ByteSource gated = inner;
        gated.Read = [inner, open = Open, program = getpid()](uint64_t offset, void* buffer,
                                                              size_t count, size_t& got) {
            while (!open->load() && getpid() != program)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return inner.Read(offset, buffer, count, got);
        };
        return gated;
    }
};

TEST_F(Explore, EscGivesUpReadingTheFileSystemAndTheNextCtrlWReadsItAfresh) {
    NEED(Ext4Image());
    Open(Ext4Image().Path);
    ByteSource plain;
    ASSERT_TRUE(TargetByteSource(P.Target, plain));
    GatedSource gate;
    ASSERT_TRUE(ReadLayoutFrom(*P.Layout, gate.Over(plain)));
    *gate.Open = false;
    P.View.CurrentSector = 2; // block 1 of 1,024 bytes: the superblock
    ScriptResult run = Run({{{KeyCtrlW, KeyEsc}, nullptr}, {{KeyEsc}, nullptr}});
    EXPECT_GT(RowWith(run.Screens[1], "superblock"), 0) << Screen();
    EXPECT_GT(
        RowWith(run.Screens[1], "Owners: not known (the reading of the file system was given up)"),
        0);
    EXPECT_EQ(DescribeSector(*P.Layout, 2).OwnersState, IndexState::None);
    *gate.Open = true;
    run = Run({{{KeyCtrlW}, nullptr}, {{KeyEsc}, nullptr}});
    EXPECT_EQ(RowWith(run.Screens[1], "Owners: not known"), 0);
    EXPECT_EQ(DescribeSector(*P.Layout, 2).OwnersState, IndexState::Ready);
}

TEST_F(Explore, AnotherTargetForgetsTheLayoutAndTheFileFollowed) {
    NEED(Fat12Image());
    NEED(PlainImage());
    Open(Fat12Image().Path);
    Press({KeyCtrlG}, "/frag.bin", {KeyEnter});
    ASSERT_TRUE(P.Explore->Followed.Active);
    Press({KeyF5}, PlainImage().Path, {KeyEnter});
    ASSERT_EQ(P.Target.TargetName, PlainImage().Path);
    EXPECT_FALSE(P.Layout->LayoutRead);
    const int bells = HeadlessBellCount();
    Press({KeyCtrlPgDn});
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    ScriptResult run = Run({{{KeyCtrlW}, nullptr}, {{KeyEsc}, nullptr}});
    EXPECT_GT(RowWith(run.Screens[1], "No partition table or file system found"), 0);
}

} // namespace
