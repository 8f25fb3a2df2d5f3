// Storage shared between files: the same file under other names, a block
// device and what it is built on (its whole disk, its slaves, the file
// behind a loop device), on a device tree of the test's own and on real
// loop devices. And files in use by the system (mounted, swap, held),
// through what is built on them, on a tree and tables of the test's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "harness.h"
#include "loop_device.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

namespace fs = std::filesystem;

// A device tree laid out as the kernel's: /dev/block/MAJ:MIN links to each
// device's directory, which holds its "dev" file, "partition" for a
// partition (inside its disk's directory), "slaves" and "holders" links
// and "loop/backing_file"; /block links to each whole disk's directory.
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
        if (parent.empty()) {
            fs::create_directories(Root + "/block");
            fs::create_symlink(dir, Root + "/block/" + name);
        }
        Dirs[name] = dir;
    }
    void Slave(const std::string& name, const std::string& slave) {
        fs::create_directories(Dirs.at(name) + "/slaves");
        fs::create_symlink(Dirs.at(slave), Dirs.at(name) + "/slaves/" + slave);
    }
    void Holder(const std::string& name, const std::string& holder) {
        fs::create_directories(Dirs.at(name) + "/holders");
        fs::create_symlink(Dirs.at(holder), Dirs.at(name) + "/holders/" + holder);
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

// Files and device nodes of a directory (a node is a number alone, no
// driver behind it), each held open as a path, by name; closed at the end.
class Handles {
  public:
    explicit Handles(const std::string& dir) : Dir(dir) {}
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles() {
        for (const auto& entry : Open)
            close(entry.second);
    }
    void Node(const std::string& name, unsigned high, unsigned low) {
        std::string path = Dir + "/" + name;
        EXPECT_EQ(mknod(path.c_str(), S_IFBLK | 0600, makedev(high, low)), 0) << name;
        Open[name] = OpenPath(path);
    }
    void File(const std::string& name) { Open[name] = OpenPath(Dir + "/" + name); }
    int at(const std::string& name) const { return Open.at(name); }

  private:
    std::string Dir;
    std::map<std::string, int> Open;
};

// Points the check of use at tables of mounts and swap areas of the test's
// own, and back at the system's.
struct TablesGuard {
    TablesGuard(const std::string& mounts, const std::string& swaps) {
        SetSystemTablesForTest(mounts, swaps);
    }
    ~TablesGuard() { SetSystemTablesForTest("", ""); }
};

// A line of the mount table for a file system of device high:low mounted
// at point (as the table writes it, spaces escaped).
std::string MountLine(int id, const std::string& number, const std::string& point,
                      const std::string& type = "ext4", const std::string& source = "/dev/x") {
    return std::to_string(id) + " 1 " + number + " / " + point +
           " rw,relatime shared:" + std::to_string(id) + " - " + type + " " + source + " rw\n";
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
    Handles handles(dir);
    handles.Node("sda", 8, 0);
    handles.Node("sda-again", 8, 0);
    handles.Node("sda1", 8, 1);
    handles.Node("sda2", 8, 2);
    handles.Node("dm-0", 253, 0);
    handles.Node("dm-1", 253, 1);
    handles.Node("loop3", 7, 3);
    handles.Node("loop3p1", 259, 0);
    handles.Node("loop4", 7, 4);
    handles.Node("loop5", 7, 5);
    for (const char* file : {"image", "other", "hard", "soft"})
        handles.File(file);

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

TEST(DosStorage, WhatIsBuiltOnATargetTellsWhetherTheSystemUsesIt) {
    if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
    std::string dir = TempDir();
    for (const char* file : {"image", "other", "shared", "disk.img", "swapfile", "plain", "gone"})
        WriteFileBytes(dir + "/" + file, "bytes");

    DeviceTree tree(dir + "/sys");
    tree.Device("sda", 8, 0);
    tree.Device("sda1", 8, 1, "sda"); // mounted
    tree.Device("sda2", 8, 2, "sda"); // a volume on it, mounted
    tree.Device("sda3", 8, 3, "sda"); // swap
    tree.Device("dm-0", 253, 0);
    tree.Holder("sda2", "dm-0");
    tree.Device("sdb", 8, 16);
    tree.Device("sdb1", 8, 17, "sdb"); // in a RAID array, not mounted
    tree.Device("md0", 9, 0);
    tree.Holder("sdb1", "md0");
    tree.Device("sdc", 8, 32);
    tree.Device("sdc1", 8, 33, "sdc"); // mounted
    tree.Device("sdc2", 8, 34, "sdc"); // beside it, free
    tree.Device("loop3", 7, 3);        // the image, its partition mounted
    tree.Device("loop3p1", 259, 0, "loop3");
    tree.Backing("loop3", dir + "/image");
    tree.Device("loop4", 7, 4); // other, and a loop device on that one, mounted
    tree.Device("loop5", 7, 5);
    tree.Backing("loop4", dir + "/other");
    tree.Backing("loop5", dir + "/loop4");
    tree.Device("loop6", 7, 6); // two of one file, one mounted
    tree.Device("loop7", 7, 7);
    tree.Backing("loop6", dir + "/shared");
    tree.Backing("loop7", dir + "/shared");
    tree.Device("loop8", 7, 8); // on the swap file
    tree.Backing("loop8", dir + "/swapfile");
    tree.Device("loop9", 7, 9); // a partitioned image, also mounted whole elsewhere
    tree.Device("loop9p1", 259, 1, "loop9");
    tree.Device("loop9p2", 259, 2, "loop9");
    tree.Device("loop10", 7, 10);
    tree.Backing("loop9", dir + "/disk.img");
    tree.Backing("loop10", dir + "/disk.img");
    tree.Device("loop11", 7, 11); // its file's name was removed
    tree.Backing("loop11", dir + "/gone (deleted)");
    TreeGuard treeGuard(dir + "/sys");

    std::string mounts = MountLine(20, "8:1", "/boot") + MountLine(21, "253:0", "/home\\040dir") +
                         MountLine(22, "8:33", "/c1") + MountLine(23, "259:0", "/mnt/p1") +
                         MountLine(24, "7:5", "/up") + MountLine(25, "7:7", "/seven") +
                         MountLine(26, "259:2", "/p2") + MountLine(27, "7:10", "/ten") +
                         MountLine(28, "7:11", "/g") +
                         MountLine(29, "0:45", "/tmp", "tmpfs", "tmpfs");
    WriteFileBytes(dir + "/mountinfo", mounts);
    WriteFileBytes(dir + "/swaps", "Filename\tType\tSize\tUsed\tPriority\n" + dir +
                                       "/sda3 partition 1024 0 -2\n" + dir +
                                       "/swapfile file 1024 0 -3\n");
    TablesGuard tablesGuard(dir + "/mountinfo", dir + "/swaps");

    Handles handles(dir);
    handles.Node("sda", 8, 0);
    handles.Node("sda1", 8, 1);
    handles.Node("sda2", 8, 2);
    handles.Node("sda3", 8, 3);
    handles.Node("sdb", 8, 16);
    handles.Node("sdb1", 8, 17);
    handles.Node("sdc", 8, 32);
    handles.Node("sdc2", 8, 34);
    handles.Node("loop3", 7, 3);
    handles.Node("loop3p1", 259, 0);
    handles.Node("loop4", 7, 4);
    handles.Node("loop5", 7, 5);
    handles.Node("loop6", 7, 6);
    handles.Node("loop8", 7, 8);
    handles.Node("loop9p1", 259, 1);
    for (const char* file : {"image", "other", "shared", "disk.img", "swapfile", "plain", "gone"})
        handles.File(file);

    struct Case {
        const char* Target;
        std::string Reason;
    } cases[] = {
        {"plain", ""},
        {"sda1", "in use: mounted at /boot"},
        {"sda", "in use: mounted at /boot through /dev/sda1"},
        {"sda2", "in use: mounted at /home dir through /dev/dm-0"},
        {"sda3", "in use: used as swap"},
        {"sdb1", "in use: held by /dev/md0"},
        {"sdb", "in use: held by /dev/md0 through /dev/sdb1"},
        {"sdc2", ""}, // its neighbour's file system is not on it
        {"sdc", "in use: mounted at /c1 through /dev/sdc1"},
        {"image", "in use: mounted at /mnt/p1 through /dev/loop3p1"},
        {"loop3", "in use: mounted at /mnt/p1 through /dev/loop3p1"},
        {"loop3p1", "in use: mounted at /mnt/p1"},
        {"other", "in use: mounted at /up through /dev/loop5"},
        {"loop4", "in use: mounted at /up through /dev/loop5"},
        {"loop5", "in use: mounted at /up"},
        {"shared", "in use: mounted at /seven through /dev/loop7"},
        {"loop6", "in use: mounted at /seven through /dev/loop7"}, // writes shared
        {"swapfile", "in use: used as swap"},
        {"loop8", "in use: used as swap through " + dir + "/swapfile"},
        // A partition of a loop device writes the loop device's file, which
        // another loop device has mounted; its neighbour's mount is not on
        // it.
        {"loop9p1", "in use: mounted at /ten through /dev/loop10"},
        // A mounted loop device's file had this name, since removed: the
        // file that has the name now is another.
        {"gone", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HandleInUse(handles.at(c.Target)), c.Reason) << c.Target;

    // A file system that shows a number of its own is found by the device
    // its source names.
    struct stat loop0 {};
    if (stat("/dev/loop0", &loop0) == 0 && S_ISBLK(loop0.st_mode)) {
        tree.Device("loop0", major(loop0.st_rdev), minor(loop0.st_rdev));
        WriteFileBytes(dir + "/mountinfo", MountLine(30, "0:61", "/data", "btrfs", "/dev/loop0"));
        int real = OpenPath("/dev/loop0");
        EXPECT_EQ(HandleInUse(real), "in use: mounted at /data");
        close(real);
    }
}
