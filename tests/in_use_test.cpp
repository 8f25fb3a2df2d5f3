// Targets that the system uses, on real devices: an image whose file
// system is mounted, a loop device under a mounted one, a swap file. Each
// opens for reading only wherever it is opened, the notice says why, and
// no write reaches it; none is taken as the recovery file. And a printer
// channel whose name comes to stand for the target after start takes
// nothing. Mounts, loop devices and swap need root: skipped, with the
// reason, where they cannot be made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "loop_device.h"
#include "platform/dos/dos.h"
#include "read_mode_script.h"
#include "system_use.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t Mebibyte = 1 << 20;

// Sector n of a file or device, read past any program's buffers.
std::string SectorOf(const std::string& path, uint64_t n) {
    std::string bytes(512, '\0');
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ssize_t got = pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(n * 512));
    close(fd);
    return got == 512 ? bytes : std::string();
}

// The read-only notice with its reason under it, on one screen of the
// run's pauses.
bool ShowsNotice(const ScriptResult& run, const std::string& reason) {
    for (const Screen& s : run.PauseScreens) {
        if (ScreenText(s, 12, 28, 25) == "This is a Read-Only file!" &&
            ScreenText(s, 13, 40 - static_cast<int>(reason.size()) / 2,
                       static_cast<int>(reason.size())) == reason)
            return true;
    }
    return false;
}

// Runs the program with parameters: the open keys, then F3 and an edit of
// the first byte, F4, and yes to the question (once it is asked: keys
// typed before it do not answer it).
ScriptResult OpenAndWrite(Program& p, const std::vector<std::string>& parameters,
                          const std::vector<KeyCode>& open = {}) {
    std::vector<Batch> batches;
    // A batch without keys would end the script at once.
    if (!open.empty()) batches.push_back({open, nullptr});
    batches.push_back({{KeyF3, '4', '1', KeyF4}, nullptr});
    batches.push_back({{'y'}, nullptr});
    batches.push_back({{}, nullptr});
    return RunScript(p, parameters, std::move(batches));
}

// Maps drive A: to the image for as long as it lives.
struct DriveA {
    explicit DriveA(const std::string& image) {
        std::string config = TempDir() + "/mtoolsrc";
        WriteFileBytes(config, "drive a: file=\"" + image + "\"\n");
        setenv("MTOOLSRC", config.c_str(), 1);
    }
    ~DriveA() { Saved.Restore(); }
    SavedVariable Saved{"MTOOLSRC"};
};

// The recovery file dialog, given name: whether it took the file.
bool TakenAsRecoveryFile(const std::string& target, const std::string& name) {
    Program p;
    RunScript(p, {target}, {{Join({{KeyF1}, Typed(name)}), nullptr}, {{KeyEsc}, nullptr}});
    return p.Session.RecoveryOpen;
}

} // namespace

TEST(InUse, AMountedImageOpensReadOnlyWhereverItIsOpened) {
    std::string dir = TempDir();
    std::string image = dir + "/ext.img", plain = dir + "/plain.bin";
    WriteFileBytes(image, std::string(8 * Mebibyte, '\0'));
    WriteFileBytes(plain, PatternBytes(1024));
    std::string why;
    if (!MakeFileSystem(image, why)) GTEST_SKIP() << why;
    MountedFileSystem mounted;
    if (!mounted.Mount(image, dir + "/m", "loop")) GTEST_SKIP() << mounted.Why;
    ASSERT_EQ(mounted.Device.rfind("/dev/loop", 0), 0u) << mounted.Device;
    const std::string reason = "in use: mounted at " + dir + "/m through " + mounted.Device;
    const std::string before = SectorOf(image, 0);
    DriveA drive(image);
    struct Case {
        const char* Way;
        std::vector<std::string> Parameters;
        std::vector<KeyCode> Open;
        std::string Reason;
    } cases[] = {
        {"the command line", {image}, {}, reason},
        {"the prompt after F5", {plain}, Join({{KeyF5}, Typed(image)}), reason},
        {"a drive letter", {"A:"}, {}, reason},
        // The mounted device itself: its exclusive open fails, and why.
        {"its loop device", {mounted.Device}, {}, "in use: mounted at " + dir + "/m"},
    };
    for (const Case& c : cases) {
        Program p;
        ScriptResult run = OpenAndWrite(p, c.Parameters, c.Open);
        EXPECT_TRUE(p.Target.TargetReadOnly) << c.Way;
        EXPECT_TRUE(ShowsNotice(run, c.Reason)) << c.Way;
        EXPECT_EQ(SectorOf(image, 0), before) << c.Way;
    }
    EXPECT_FALSE(TakenAsRecoveryFile(plain, image));
    EXPECT_EQ(SectorOf(image, 0), before);

    // The image's name removed, the loop device's file is known by the
    // kernel's record of it: the name left to it opens read-only too.
    std::string kept = dir + "/kept.img";
    ASSERT_EQ(link(image.c_str(), kept.c_str()), 0);
    ASSERT_EQ(unlink(image.c_str()), 0);
    Program p;
    ScriptResult run = OpenAndWrite(p, {kept});
    EXPECT_TRUE(p.Target.TargetReadOnly);
    EXPECT_TRUE(ShowsNotice(run, reason));
    EXPECT_EQ(SectorOf(kept, 0), before);
}

// A drive stays open while it is the target; chosen again with F5, it is
// looked at again.
TEST(InUse, ADriveMountedSinceItWasLastTheTargetOpensReadOnly) {
    std::string dir = TempDir();
    std::string image = dir + "/fat.img";
    WriteFileBytes(image, std::string(8 * Mebibyte, '\0'));
    std::string why;
    if (!MakeFileSystem(image, why)) GTEST_SKIP() << why;
    if (geteuid() != 0) GTEST_SKIP() << "only root can mount a file system";
    DriveA drive(image);
    MountedFileSystem mounted;
    Program p;
    ScriptResult run = RunScript(
        p, {"A:"},
        {{Join({{KeyF5}, Typed("A:")}), [&] { mounted.Mount(image, dir + "/m", "loop"); }},
         {{}, nullptr}});
    if (mounted.Point.empty()) GTEST_SKIP() << mounted.Why;
    EXPECT_TRUE(p.Target.TargetReadOnly);
    EXPECT_TRUE(ShowsNotice(run, "in use: mounted at " + dir + "/m through " + mounted.Device));
}

TEST(InUse, ALoopDeviceUnderAMountedOneOpensReadOnly) {
    // An image whose file system starts 1 MiB in; a loop device of the
    // image, and on that one a loop device of the file system's 8 MiB,
    // mounted.
    std::string dir = TempDir();
    std::string image = dir + "/disk.img", part = dir + "/part.img";
    WriteFileBytes(part, std::string(8 * Mebibyte, '\0'));
    std::string why;
    if (!MakeFileSystem(part, why)) GTEST_SKIP() << why;
    const std::string lead = PatternBytes(Mebibyte);
    WriteFileBytes(image, lead + ReadFileBytes(part) + std::string(Mebibyte, '\0'));
    LoopDevice lower;
    if (!lower.Attach(image)) GTEST_SKIP() << lower.Why;
    MountedFileSystem upper;
    if (!upper.Mount(lower.Path, dir + "/m", "loop,offset=1048576,sizelimit=8388608"))
        GTEST_SKIP() << upper.Why;
    const std::string reason = "in use: mounted at " + dir + "/m through " + upper.Device;
    for (const std::string& target : {lower.Path, image}) {
        Program p;
        ScriptResult run = OpenAndWrite(p, {target});
        EXPECT_TRUE(p.Target.TargetReadOnly) << target;
        EXPECT_TRUE(ShowsNotice(run, reason)) << target;
        EXPECT_EQ(SectorOf(lower.Path, 0), lead.substr(0, 512)) << target;
    }
}

TEST(InUse, ASwapFileOpensReadOnly) {
    std::string dir = TempDir();
    std::string plain = dir + "/plain.bin";
    WriteFileBytes(plain, PatternBytes(1024));
    SwapFile swap;
    if (!swap.On(dir + "/swapfile", Mebibyte)) GTEST_SKIP() << swap.Why;
    const std::string before = SectorOf(swap.Path, 0);
    Program p;
    ScriptResult run = OpenAndWrite(p, {swap.Path});
    EXPECT_TRUE(p.Target.TargetReadOnly);
    EXPECT_TRUE(ShowsNotice(run, "in use: used as swap"));
    EXPECT_EQ(SectorOf(swap.Path, 0), before);
    EXPECT_FALSE(TakenAsRecoveryFile(plain, swap.Path));
}

// The channel's name leads nowhere at start; then a loop device is
// attached to the target, the name made to lead to it, and the target's
// own name removed, so that no name tells of the target any more.
TEST(InUse, APrinterNameThatComesToStandForTheTargetAfterStartTakesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices can only be attached by root";
    std::string dir = TempDir();
    std::string target = dir + "/target.img", kept = dir + "/kept.img";
    std::string channel = dir + "/later/lp";
    const std::string bytes = PatternBytes(3 * 512);
    WriteFileBytes(target, bytes);
    ASSERT_EQ(link(target.c_str(), kept.c_str()), 0);
    SavedVariable saved{"VANTOR_LPT1"};
    setenv("VANTOR_LPT1", channel.c_str(), 1);
    LoopDevice loop;
    Program p;
    ScriptResult run = RunScript(p, {target},
                                 {{{KeyCtrlP, 'C'},
                                   [&] {
                                       if (!loop.Attach(target)) return;
                                       fs::create_directories(dir + "/later");
                                       fs::create_symlink(loop.Path, channel);
                                       unlink(target.c_str());
                                   }},
                                  {{' '}, nullptr},
                                  {{}, nullptr}});
    saved.Restore();
    DosPrinterInit();
    if (loop.Path.empty()) GTEST_SKIP() << loop.Why;
    EXPECT_EQ(ScreenText(run.Screens[1], 7, 20, 8), "Problem!");
    EXPECT_EQ(SectorOf(loop.Path, 0), bytes.substr(0, 512));
    EXPECT_EQ(ReadFileBytes(kept), bytes);
}
