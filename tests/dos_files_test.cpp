// Files and directories of the DOS layer on Linux: result codes, reads and
// writes at offsets, the registry of open files, directory listings and the
// current directory.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "unprivileged.h"

namespace {

// One row of the table below. What only labels a failure message, while Expected is checked twice:
// as the result code, and as whether the file may be open afterwards.
struct OpenCase {
    const char* What;
    std::string Name;
    DosAccess Access;
    int Expected;
};

// The one table from the system's errors to the DOS codes that the
// messages tell apart ("File not found", "Too many open files", a read-only
// file), for the files, the journal's files and the program file alike.
TEST(DosFiles, SystemErrorsGiveTheDosCodes) {
    const std::pair<int, int> cases[] = {
        {ENOENT, DosFileNotFound},  {ENOTDIR, DosPathNotFound},    {ENAMETOOLONG, DosPathNotFound},
        {ELOOP, DosPathNotFound},   {EMFILE, DosTooManyOpenFiles}, {ENFILE, DosTooManyOpenFiles},
        {EACCES, DosAccessDenied},  {EPERM, DosAccessDenied},      {EROFS, DosAccessDenied},
        {EISDIR, DosAccessDenied},  {EBUSY, DosAccessDenied},      {ETXTBSY, DosAccessDenied},
        {EBADF, DosAccessDenied},   {EIO, DosGeneralFailure},      {ENOSPC, DosGeneralFailure},
        {EFBIG, DosGeneralFailure},
    };
    for (const auto& [error, code] : cases)
        EXPECT_EQ(DosCodeFromErrno(error), code) << std::strerror(error);
    const std::pair<const char*, const char*> parents[] = {
        {"name", "."}, {"/name", "/"}, {"/a/b/name", "/a/b"}, {"a/name", "a"}, {"a/", "a"}};
    for (const auto& [path, parent] : parents)
        EXPECT_EQ(DosParentDirectory(path), parent) << path;
}

// One write of all the bytes: where the handle stands, or at an offset;
// a full disk is a failure, with what reached it.
TEST(DosFiles, AWriteOfAllBytesGoesOnUntilTheyAreWrittenOrFail) {
    const std::string path = TempDir() + "/written";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string bytes = PatternBytes(100000);
    size_t written = 0;
    EXPECT_TRUE(DosWriteAll(fd, bytes.data(), bytes.size(), written));
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(DosWriteAll(fd, "ab", 2, written, 10));
    close(fd);
    std::string expected = bytes;
    expected.replace(10, 2, "ab");
    EXPECT_TRUE(ReadFileBytes(path) == expected);

    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(DosWriteAll(full, bytes.data(), bytes.size(), written));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(written, 0u);
    close(full);
}

TEST(DosFiles, OpenGivesDosResultCodes) {
    // Tests here may end with files still open; FreshPlatform closes them, so each test starts
    // with an empty registry.
    FreshPlatform();
    std::string dir = TempDir();
    WriteFileBytes(dir + "/plain", "x");
    // Fatal on failure, because without the FIFO its two rows would meet a missing file and report
    // a misleading code.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0666), 0);
    std::vector<OpenCase> cases = {
        {"missing file", dir + "/absent", DosAccess::ReadWrite, DosFileNotFound},
        {"missing file, relative", "vantor-absent-file", DosAccess::ReadOnly, DosFileNotFound},
        {"missing directory", dir + "/nodir/file", DosAccess::ReadWrite, DosPathNotFound},
        {"file used as directory", dir + "/plain/file", DosAccess::ReadOnly, DosPathNotFound},
        {"directory for reading", dir, DosAccess::ReadOnly, DosAccessDenied},
        {"directory for writing", dir, DosAccess::ReadWrite, DosAccessDenied},
        // A FIFO must be refused without waiting for a writer or reader.
        {"FIFO for reading", dir + "/fifo", DosAccess::ReadOnly, DosGeneralFailure},
        {"FIFO for writing", dir + "/fifo", DosAccess::ReadWrite, DosGeneralFailure},
        {"character device", "/dev/null", DosAccess::ReadWrite, DosGeneralFailure},
        {"regular file", dir + "/plain", DosAccess::ReadWrite, DosOk},
    };
    for (const OpenCase& c : cases) {
        // Declared inside the loop so that no row inherits an open file from the row before.
        DosFile file;
        EXPECT_EQ(DosOpenFile(c.Name, c.Access, file), c.Expected) << c.What;
        // A refused open must also leave the file closed. The directory rows matter here, since
        // Linux itself lets a directory be opened for reading.
        EXPECT_EQ(DosFileIsOpen(file), c.Expected == DosOk) << c.What;
        if (DosFileIsOpen(file)) DosCloseFile(file);
    }
}

// What a name is, is found out before it is opened: a FIFO, a terminal or
// a device such as a tape or a watchdog is never opened for writing, for
// the open alone can make it do something.
TEST(DosFiles, OnlyFilesAndBlockDevicesAreEverOpenedForWriting) {
    FreshPlatform();
    std::string dir = TempDir();
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0666), 0);
    std::vector<std::string> names = {dir + "/fifo"};
    // A node of its own for /dev/zero's device, so that no other program's
    // use of /dev/zero is seen.
    if (mknod((dir + "/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) {
        ASSERT_EQ(symlink("zero", (dir + "/to-zero").c_str()), 0);
        names.push_back(dir + "/zero");
        names.push_back(dir + "/to-zero");
    }
    for (const std::string& name : names) {
        int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(events, 0);
        ASSERT_GE(inotify_add_watch(events, name.c_str(), IN_OPEN | IN_CLOSE_WRITE), 0) << name;
        DosFile file;
        EXPECT_EQ(DosOpenFile(name, DosAccess::ReadWrite, file), DosGeneralFailure) << name;
        char buffer[4096];
        EXPECT_LT(read(events, buffer, sizeof buffer), 0) << name << " was opened";
        close(events);
    }
    if (names.size() == 1) GTEST_SKIP() << "the device node needs root; only the FIFO was tried";
}

TEST(DosFiles, FileWithoutPermissionIsAccessDenied) {
    FreshPlatform();
    std::string dir = SharedDir();
    std::string locked = dir + "/locked", readable = dir + "/readable";
    WriteFileBytes(locked, "secret");
    WriteFileBytes(readable, "text");
    chmod(locked.c_str(), 0);
    chmod(readable.c_str(), 0444);
    // Mode 0555 lets the directory be searched but not written, so the create below fails on
    // permission and not on the path.
    mkdir((dir + "/closed").c_str(), 0555);
    // Permission bits do not hold root back, so the checks run as an ordinary user. The number
    // returned names the step that failed; 0 means that all passed.
    int failed = AsUnprivilegedUser([&] {
        DosFile file;
        if (DosOpenFile(locked, DosAccess::ReadOnly, file) != DosAccessDenied) return 1;
        if (DosOpenFile(readable, DosAccess::ReadWrite, file) != DosAccessDenied) return 2;
        if (DosOpenFile(readable, DosAccess::ReadOnly, file) != DosOk) return 3;
        if (DosCreateFile(dir + "/closed/new", file) != DosAccessDenied) return 4;
        return 0;
    });
    EXPECT_EQ(failed, 0);
    std::filesystem::remove_all(dir);
}

TEST(DosFiles, ReadsAndWritesAtOffsets) {
    FreshPlatform();
    std::string name = TempDir() + "/data";
    WriteFileBytes(name, PatternBytes(1000));
    DosFile file;
    ASSERT_EQ(DosOpenFile(name, DosAccess::ReadWrite, file), DosOk);
    uint64_t size = 0;
    EXPECT_EQ(DosFileSize(file, size), DosOk);
    EXPECT_EQ(size, 1000u);

    // The last sector is short: no error, got tells how much there was.
    std::string buffer(512, '\0');
    size_t got = 0;
    EXPECT_EQ(DosReadAt(file, 512, buffer.data(), 512, got), DosOk);
    EXPECT_EQ(got, 488u);
    EXPECT_EQ(buffer.substr(0, 488), PatternBytes(1000).substr(512));
    EXPECT_EQ(DosReadAt(file, 5000, buffer.data(), 512, got), DosOk);
    EXPECT_EQ(got, 0u);

    size_t written = 0;
    EXPECT_EQ(DosWriteAt(file, 998, "ABCD", 4, written), DosOk);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(DosFlushFile(file), DosOk);
    EXPECT_EQ(DosFileSize(file, size), DosOk);
    EXPECT_EQ(size, 1002u);
    EXPECT_EQ(ReadFileBytes(name).substr(996), PatternBytes(998).substr(996) + "ABCD");

    EXPECT_EQ(DosCloseFile(file), DosOk);
    EXPECT_FALSE(DosFileIsOpen(file));
}

TEST(DosFiles, ReadOnlyHandleRefusesWrites) {
    FreshPlatform();
    std::string name = TempDir() + "/keep";
    WriteFileBytes(name, "unchanged");
    DosFile file;
    ASSERT_EQ(DosOpenFile(name, DosAccess::ReadOnly, file), DosOk);
    size_t written = 99;
    EXPECT_EQ(DosWriteAt(file, 0, "XX", 2, written), DosAccessDenied);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ReadFileBytes(name), "unchanged");
}

TEST(DosFiles, CreateMakesNewFileOnlyAndKeepsCase) {
    FreshPlatform();
    std::string dir = TempDir();
    DosFile file;
    ASSERT_EQ(DosCreateFile(dir + "/Recovery.Bin", file), DosOk);
    size_t written = 0;
    EXPECT_EQ(DosWriteAt(file, 0, "abc", 3, written), DosOk);
    DosCloseFile(file);
    EXPECT_EQ(ReadFileBytes(dir + "/Recovery.Bin"), "abc");
    // Needs a temporary directory on a case-sensitive file system; elsewhere the upper-case name
    // would find the same file.
    EXPECT_NE(access((dir + "/RECOVERY.BIN").c_str(), F_OK), 0);
    DosFile again;
    // The second create must fail before it touches the file: the contents read next would be
    // empty had it truncated.
    EXPECT_NE(DosCreateFile(dir + "/Recovery.Bin", again), DosOk);
    EXPECT_EQ(ReadFileBytes(dir + "/Recovery.Bin"), "abc");
    EXPECT_EQ(DosCreateFile(dir + "/nodir/new", again), DosPathNotFound);
}

// The end of a run closes what was left open; a copy of a closed file kept
// by the program must not close the file that later gets the same handle.
TEST(DosFiles, CloseAllClosesEverythingAndStaleCopiesStayClosed) {
    FreshPlatform();
    std::string name = TempDir() + "/f";
    WriteFileBytes(name, "1234");
    DosFile first;
    ASSERT_EQ(DosOpenFile(name, DosAccess::ReadWrite, first), DosOk);
    // Kept as a plain number so that the system can be asked about the descriptor itself, apart
    // from what the registry says.
    int handle = first.Handle;
    DosCloseAll();
    // DosCloseAll was not given this variable, so the answer has to come from shared state and not
    // from the handle stored in it.
    EXPECT_FALSE(DosFileIsOpen(first));
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);

    DosFile second;
    ASSERT_EQ(DosOpenFile(name, DosAccess::ReadWrite, second), DosOk);
    // Fatal, because the checks below prove something only when both files carry the same number.
    ASSERT_EQ(second.Handle, handle); // the system reuses the lowest handle
    // A copy is closed so that first keeps its old contents for the last check.
    DosFile stale = first;
    DosCloseFile(stale);
    EXPECT_TRUE(DosFileIsOpen(second));
    char c = 0;
    size_t got = 0;
    EXPECT_EQ(DosReadAt(second, 0, &c, 1, got), DosOk);
    EXPECT_EQ(got, 1u);
    // The number in first is valid again but belongs to second. A check by number alone would read
    // the wrong file here.
    EXPECT_NE(DosReadAt(first, 0, &c, 1, got), DosOk);
}

// Flattens a listing into one string, in its given order, with a slash after directories and a
// space after every entry. One comparison thus covers order, membership and type, and expected
// strings end in a space.
std::string Listing(const std::vector<DosDirEntry>& entries) {
    std::string text;
    for (const DosDirEntry& e : entries) {
        text += e.Name;
        if (e.IsDirectory) text += "/";
        text += " ";
    }
    return text;
}

TEST(DosDirectories, ListingIsSortedWithParentFirstAndHiddenLeftOut) {
    FreshPlatform();
    std::string dir = TempDir();
    for (const char* name : {"zeta", "Alpha", "beta", ".hidden", "_under", "\xC3\xA9t\xC3\xA9"})
        WriteFileBytes(dir + "/" + name, "");
    mkdir((dir + "/sub").c_str(), 0777);
    mkdir((dir + "/.git").c_str(), 0777);
    // The target is relative to the directory holding the link. A link to a directory is listed as
    // one, while a dangling link stays in the list as a plain name.
    ASSERT_EQ(symlink("sub", (dir + "/linkdir").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);
    std::vector<DosDirEntry> entries;
    ASSERT_EQ(DosReadDirectory(dir, entries), DosOk);
    // Byte order: capitals before "_" before lower case before UTF-8 bytes.
    EXPECT_EQ(Listing(entries),
              "../ Alpha _under beta dangling linkdir/ sub/ zeta \xC3\xA9t\xC3\xA9 ");
}

TEST(DosDirectories, RootHasNoParentEntry) {
    FreshPlatform();
    std::vector<DosDirEntry> entries;
    ASSERT_EQ(DosReadDirectory("/", entries), DosOk);
    ASSERT_FALSE(entries.empty());
    for (const DosDirEntry& e : entries)
        EXPECT_NE(e.Name, "..");
    // The vector still holds the root's entries, so this also checks that a failed read empties
    // it.
    EXPECT_EQ(DosReadDirectory("/nonexistent-vantor-dir", entries), DosPathNotFound);
    EXPECT_TRUE(entries.empty());
}

TEST(DosDirectories, ReadOnlyEntriesAreMarked) {
    FreshPlatform();
    std::string dir = SharedDir();
    WriteFileBytes(dir + "/ro", "");
    WriteFileBytes(dir + "/rw", "");
    chmod((dir + "/ro").c_str(), 0444);
    chmod((dir + "/rw").c_str(), 0666);
    int failed = AsUnprivilegedUser([&] {
        std::vector<DosDirEntry> entries;
        // The three entries are the parent, ro and rw, hence the indexes 1 and 2 below. The size
        // is tested first to keep them in range.
        if (DosReadDirectory(dir, entries) != DosOk || entries.size() != 3) return 1;
        if (!entries[1].ReadOnly || entries[1].Name != "ro") return 3;
        if (entries[2].ReadOnly || entries[2].Name != "rw") return 4;
        return 0;
    });
    EXPECT_EQ(failed, 0);
    std::filesystem::remove_all(dir);
}

TEST(DosDirectories, ChangeDirectoryRefusesDriveRoots) {
    FreshPlatform();
    std::string start;
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    ASSERT_EQ(DosGetCurrentDirectory(start), DosOk);
    for (const char* root : {"A:", "c:", "C:/", "C:\\"})
        EXPECT_EQ(DosChangeDirectory(root), DosPathNotFound) << root;
    EXPECT_EQ(DosChangeDirectory("/nonexistent-vantor-dir"), DosPathNotFound);

    std::string dir = TempDir();
    ASSERT_EQ(DosChangeDirectory(dir), DosOk);
    std::string now;
    EXPECT_EQ(DosGetCurrentDirectory(now), DosOk);
    // The system reports the current directory with symbolic links resolved, so the expected path
    // must be resolved too. realpath allocates the result, which is freed below.
    char* real = realpath(dir.c_str(), nullptr);
    EXPECT_EQ(now, real);
    free(real);
    // A directory named like a drive is still reachable by a longer path.
    mkdir((dir + "/A:").c_str(), 0777);
    // Works only while dir is the current directory. The leading ./ is what sets this name apart
    // from the refused root A: above.
    EXPECT_EQ(DosChangeDirectory("./A:"), DosOk);
    ASSERT_EQ(DosChangeDirectory(start), DosOk);
}

} // namespace
