// Storage shared between files: the same file under other names, a block
// device and what it is built on (its whole disk, its slaves, the file
// behind a loop device), on a device tree of the test's own and on real
// loop devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "harness.h"
#include "loop_device.h"
#include "platform/dos.h"
#include "platform/platform_internal.h"

namespace {

namespace fs = std::filesystem;

// A device tree laid out as the kernel's: /dev/block/MAJ:MIN links to each
// device's directory, which holds its "dev" file, "partition" for a
// partition (inside its disk's directory), "slaves" links and
// "loop/backing_file".
class DeviceTree {
  public:
    explicit DeviceTree(const std::string& root) : Root(root) {
        fs::create_directories(Root + "/dev/block");
    }
    // A device's directory, under parent's for a partition.
    void Device(const std::string& name, unsigned high, unsigned low,
                const std::string& parent = "") {
        std::string dir = (parent.empty() ? Root + "/devices" : Dirs.at(parent)) + "/" + name;
        fs::create_directories(dir);
        WriteFileBytes(dir + "/dev", std::to_string(high) + ":" + std::to_string(low) + "\n");
        if (!parent.empty()) WriteFileBytes(dir + "/partition", "1\n");
        fs::create_symlink(dir,
                           Root + "/dev/block/" + std::to_string(high) + ":" + std::to_string(low));
        Dirs[name] = dir;
    }
    void Slave(const std::string& name, const std::string& slave) {
        fs::create_directories(Dirs.at(name) + "/slaves");
        fs::create_symlink(Dirs.at(slave), Dirs.at(name) + "/slaves/" + slave);
    }
    void Backing(const std::string& name, const std::string& file) {
        fs::create_directories(Dirs.at(name) + "/loop");
        WriteFileBytes(Dirs.at(name) + "/loop/backing_file", file + "\n");
    }

  private:
    std::string Root;
    std::map<std::string, std::string> Dirs;
};

// Points the storage test at a device tree and back at the kernel's.
struct TreeGuard {
    explicit TreeGuard(const std::string& root) { SetDeviceTreeForTest(root); }
    ~TreeGuard() { SetDeviceTreeForTest(""); }
};

int OpenPath(const std::string& name) {
    return open(name.c_str(), O_PATH | O_CLOEXEC);
}

} // namespace

TEST(DosStorage, DevicesShareWithWhatTheyAreBuiltOnNotWithTheirNeighbours) {
    if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
    std::string dir = TempDir();
    std::string image = dir + "/image", other = dir + "/other";
    WriteFileBytes(image, "image");
    WriteFileBytes(other, "other");
    ASSERT_EQ(link(image.c_str(), (dir + "/hard").c_str()), 0);
    fs::create_symlink(image, dir + "/soft");

    DeviceTree tree(dir + "/sys");
    tree.Device("sda", 8, 0);
    tree.Device("sda1", 8, 1, "sda");
    tree.Device("sda2", 8, 2, "sda");
    tree.Device("dm-0", 253, 0); // two volumes on sda2
    tree.Device("dm-1", 253, 1);
    tree.Slave("dm-0", "sda2");
    tree.Slave("dm-1", "sda2");
    tree.Device("loop3", 7, 3); // two loop devices of one image
    tree.Device("loop3p1", 259, 0, "loop3");
    tree.Device("loop4", 7, 4);
    tree.Device("loop5", 7, 5); // and one of another
    tree.Backing("loop3", image);
    tree.Backing("loop4", image);
    tree.Backing("loop5", other);
    TreeGuard guard(dir + "/sys");

    // The device nodes: numbers alone, no driver behind them.
    std::map<std::string, int> handles;
    auto node = [&](const std::string& name, unsigned high, unsigned low) {
        std::string path = dir + "/" + name;
        ASSERT_EQ(mknod(path.c_str(), S_IFBLK | 0600, makedev(high, low)), 0) << name;
        handles[name] = OpenPath(path);
    };
    node("sda", 8, 0);
    node("sda-again", 8, 0);
    node("sda1", 8, 1);
    node("sda2", 8, 2);
    node("dm-0", 253, 0);
    node("dm-1", 253, 1);
    node("loop3", 7, 3);
    node("loop3p1", 259, 0);
    node("loop4", 7, 4);
    node("loop5", 7, 5);
    for (const char* file : {"image", "other", "hard", "soft"})
        handles[file] = OpenPath(dir + "/" + file);

    struct Case {
        const char *A, *B;
        bool Shared;
    } cases[] = {
        {"image", "hard", true},    {"image", "soft", true},    {"image", "other", false},
        {"sda", "sda-again", true}, // one device, two nodes
        {"sda1", "sda", true},      {"sda1", "sda2", false},    {"dm-0", "sda2", true},
        {"dm-0", "sda", true},      {"dm-0", "sda1", false},    {"dm-0", "dm-1", false},
        {"loop3", "image", true},   {"loop3p1", "image", true}, {"loop3p1", "loop3", true},
        {"loop3", "loop4", true},   {"loop3p1", "loop4", true}, {"loop3", "loop5", false},
        {"loop5", "image", false},  {"sda", "image", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HandlesShareStorage(handles.at(c.A), handles.at(c.B)), c.Shared)
            << c.A << " and " << c.B;
        EXPECT_EQ(HandlesShareStorage(handles.at(c.B), handles.at(c.A)), c.Shared)
            << c.B << " and " << c.A;
    }
    for (const auto& entry : handles)
        close(entry.second);
}

TEST(DosStorage, ALoopDeviceSharesWithItsImageEitherWayRound) {
    FreshPlatform();
    std::string dir = TempDir();
    std::string image = dir + "/disk.img", other = dir + "/other.img";
    WriteFileBytes(image, PatternBytes(64 * 512));
    WriteFileBytes(other, PatternBytes(64 * 512));
    LoopDevice loop, second;
    if (!loop.Attach(image)) GTEST_SKIP() << loop.Why;
    DosFile device, file, unrelated;
    ASSERT_EQ(DosOpenFile(loop.Path, DosAccess::ReadWrite, device), DosOk);
    ASSERT_EQ(DosOpenFile(image, DosAccess::ReadWrite, file), DosOk);
    ASSERT_EQ(DosOpenFile(other, DosAccess::ReadWrite, unrelated), DosOk);
    EXPECT_TRUE(DosFilesShareStorage(device, file));
    EXPECT_TRUE(DosFilesShareStorage(file, device));
    EXPECT_FALSE(DosFilesShareStorage(device, unrelated));
    EXPECT_FALSE(DosFilesShareStorage(unrelated, file));

    // The image's first name removed, it is left under another link: the
    // kernel's tree names it by the name that is gone, the open loop device
    // still knows its file.
    std::string kept = dir + "/kept.img";
    ASSERT_EQ(link(image.c_str(), kept.c_str()), 0);
    ASSERT_EQ(unlink(image.c_str()), 0);
    DosFile linked;
    ASSERT_EQ(DosOpenFile(kept, DosAccess::ReadOnly, linked), DosOk);
    EXPECT_TRUE(DosFilesShareStorage(device, linked));
    EXPECT_TRUE(DosFilesShareStorage(linked, device));

    // A second loop device of the same image writes the same bytes.
    if (!second.Attach(kept)) GTEST_SKIP() << second.Why;
    DosFile otherDevice;
    ASSERT_EQ(DosOpenFile(second.Path, DosAccess::ReadOnly, otherDevice), DosOk);
    EXPECT_TRUE(DosFilesShareStorage(device, otherDevice));
    DosCloseAll();
}

TEST(DosStorage, APartitionSharesWithItsWholeDiskAndImage) {
    FreshPlatform();
    // An MBR with one partition: sectors 2048-4095 of 8192.
    std::string mbr(512, '\0');
    const unsigned char entry[16] = {0, 0, 0, 0, 0x83, 0, 0, 0, 0x00, 0x08, 0, 0, 0x00, 0x08, 0, 0};
    mbr.replace(446, 16, reinterpret_cast<const char*>(entry), 16);
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    std::string image = TempDir() + "/partitioned.img";
    WriteFileBytes(image, mbr);
    fs::resize_file(image, 8192 * 512);
    LoopDevice loop;
    if (!loop.Attach(image, true)) GTEST_SKIP() << loop.Why;
    std::string partition = loop.Partition(1);
    if (partition.empty()) GTEST_SKIP() << loop.Why;
    DosFile part, disk, file;
    ASSERT_EQ(DosOpenFile(partition, DosAccess::ReadOnly, part), DosOk);
    ASSERT_EQ(DosOpenFile(loop.Path, DosAccess::ReadOnly, disk), DosOk);
    ASSERT_EQ(DosOpenFile(image, DosAccess::ReadOnly, file), DosOk);
    EXPECT_TRUE(DosFilesShareStorage(part, disk));
    EXPECT_TRUE(DosFilesShareStorage(disk, part));
    EXPECT_TRUE(DosFilesShareStorage(part, file));
    EXPECT_TRUE(DosFilesShareStorage(file, part));
    DosCloseAll();
}
