// Image containers as targets, made at test time from known raw bytes
// (ewfacquire, qemu-img, affconvert, split): the program, headless with
// scripted keys and as the real binary in batch mode (which loads the disk
// library's module), shows the disk inside, sector for sector as the raw
// image has it; finds a text at the raw image's sector; refuses every
// write and changes no byte of the container; reads a missing segment as
// sectors that cannot be read; and opens files that are no containers,
// and every file with --raw, as their own bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "harness.h"
#include "image_tools.h"
#include "layout/disk_library.h"
#include "layout/layout.h"
#include "platform/dos/dos.h"
#include "process.h"
#include "read_mode_script.h"
#include "target/target_journal.h"
#include "tmux_session.h"

// The libraries' own leaks on damaged images (see image_container_test.cpp)
// are suppressed there for the whole test binary.

namespace {

namespace fs = std::filesystem;
constexpr size_t Sector = 512;
// Two segments of an E01 of 1 MiB segments, and a split image whose last
// piece is shorter than the others.
constexpr size_t DiskBytes = 1536 * 1024 + 3 * Sector;
constexpr uint64_t NeedleSector = 1234;
const std::string Needle = "IMAGE-NEEDLE-22";

// Random bytes (an E01 stores them as they are, chunk by chunk), each
// sector's number in its first eight bytes, and the needle in one sector.
std::string KnownDisk() {
    std::string bytes(DiskBytes, '\0');
    std::mt19937_64 random(2201);
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    for (size_t sector = 0; sector * Sector < bytes.size(); ++sector)
        std::memcpy(&bytes[sector * Sector], &sector, sizeof sector);
    std::memcpy(&bytes[NeedleSector * Sector + 100], Needle.data(), Needle.size());
    return bytes;
}

// A directory of the case's own with the raw image in it.
std::string RawImage(const std::string& label, int copies = 1) {
    std::string dir = TempDir() + "/targets-" + label;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string bytes = KnownDisk();
    for (int i = 1; i < copies; ++i)
        bytes += KnownDisk();
    WriteFileBytes(dir + "/disk.raw", bytes);
    return dir + "/disk.raw";
}

std::string Beside(const std::string& raw, const std::string& name) {
    return fs::path(raw).parent_path().string() + "/" + name;
}

std::string MakeE01(const std::string& raw) {
    std::string base = Beside(raw, "evidence");
    if (!RunQuietly("ewfacquire -u -q -c fast -S 1MiB -t " + Quoted(base) + " " + Quoted(raw)))
        return "";
    return base + ".E01";
}

std::string QemuImage(const std::string& raw, const std::string& name, const std::string& args) {
    std::string out = Beside(raw, name);
    return RunQuietly("qemu-img convert -f raw " + args + " " + Quoted(raw) + " " + Quoted(out))
               ? out
               : "";
}

struct Container {
    const char* Label;
    const char* Tool;
    std::string (*Make)(const std::string& raw);
    const char* Reason; // the read-only notice's second line
};

const Container Containers[] = {
    {"e01", "ewfacquire", MakeE01, "E01 image, 2 segments: read-only"},
    {"vmdk", "qemu-img",
     [](const std::string& raw) { return QemuImage(raw, "disk.vmdk", "-O vmdk"); },
     "VMDK image: read-only"},
    {"vhd", "qemu-img",
     [](const std::string& raw) { return QemuImage(raw, "disk.vhd", "-O vpc -o force_size=on"); },
     "VHD image: read-only"},
    {"split", "split",
     [](const std::string& raw) {
         std::string prefix = Beside(raw, "pieces.");
         return RunQuietly("split -d -a 3 --numeric-suffixes=1 -b 512K " + Quoted(raw) + " " +
                           Quoted(prefix))
                    ? prefix + "001"
                    : "";
     },
     "split raw image, 4 pieces: read-only"},
    {"aff", "affconvert",
     [](const std::string& raw) {
         std::string out = Beside(raw, "disk.aff");
         return RunQuietly("affconvert -q -s64k -o " + Quoted(out) + " " + Quoted(raw)) ? out : "";
     },
     "AFF image: read-only"},
};

// Every file of the container's directory but the raw image, with its
// bytes: what a write would change.
std::map<std::string, std::string> ContainerFiles(const std::string& raw) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(fs::path(raw).parent_path()))
        if (entry.path() != raw) files[entry.path().string()] = ReadFileBytes(entry.path());
    return files;
}

struct Ran {
    int Status = -1;
    std::string Out, Err;
};

// The program itself (which loads the disk library's module), in batch mode.
Ran RunVantor(const std::vector<std::string>& arguments, const std::string& binary = VANTOR_BINARY,
              const std::string& drives = "") {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessEnvironment environment{{}, {"MTOOLSRC", "VANTOR_LPT1", "HOME"}};
    if (!drives.empty()) environment = {{"MTOOLSRC=" + drives}, {"VANTOR_LPT1", "HOME"}};
    ProcessResult r = RunProcess(argv, environment);
    return {r.Status, r.Out, r.Err};
}

bool ShowsReason(const ScriptResult& run, const std::string& reason) {
    for (const Screen& s : run.PauseScreens)
        if (ScreenText(s, 12, 28, 25) == "This is a Read-Only file!" &&
            ScreenText(s, 13, 40 - static_cast<int>(reason.size()) / 2,
                       static_cast<int>(reason.size())) == reason)
            return true;
    return false;
}

TEST(ImageTargets, EveryContainerShowsTheDiskInsideAndIsNeverWritten) {
    for (const Container& c : Containers) {
        SCOPED_TRACE(c.Label);
        if (!Have(c.Tool)) {
            std::printf("  %s: no %s here, not tried\n", c.Label, c.Tool);
            continue;
        }
        const std::string raw = RawImage(c.Label);
        const std::string name = c.Make(raw);
        ASSERT_FALSE(name.empty()) << c.Tool << " made no image";
        const std::string bytes = ReadFileBytes(raw);
        const auto before = ContainerFiles(raw);

        // Batch: every sector printed as the raw image's, the text found
        // at the raw image's sector.
        Ran dumped = RunVantor({"--dump", name});
        Ran rawDump = RunVantor({"--dump", raw});
        EXPECT_EQ(dumped.Status, 0) << dumped.Err;
        EXPECT_FALSE(rawDump.Out.empty());
        EXPECT_TRUE(dumped.Out == rawDump.Out) << "the sectors differ from the raw image's";
        Ran found = RunVantor({"--find", Needle, name});
        EXPECT_EQ(found.Status, 0) << found.Err;
        EXPECT_EQ(found.Out, RunVantor({"--find", Needle, raw}).Out);
        EXPECT_EQ(found.Out.rfind(std::to_string(NeedleSector) + " ", 0), 0u) << found.Out;

        // On the screen: the notice with the format, the disk's sectors
        // (the last one, one in another segment), F8 to the needle, and an
        // edit whose write is refused.
        Program p;
        const uint64_t last = DiskBytes / Sector - 1;
        ScriptResult run = RunScript(
            p, {name},
            {{Join({{KeyF4}, Typed(std::to_string(last))}), nullptr},
             {Join({{KeyF4}, Typed("2500")}),
              [&] {
                  EXPECT_EQ(p.Target.LastSector, static_cast<int64_t>(last));
                  EXPECT_EQ(p.View.CurrentSector, static_cast<int64_t>(last));
                  EXPECT_EQ(0, std::memcmp(p.View.SectorBuffer, &bytes[last * Sector], Sector));
              }},
             {Join({{KeyF8}, Typed(Needle), Typed("0")}),
              [&] {
                  EXPECT_EQ(0, std::memcmp(p.View.SectorBuffer, &bytes[2500 * Sector], Sector));
              }},
             {{KeyF3, '4', '1', KeyF4},
              [&] { EXPECT_EQ(p.View.CurrentSector, static_cast<int64_t>(NeedleSector)); }},
             {{'y'}, nullptr},
             {{KeyEsc}, nullptr}});
        EXPECT_TRUE(p.Target.TargetReadOnly);
        EXPECT_TRUE(ShowsReason(run, c.Reason)) << "no notice \"" << c.Reason << "\"";
        EXPECT_EQ(p.Target.ContainerText + ": read-only", c.Reason);
        EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 12, 28, "This is a Read-Only file!"));
        EXPECT_TRUE(ContainerFiles(raw) == before) << "a file of the container changed";
        EXPECT_FALSE(p.Journal->On);
    }
}

// A name typed at the prompt opens the same way as one on the command line.
TEST(ImageTargets, ANameTypedAtThePromptOpensTheDiskInside) {
    if (!Have("ewfacquire")) GTEST_SKIP() << "no ewfacquire here";
    const std::string raw = RawImage("prompt");
    const std::string e01 = MakeE01(raw);
    ASSERT_FALSE(e01.empty());
    const std::string bytes = ReadFileBytes(raw);
    Program p;
    ScriptResult run =
        RunScript(p, {}, {{Typed(e01), nullptr}, {Join({{KeyF4}, Typed("2222")}), nullptr}});
    EXPECT_EQ(p.Target.ContainerText, "E01 image, 2 segments");
    EXPECT_TRUE(ShowsReason(run, "E01 image, 2 segments: read-only"));
    EXPECT_EQ(p.Target.LastSector, static_cast<int64_t>(DiskBytes / Sector - 1));
    EXPECT_EQ(0, std::memcmp(p.View.SectorBuffer, &bytes[2222 * Sector], Sector));
}

// A drive letter mapped to a container is the disk inside, sized by that
// disk's boot sector.
TEST(ImageTargets, ADriveLetterFollowsItsImageIntoTheContainer) {
    if (!Have("ewfacquire") || !Have("mkfs.fat")) GTEST_SKIP() << "no ewfacquire or mkfs.fat here";
    const std::string raw = RawImage("drive");
    const std::string boot = Beside(raw, "boot.img");
    ASSERT_TRUE(RunQuietly("mkfs.fat -C " + Quoted(boot) + " " + std::to_string(DiskBytes / 1024)));
    std::string bytes = ReadFileBytes(raw);
    bytes.replace(0, Sector, ReadFileBytes(boot).substr(0, Sector));
    WriteFileBytes(raw, bytes);
    fs::remove(boot);
    const std::string e01 = MakeE01(raw);
    ASSERT_FALSE(e01.empty());
    const std::string toRaw = Beside(raw, "raw.mtoolsrc");
    const std::string toE01 = Beside(raw, "e01.mtoolsrc");
    WriteFileBytes(toRaw, "drive a: file=\"" + raw + "\"\n");
    WriteFileBytes(toE01, "drive a: file=\"" + e01 + "\"\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--find", Needle, "a:"}, {"--dump", "--sector", "2500", "a:"}}) {
        Ran inside = RunVantor(arguments, VANTOR_BINARY, toE01);
        EXPECT_EQ(inside.Status, 0) << inside.Err;
        EXPECT_FALSE(inside.Out.empty());
        EXPECT_EQ(inside.Out, RunVantor(arguments, VANTOR_BINARY, toRaw).Out);
    }
}

// The layout reads the disk inside the container (Ctrl-W on an E01), and
// says why when the disk library cannot be loaded.
TEST(ImageTargets, TheLayoutReadsTheDiskInsideTheContainer) {
    if (!Have("ewfacquire") || !Have("mkfs.fat")) GTEST_SKIP() << "no ewfacquire or mkfs.fat here";
    const std::string raw = RawImage("layout");
    fs::remove(raw);
    ASSERT_TRUE(RunQuietly("mkfs.fat -n INSIDE -C " + Quoted(raw) + " 2048"));
    const std::string e01 = MakeE01(raw);
    ASSERT_FALSE(e01.empty());
    Program p;
    RunScript(p, {e01}, {{{KeyEsc}, nullptr}});
    ASSERT_FALSE(p.Target.ContainerText.empty());
    {
        LayoutState layout;
        ASSERT_TRUE(ReadLayout(layout, p.Target));
        ASSERT_FALSE(layout.Layout.Regions.empty());
        const FileSystemSummary& found = layout.Layout.Regions[0].FileSystem;
        EXPECT_TRUE(found.Found);
        EXPECT_EQ(found.Type.rfind("FAT", 0), 0u) << found.Type;
        EXPECT_EQ(found.Label.rfind("INSIDE", 0), 0u) << found.Label;
    }
    UseNoDiskLibraryForTest("none here");
    {
        LayoutState layout;
        EXPECT_FALSE(ReadLayout(layout, p.Target));
        EXPECT_EQ(layout.LibraryProblem, "the disk library could not be loaded (none here)");
    }
    UseDiskLibraryInProcess();
}

// The recovery file and printing take the disk's sectors, across the end
// of a segment, exactly as they take the raw image's.
TEST(ImageTargets, TheRecoveryFileAndPrintingCopyTheDiskInside) {
    if (!Have("ewfacquire")) GTEST_SKIP() << "no ewfacquire here";
    const std::string raw = RawImage("copies");
    const std::string e01 = MakeE01(raw);
    ASSERT_FALSE(e01.empty());
    const std::string bytes = ReadFileBytes(raw);
    SavedVariable printer{"VANTOR_LPT1"};
    // The first segment holds 2,048 sectors: the range runs across its end.
    auto copies = [&](const std::string& target, const std::string& label) {
        const std::string save = Beside(raw, label + ".sav");
        const std::string printed = Beside(raw, label + ".prn");
        setenv("VANTOR_LPT1", printed.c_str(), 1);
        DosPrinterInit();
        Program p;
        RunScript(p, {target},
                  {{Join({{KeyF1}, Typed(save)}), nullptr},
                   {Join({{KeyShiftF2}, Typed("2046"), Typed("2050")}), nullptr},
                   {Join({{KeyF4}, Typed("2049")}), nullptr},
                   {{KeyCtrlP}, nullptr},
                   {{'c'}, nullptr},
                   {{}, nullptr}});
        std::string text = ReadFileBytes(printed);
        for (size_t at = text.find(target); at != std::string::npos; at = text.find(target))
            text.replace(at, target.size(), "TARGET");
        return std::make_pair(ReadFileBytes(save), text);
    };
    const auto fromRaw = copies(raw, "raw");
    const auto fromE01 = copies(e01, "e01");
    printer.Restore();
    DosPrinterInit();
    EXPECT_TRUE(fromE01.first == bytes.substr(2046 * Sector, 5 * Sector))
        << "the recovery file holds other bytes than sectors 2046-2050";
    EXPECT_TRUE(fromE01.first == fromRaw.first);
    EXPECT_FALSE(fromE01.second.empty());
    EXPECT_EQ(fromE01.second, fromRaw.second);
}

// A segment or a piece gone: its sectors cannot be read, as on a failing
// disk, and the rest reads and is searched as before.
TEST(ImageTargets, AMissingSegmentGivesSectorErrorsAndTheRestReads) {
    const Container* cases[] = {&Containers[0], &Containers[3]};
    for (const Container* c : cases) {
        SCOPED_TRACE(c->Label);
        if (!Have(c->Tool)) continue;
        // Twice the disk: four segments of the E01, the second one to lose.
        const std::string raw = RawImage(std::string(c->Label) + "-missing", 2);
        const std::string name = c->Make(raw);
        ASSERT_FALSE(name.empty());
        // The second segment (E02: from about 1 MiB on) or the third piece
        // (003: the second MiB; a first piece needs its next one to be one).
        std::string gone = name;
        gone.back() = c == &Containers[0] ? '2' : '3';
        ASSERT_TRUE(fs::remove(gone)) << gone;
        const uint64_t lost = 2100;
        Ran bad = RunVantor({"--dump", "--sector", std::to_string(lost), name});
        EXPECT_EQ(bad.Status, 2);
        EXPECT_NE(bad.Err.find("sector " + std::to_string(lost) + " could not be read"),
                  std::string::npos)
            << bad.Err;
        Ran good = RunVantor({"--dump", "--sector", "5", name});
        EXPECT_EQ(good.Status, 0) << good.Err;
        EXPECT_EQ(good.Out, RunVantor({"--dump", "--sector", "5", raw}).Out);
        // The search reads past the lost sectors to the needle (before
        // them) and reports the failure.
        Ran found = RunVantor({"--find", Needle, name});
        EXPECT_EQ(found.Out.rfind(std::to_string(NeedleSector) + " ", 0), 0u) << found.Out;

        // On the screen, the sector's error word, and no crash.
        Program p;
        ScriptResult run = RunScript(
            p, {name},
            {{Join({{KeyF4}, Typed(std::to_string(lost))}), nullptr}, {{KeyEsc}, nullptr}});
        EXPECT_TRUE(AnyScreenShows(run.PauseScreens, 2, 64, "Read Error!") ||
                    AnyScreenShows(run.Screens, 2, 64, "Read Error!"));
    }
}

// The rule: name and first bytes together, or --raw.
TEST(ImageTargets, FilesThatAreNoContainersAndRawOpenAsTheirOwnBytes) {
    const std::string raw = RawImage("own-bytes");
    // A raw image that begins with the E01 signature, named as a raw
    // image, and the same bytes named .E01 (which the library refuses).
    std::string bytes = ReadFileBytes(raw);
    std::memcpy(bytes.data(), "EVF\x09\x0d\x0a\xff\x00", 8);
    const std::string plain = Beside(raw, "signed.img");
    const std::string named = Beside(raw, "signed.E01");
    WriteFileBytes(plain, bytes);
    WriteFileBytes(named, bytes);
    const std::string expected = RunVantor({"--dump", "--sector", "0-3", plain}).Out;
    ASSERT_NE(expected.find("EVF"), std::string::npos);

    Ran fake = RunVantor({"--dump", "--sector", "0-3", named});
    EXPECT_EQ(fake.Status, 0);
    EXPECT_EQ(fake.Out, expected);
    EXPECT_NE(fake.Err.find("E01 image shown as its own bytes"), std::string::npos) << fake.Err;

    // Opened on the screen, the raw-named file is writable as any file;
    // the .E01 one is read-only, and the notice says why.
    Program p;
    ScriptResult run = RunScript(p, {plain}, {{{KeyEsc}, nullptr}});
    EXPECT_FALSE(p.Target.TargetReadOnly);
    EXPECT_EQ(p.Target.FileSize, bytes.size());
    run = RunScript(p, {named}, {{{KeyEsc}, nullptr}});
    EXPECT_TRUE(p.Target.TargetReadOnly);
    EXPECT_TRUE(p.Target.ContainerText.empty());
    EXPECT_NE(p.Target.ContainerNote.find("E01 image shown as its own bytes"), std::string::npos);

    // --raw: a real E01 as its own bytes, writable.
    if (Have("ewfacquire")) {
        const std::string e01 = MakeE01(raw);
        ASSERT_FALSE(e01.empty());
        const std::string own = ReadFileBytes(e01);
        Ran dumped = RunVantor({"--raw", "--dump", "--sector", "0", e01});
        EXPECT_EQ(dumped.Status, 0);
        EXPECT_NE(dumped.Out.find("EVF"), std::string::npos) << dumped.Out;
        ScriptResult opened = RunScript(p, {"--raw", e01}, {{{KeyEsc}, nullptr}});
        EXPECT_FALSE(p.Target.TargetReadOnly);
        EXPECT_EQ(p.Target.FileSize, own.size());
    }
}

// The program loads the disk library from beside itself only: a copy of
// the program without the module opens a container as its own bytes and
// says why.
TEST(ImageTargets, WithoutTheModuleAContainerIsItsOwnBytesAndSaysWhy) {
    if (!Have("ewfacquire")) GTEST_SKIP() << "no ewfacquire here";
    const std::string raw = RawImage("no-module");
    const std::string e01 = MakeE01(raw);
    ASSERT_FALSE(e01.empty());
    const std::string dir = TempDir() + "/lonely-bin";
    fs::create_directories(dir);
    const std::string copy = dir + "/vantor";
    fs::copy_file(VANTOR_BINARY, copy, fs::copy_options::overwrite_existing);
    // A module in the current directory is never taken.
    const std::string cwd = fs::current_path();
    fs::current_path(fs::path(VANTOR_BINARY).parent_path());
    Ran run = RunVantor({"--dump", "--sector", "0", e01}, copy);
    fs::current_path(cwd);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("EVF"), std::string::npos);
    EXPECT_NE(run.Err.find("the disk library could not be loaded"), std::string::npos) << run.Err;
    // The program proper loads it.
    Ran loaded = RunVantor({"--dump", "--sector", "0", e01});
    EXPECT_EQ(loaded.Out, RunVantor({"--dump", "--sector", "0", raw}).Out);
}

// Once through a real terminal: the notice with the format, then the
// disk's last sector, and nothing of the libraries on the screen.
TEST(ImageTargets, AContainerOpensInARealTerminal) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "no tmux here";
    if (!Have("ewfacquire")) GTEST_SKIP() << "no ewfacquire here";
    const std::string raw = RawImage("terminal");
    const std::string e01 = MakeE01(raw);
    ASSERT_FALSE(e01.empty());
    TmuxSession session;
    ASSERT_TRUE(session.Start({VANTOR_BINARY, e01}));
    ASSERT_TRUE(session.WaitFor("This is a Read-Only file!")) << session.Screen();
    EXPECT_TRUE(session.Shows("E01 image, 2 segments: read-only")) << session.Screen();
    ASSERT_TRUE(session.WaitFor("Sector:")) << session.Screen();
    session.Key("F4");
    session.Type("3074");
    session.Key("Enter");
    EXPECT_TRUE(session.WaitFor("3074")) << session.Screen();
    EXPECT_TRUE(session.WaitForQuiet());
    EXPECT_EQ(session.Screen().find("libewf"), std::string::npos) << session.Screen();
    session.Key("Escape");
}

// afflib names each page that it cannot decompress on standard error, at
// every read of it: none of that lands on the screen.
TEST(ImageTargets, TheLibrariesWordsStayOffTheScreen) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "no tmux here";
    if (!Have("affconvert")) GTEST_SKIP() << "no affconvert here";
    const std::string raw = RawImage("aff-warnings");
    // Half of each sector compressible: the pages are stored compressed.
    std::string bytes = ReadFileBytes(raw);
    for (size_t at = 0; at < bytes.size(); at += Sector)
        for (size_t i = 8; i < Sector / 2; ++i)
            bytes[at + i] = static_cast<char>((at / Sector * 7 + i) % 251);
    WriteFileBytes(raw, bytes);
    const std::string aff = Beside(raw, "disk.aff");
    ASSERT_TRUE(RunQuietly("affconvert -q -s64k -o " + Quoted(aff) + " " + Quoted(raw)));
    std::string container = ReadFileBytes(aff);
    for (size_t i = 0; i < 16; ++i)
        container[container.size() / 2 + i] =
            static_cast<char>(~container[container.size() / 2 + i]);
    WriteFileBytes(aff, container);
    Ran batch = RunVantor({"--dump", aff});
    ASSERT_EQ(batch.Status, 2) << "no page was damaged";
    // A sector of the damaged page: the first one that could not be read.
    const std::string word = "could not be read";
    size_t end = batch.Err.find(word);
    ASSERT_NE(end, std::string::npos) << batch.Err.substr(0, 400);
    size_t start = batch.Err.rfind("sector ", end) + 7;
    const std::string lost = batch.Err.substr(start, end - start - 1);

    TmuxSession session;
    ASSERT_TRUE(session.Start({VANTOR_BINARY, aff}));
    ASSERT_TRUE(session.WaitFor("Sector:")) << session.Screen();
    session.Key("F4");
    session.Type(lost);
    session.Key("Enter");
    EXPECT_TRUE(session.WaitFor("Read Error!")) << session.Screen();
    session.Key("PageDown");
    session.Key("PageUp");
    EXPECT_TRUE(session.WaitForQuiet());
    // Its words are "vantor: Z_DATA_ERROR decompressing segment 12", cut
    // up by the program's drawing around them.
    const std::string screen = session.Screen();
    EXPECT_EQ(screen.find("vantor:"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("_ERROR"), std::string::npos) << screen;
    session.Key("Escape");
}

} // namespace
