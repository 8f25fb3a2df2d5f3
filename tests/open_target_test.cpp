// Opening a target named on the command line: files, drive letters mapped
// through the mtools configuration, and the ways a target is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"
#include "platform/pc/pc.h"
#include "process.h"
#include "read_mode_script.h"
#include "target/open_target.h"

namespace {

// Takes the mapping of the test away again when the test ends.
struct MappingGuard {
    ~MappingGuard() { unsetenv("MTOOLSRC"); }
};

// Maps drive A: to the image through a configuration file named by
// $MTOOLSRC.
void MapDriveA(const std::string& image) {
    std::string config = TempDir() + "/mtoolsrc";
    WriteFileBytes(config, "drive a: file=\"" + image + "\"\n");
    setenv("MTOOLSRC", config.c_str(), 1);
}

// An image of sectors sectors whose boot sector holds the given
// bytes-per-sector word and the 16- and 32-bit totals.
std::string BootImage(uint64_t sectors, uint16_t bytesPerSector, uint16_t total16,
                      uint32_t total32) {
    std::string boot(512, '\0');
    boot[0] = '\xEB';
    boot[11] = static_cast<char>(bytesPerSector & 0xFF);
    boot[12] = static_cast<char>(bytesPerSector >> 8);
    boot[19] = static_cast<char>(total16 & 0xFF);
    boot[20] = static_cast<char>(total16 >> 8);
    for (int b = 0; b < 4; ++b)
        boot[32 + b] = static_cast<char>((total32 >> (8 * b)) & 0xFF);
    std::string path = TempDir() + "/disk.img";
    WriteFileBytes(path, boot);
    std::filesystem::resize_file(path, sectors * 512);
    return path;
}

bool HasMkfsFat() {
    return RunShell("command -v mkfs.fat").Status == 0 ||
           RunShell("test -x /usr/sbin/mkfs.fat -o -x /sbin/mkfs.fat").Status == 0;
}

std::string MkfsFat(const std::string& options, int kibibytes) {
    std::string path = TempDir() + "/fat.img";
    std::string command = "PATH=$PATH:/usr/sbin:/sbin mkfs.fat " + options + " -C " + path + " " +
                          std::to_string(kibibytes) + " >/dev/null 2>&1";
    return RunShell(command).Status == 0 ? path : "";
}

// Takes every free file handle of the process (below a limit lowered for
// the purpose), as a program that has run out of them; Release gives them
// back.
class HandlesUsedUp {
  public:
    HandlesUsedUp() {
        getrlimit(RLIMIT_NOFILE, &Saved);
        struct rlimit low = Saved;
        low.rlim_cur = std::min<rlim_t>(Saved.rlim_cur, 64);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            Taken.push_back(fd);
    }
    ~HandlesUsedUp() { Release(); }
    void Release() {
        for (int fd : Taken)
            close(fd);
        Taken.clear();
        setrlimit(RLIMIT_NOFILE, &Saved);
    }

  private:
    struct rlimit Saved {};
    std::vector<int> Taken;
};

bool AnyRowShows(const std::vector<Screen>& screens, int row, const std::string& text) {
    for (const Screen& s : screens) {
        if (ScreenText(s, row, 1, 80).find(text) != std::string::npos) return true;
    }
    return false;
}

bool BannerShown(const ScriptResult& run) {
    return AnyScreenShows(run.PauseScreens, 2, 29, "*****  Vantor  *****");
}

} // namespace

TEST(DiskName, ALetterOrOtherCharacterAndAColonOnly) {
    struct Case {
        const char* Name;
        bool Disk;
    } cases[] = {
        {"A:", true},   {"a:", true},   {"z:", true}, {"1:", true}, {"[:", true}, {"AB", false},
        {"A:x", false}, {"A:.", false}, {"A", false}, {":", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDiskName(c.Name), c.Disk) << c.Name;
}

TEST(OpenTarget, CommandLineFileThatCannotBeOpenedEndsWithCode1) {
    Program p;
    std::string dir = TempDir();
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Not found, a FIFO (must not hang), a character device, names with a
    // colon that are file names; a directory says what it is.
    const std::string notFound = "Vantor Error:  File not found.\n";
    const std::pair<std::string, std::string> cases[] = {
        {dir + "/missing.bin", notFound},
        {fifo, notFound},
        {"/dev/null", notFound},
        {"A:x", notFound},
        {"A:.", notFound},
        {"AB", notFound},
        {dir, "Vantor Error:  Is a directory.\n"},
        {dir + "/.", "Vantor Error:  Is a directory.\n"},
    };
    for (const auto& [name, message] : cases) {
        ScriptResult run = RunScript(p, {name}, {});
        EXPECT_TRUE(run.Result.Ended) << name;
        EXPECT_EQ(run.Result.ExitCode, 1) << name;
        EXPECT_EQ(HeadlessConsoleText(), message) << name;
        EXPECT_FALSE(BannerShown(run)) << name;
        EXPECT_EQ(OpenWindowCount(p.Windows), 0);
        EXPECT_EQ(HeadlessBellCount(), 1) << name; // Tone(1)
        EXPECT_EQ(ReadColourSelect(), p.Session.SavedBorder);
        EXPECT_EQ(GetCursorShape(), p.Session.SavedCursorShape);
    }
}

TEST(OpenTarget, CommandLineDiskRejectedEndsWithCode1) {
    Program p;
    MappingGuard guard;
    // A: is mapped to an empty image: the drive exists, its boot sector
    // cannot be read.
    std::string empty = TempDir() + "/empty.img";
    WriteFileBytes(empty, "");
    MapDriveA(empty);
    struct Case {
        const char* Name;
        int Drive; // -1: not a letter, or no such drive
    } cases[] = {{"Z:", -1}, {"b:", -1}, {"1:", -1}, {"[:", -1}, {"a:", 0}};
    for (const Case& c : cases) {
        ScriptResult run = RunScript(p, {c.Name}, {});
        EXPECT_TRUE(run.Result.Ended) << c.Name;
        EXPECT_EQ(run.Result.ExitCode, 1) << c.Name;
        EXPECT_EQ(HeadlessConsoleText(), "Vantor Error:  Invalid disk letter or disk read error!\n")
            << c.Name;
        EXPECT_EQ(p.Target.DriveNumber, c.Drive) << c.Name;
    }
}

TEST(OpenTarget, CommandLineFileShowsTheBannerThenItsFirstSector) {
    Program p;
    std::string path = TempDir() + "/MixedCase.bin";
    WriteFileBytes(path, PatternBytes(1500));
    ScriptResult run = RunScript(p, {path}, {});
    ASSERT_TRUE(run.Result.KeysRanOut);
    ASSERT_TRUE(BannerShown(run));
    for (const Screen& s : run.PauseScreens) {
        if (ScreenText(s, 2, 29, 5) != "*****") continue;
        EXPECT_EQ(ScreenAttr(s, 2, 36), AttrDialog(p.Palette)); // the product name
        EXPECT_NE(ScreenText(s, 3, 18, 50).find("Vantor"), std::string::npos);
        EXPECT_NE(ScreenText(s, 4, 23, 47).find("MIT"), std::string::npos);
        EXPECT_EQ(ScreenText(s, 1, 10, 1), "\xC9");
        break;
    }
    EXPECT_GE(MillisecondsNow(), 1000u); // about a second of banner
    // The name keeps its case: it names this file and no other.
    EXPECT_EQ(p.Target.TargetName, path);
    EXPECT_EQ(TextAt(2, 5, 14), "MixedCase.bin ");
    EXPECT_EQ(TextAt(2, 27, 22), "Sector:     0 of     2");
    EXPECT_EQ(TextAt(3, 7, 4), "0007");
    EXPECT_EQ(TextAt(25, 3, 8), " F1:Save");
    EXPECT_FALSE(CursorVisible());
    EXPECT_EQ(GetCursorShape() & 0x1F1F, CursorBlock);
}

TEST(OpenTarget, BootSectorGivesTheDiskSize) {
    Program p;
    MappingGuard guard;
    struct Case {
        uint64_t ImageSectors;
        uint16_t BytesPerSector, Total16;
        uint32_t Total32;
        int64_t Last;
    } cases[] = {
        {720, 512, 720, 0, 719},       {1280, 512, 0x0500, 0, 1279},
        {100, 512, 0, 200000, 199999}, // a large volume's 32-bit total
        {64, 512, 0, 0, 63},           // no total: the device's size
        {99, 0, 720, 0, 98},           // no FAT boot sector: the device's size
        {50, 1024, 720, 0, 49},
    };
    for (const Case& c : cases) {
        MapDriveA(BootImage(c.ImageSectors, c.BytesPerSector, c.Total16, c.Total32));
        ScriptResult run = RunScript(p, {"a:"}, {});
        ASSERT_TRUE(run.Result.KeysRanOut) << c.Last;
        EXPECT_TRUE(p.Target.TargetIsDisk);
        EXPECT_EQ(p.Target.DriveNumber, 0);
        EXPECT_EQ(p.Target.TargetName, "A:");
        EXPECT_EQ(p.Target.LastSector, c.Last);
        EXPECT_EQ(p.View.SectorLength, 512);
        EXPECT_EQ(p.View.SectorBuffer[0], 0xEB);
        EXPECT_EQ(TextAt(2, 5, 3), "A: ");
    }
}

TEST(OpenTarget, DiskReadErrorBlinksThenTheStatusLineReturns) {
    Program p;
    MappingGuard guard;
    // The boot sector claims more sectors than the image holds: the last
    // one is missing, or only its first 100 bytes are there.
    struct Case {
        uint16_t Claimed;
        size_t Tail;
    } cases[] = {{100, 0}, {11, 100}};
    for (const Case& c : cases) {
        std::string image = BootImage(10, 512, c.Claimed, 0);
        std::string bytes = ReadFileBytes(image) + std::string(c.Tail, '\x5A');
        WriteFileBytes(image, bytes);
        MapDriveA(image);
        ScriptResult run = RunScript(p, {"A:"}, {{{KeyEnd}, nullptr}});
        EXPECT_EQ(p.View.CurrentSector, c.Claimed - 1);
        EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 2, 64, "Read Error!"));
        for (const Screen& s : run.PauseScreens) {
            if (ScreenText(s, 2, 64, 11) == "Read Error!") {
                EXPECT_EQ(ScreenAttr(s, 2, 64),
                          static_cast<uint8_t>(AttrFilename(p.Palette) + 128));
            }
        }
        EXPECT_EQ(TextAt(2, 64, 11), " Read (EOF)");
        EXPECT_EQ(p.View.SectorLength, 512);
        // The sector is shown empty, whatever part of it could be read.
        for (int i = 0; i < SectorSize; ++i)
            ASSERT_EQ(p.View.SectorBuffer[i], 0) << c.Tail << " offset " << i;
        EXPECT_EQ(TextAt(3, 7, 4), "0000");
    }
}

TEST(OpenTarget, FatImagesMadeByMkfs) {
    Program p;
    MappingGuard guard;
    if (!HasMkfsFat()) GTEST_SKIP() << "mkfs.fat is not installed";
    struct Case {
        const char* Options;
        int KiB;
        int64_t Last;
    } cases[] = {
        {"", 1440, 2879},        // a floppy: the 16-bit total
        {"-F 32", 40960, 81919}, // beyond 32 MiB: the 32-bit total
    };
    for (const Case& c : cases) {
        std::string image = MkfsFat(c.Options, c.KiB);
        ASSERT_FALSE(image.empty());
        MapDriveA(image);
        for (const char* name : {"A:", "a:"}) {
            ScriptResult run = RunScript(p, {name}, {{{KeyEnd}, nullptr}});
            ASSERT_TRUE(run.Result.KeysRanOut) << name;
            EXPECT_EQ(p.Target.LastSector, c.Last) << c.Options;
            EXPECT_EQ(p.View.CurrentSector, c.Last);
            EXPECT_FALSE(AnyScreenShows(run.PauseScreens, 2, 64, "Read Error!"));
            EXPECT_FALSE(p.Target.TargetReadOnly);
        }
    }
}

TEST(OpenTarget, ReadOnlyRunOpensDisksReadOnlyWithoutAMessage) {
    Program p;
    MappingGuard guard;
    MapDriveA(BootImage(720, 512, 720, 0));
    ScriptResult run = RunScript(p, {"--read-only", "A:"}, {});
    ASSERT_TRUE(run.Result.KeysRanOut);
    EXPECT_TRUE(p.Target.TargetIsDisk);
    EXPECT_TRUE(p.Target.TargetReadOnly);
    EXPECT_FALSE(AnyScreenShows(run.PauseScreens, 12, 28, "This is a Read-Only file!"));
}

TEST(OpenTarget, AccessDeniedOpensTheFileForReadingOnly) {
    Program p;
    // A file that may be read but not written: a plain file for a user, a
    // read-only kernel attribute for root (who may write any plain file).
    std::string path;
    if (geteuid() != 0) {
        path = TempDir() + "/locked.bin";
        WriteFileBytes(path, PatternBytes(700));
        chmod(path.c_str(), 0444);
    } else {
        path = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
        int fd = open(path.c_str(), O_RDWR);
        if (fd >= 0) close(fd);
        if (fd >= 0 || errno != EACCES || access(path.c_str(), R_OK) != 0)
            GTEST_SKIP() << "no file here refuses writing to root";
    }
    ScriptResult run = RunScript(p, {path}, {});
    ASSERT_TRUE(run.Result.KeysRanOut);
    EXPECT_TRUE(p.Target.TargetReadOnly);
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 28, "This is a Read-Only file!"));
    // It is viewed as any file.
    EXPECT_EQ(TextAt(2, 27, 8), "Sector: ");
    EXPECT_TRUE(DosFileIsOpen(p.Target.TargetFile));
}

TEST(OpenTarget, TypedNamesAreAskedForAgainUntilOneOpens) {
    Program p;
    MappingGuard guard;
    unsetenv("MTOOLSRC");
    // Short names relative to a directory of the test's own.
    std::string dir = TempDir();
    std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    WriteFileBytes(dir + "/good.bin", PatternBytes(600));
    std::filesystem::create_directory(dir + "/folder");
    auto typed = [](const std::string& text) {
        std::vector<KeyCode> keys(text.begin(), text.end());
        keys.push_back(KeyEnter);
        return keys;
    };
    ScriptResult run = RunScript(p, {},
                                 {{typed("1:"), nullptr},
                                  {typed("nothere.bin"), nullptr},
                                  {typed("good.bin"), nullptr},
                                  {{KeyF5}, nullptr},
                                  {typed("z:"), nullptr},
                                  {typed("nothere.bin"), nullptr},
                                  {typed("folder"), nullptr},
                                  {{KeyEsc}, nullptr}});
    std::filesystem::current_path(previous);
    ASSERT_EQ(run.Screens.size(), 9u);
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 24, "Invalid disk letter:  try again!"));
    EXPECT_NE(ScreenText(run.Screens[1], 9, 40, 2), "1:"); // the field comes back empty
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 27, "File not found:  try again!"));
    EXPECT_EQ(ScreenText(run.Screens[2], 9, 40, 11), "nothere.bin"); // ready for correction
    // The typed file is open, without the banner's second.
    EXPECT_EQ(ScreenText(run.Screens[3], 2, 5, 9), "good.bin ");
    EXPECT_EQ(ScreenText(run.Screens[3], 2, 27, 22), "Sector:     0 of     1");
    // After F5 a failure only asks again; Esc at the prompt ends the run.
    EXPECT_EQ(ScreenText(run.Screens[6], 9, 40, 11), "nothere.bin");
    // A directory is named as one, in the same box.
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 27, "Is a directory:  try again!"));
    EXPECT_EQ(ScreenText(run.Screens[7], 9, 40, 6), "folder"); // ready for correction
    EXPECT_TRUE(run.Result.Ended);
    EXPECT_EQ(run.Result.ExitCode, 0);
}

TEST(OpenTarget, RunningOutOfFileHandlesIsNotAMissingFile) {
    Program p;
    std::string dir = TempDir();
    WriteFileBytes(dir + "/there.bin", PatternBytes(600));
    {
        HandlesUsedUp full;
        ScriptResult run = RunScript(p, {dir + "/there.bin"}, {});
        full.Release();
        EXPECT_TRUE(run.Result.Ended);
        EXPECT_EQ(run.Result.ExitCode, 1);
        EXPECT_EQ(HeadlessConsoleText(), "Vantor Error:  Too many open files.\n");
    }
    // At the prompt: the message, and the name opens once handles are free.
    std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    HandlesUsedUp full;
    ScriptResult run = RunScript(
        p, {},
        {{Typed("there.bin"), nullptr}, {{KeyEnter}, [&] { full.Release(); }}, {{}, nullptr}});
    full.Release();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(AnyRowShows(run.PauseScreens, 12, "Too many open files:  try again!"));
    EXPECT_FALSE(AnyRowShows(run.PauseScreens, 12, "File not found"));
    EXPECT_EQ(ScreenText(run.Screens[2], 2, 27, 22), "Sector:     0 of     1");
}

// F5 reads the chosen target's first sector once and draws it once: an
// unreadable one shows its error word once (three seconds), not twice.
TEST(OpenTarget, AnotherTargetIsReadOnce) {
    Program p;
    const std::string dir = TempDir();
    WriteFileBytes(dir + "/first.bin", PatternBytes(1024));
    WriteFileBytes(dir + "/second.bin", PatternBytes(1024, 3));
    DosInjectReadFault(dir + "/second.bin", 100);
    uint64_t typed = 0, shown = 0;
    ScriptResult run = RunScript(p, {dir + "/first.bin"},
                                 {{{KeyF5}, nullptr},
                                  {Typed(dir + "/second.bin"), [&] { typed = MillisecondsNow(); }},
                                  {{}, [&] { shown = MillisecondsNow(); }}});
    DosClearInjectedFaults();
    ASSERT_EQ(run.Screens.size(), 4u);
    EXPECT_EQ(ScreenText(run.Screens[2], 2, 27, 22), "Sector:     0 of     1");
    EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 2, 64, "Read Error!"));
    EXPECT_LT(shown - typed, 4000u) << "the error word waited more than once";
}
