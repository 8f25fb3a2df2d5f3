// The write journal: records that come back as written, damage that is
// skipped without stopping the journal, the size bound, journals that
// cannot be saved (permissions, a read-only or full file system), the
// choice of the write to undo, target identities and the listing.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "process.h"
#include "small_tmpfs.h"
#include "target/write_journal.h"
#include "unprivileged.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + seed);
    return b;
}

JournalRecord Record(JournalRecordKind kind, uint64_t sequence, uint64_t undoes, int64_t time,
                     uint64_t sector, const Bytes& before, const Bytes& after,
                     const JournalTarget& target) {
    return JournalRecord{kind, sequence, undoes, time, sector, before, after, target};
}

int Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The journal files of a directory (its lock file is hidden).
std::vector<std::string> JournalFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string()[0] != '.') names.push_back(entry.path().filename());
    return names;
}

// The key of a journal directory, as the file keeps it (none: zeros).
JournalKey KeyOf(const std::string& dir) {
    JournalKey key{};
    std::string bytes = ReadFileBytes(dir + "/.key");
    if (bytes.size() == key.size()) std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// The scan of a journal file of the directory, with the directory's key.
JournalScan ScanFile(const std::string& dir, const std::string& path) {
    std::string stored = ReadFileBytes(path);
    JournalKey key = KeyOf(dir);
    return ScanJournal(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), &key);
}

uint64_t SizeOf(const std::string& path) {
    std::error_code error;
    uint64_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Each test has its own state directory in $XDG_STATE_HOME and a target
// file of four sectors, open for writing.
class Journal : public ::testing::Test {
  protected:
    void SetUp() override {
        FreshPlatform();
        Dir = TempDir();
        State = Dir + "/state";
        setenv("XDG_STATE_HOME", State.c_str(), 1);
        TargetPath = Dir + "/disk.img";
        WriteFileBytes(TargetPath, PatternBytes(4 * 512));
        ASSERT_EQ(DosOpenFile(TargetPath, DosAccess::ReadWrite, TargetFile), DosOk);
        ASSERT_EQ(FileJournalTarget(TargetPath, TargetFile, Target), DosOk);
    }
    void TearDown() override {
        DosCloseAll();
        StateHome.Restore();
        Home.Restore();
    }
    std::string JournalPath(const WriteJournal& journal) const {
        return journal.Directory + "/" + JournalFileName(Target);
    }
    JournalAppend Write(WriteJournal& journal, uint64_t sector, uint8_t seed, size_t length = 512,
                        int64_t time = 1) {
        Bytes before = Filled(length, seed), after = Filled(length, static_cast<uint8_t>(seed + 1));
        return RecordSectorWrite(journal, Target, sector, before.data(), after.data(), length,
                                 time);
    }
    // The stored length of a record of a whole sector of the target.
    size_t FullRecordLength() const {
        return EncodeJournalRecord(Record(JournalRecordKind::Write, 1, 0, 1, 0, Filled(512, 0),
                                          Filled(512, 0), Target),
                                   JournalKey{})
            .size();
    }
    std::vector<JournalRecord> Read(const WriteJournal& journal) const {
        std::vector<JournalRecord> records;
        EXPECT_EQ(ReadJournal(journal, Target, records), DosOk);
        return records;
    }
    static std::vector<uint64_t> Sequences(const std::vector<JournalRecord>& records) {
        std::vector<uint64_t> s;
        for (const JournalRecord& r : records)
            s.push_back(r.Sequence);
        return s;
    }
    std::string Dir, State, TargetPath;
    DosFile TargetFile;
    JournalTarget Target;
    SavedVariable StateHome{"XDG_STATE_HOME"}, Home{"HOME"};
};

TEST_F(Journal, RecordsComeBackAsWrittenInPrivateDirectories) {
    // The state home exists with its own mode; the levels below it are made.
    ASSERT_EQ(mkdir(State.c_str(), 0755), 0);
    // Any byte may be in a path: the record keeps it, the file name does not.
    std::string odd = Dir + "/odd \xFF\n name.img";
    WriteFileBytes(odd, PatternBytes(1000));
    DosFile file;
    JournalTarget target;
    ASSERT_EQ(DosOpenFile(odd, DosAccess::ReadWrite, file), DosOk);
    ASSERT_EQ(FileJournalTarget(odd, file, target), DosOk);

    WriteJournal journal = UserWriteJournal();
    EXPECT_EQ(journal.Directory, State + "/vantor/journal");
    JournalRecord full = Record(JournalRecordKind::Write, 0, 0, 1798100102000123, 0, Filled(512, 1),
                                Filled(512, 2), target);
    // A file's last sector is short: 1,000 bytes leave 488 in sector 1.
    JournalRecord partial =
        Record(JournalRecordKind::Write, 0, 0, -1500000, 1, Filled(488, 3), Filled(488, 4), target);
    JournalAppend a = AppendJournalRecord(journal, full);
    JournalAppend b = AppendJournalRecord(journal, partial);
    ASSERT_TRUE(a.Durable && b.Durable);
    EXPECT_EQ(a.Sequence, 1u);
    EXPECT_EQ(b.Sequence, 2u);
    full.Sequence = 1;
    partial.Sequence = 2;
    JournalAppend u = RecordSectorUndo(journal, target, full, 1798100200000000);
    ASSERT_TRUE(u.Durable);
    JournalRecord undo =
        Record(JournalRecordKind::Undo, 3, 1, 1798100200000000, 0, full.After, full.Before, target);

    // A later run (a new journal value) reads the same.
    WriteJournal later = UserWriteJournal();
    std::vector<JournalRecord> records;
    ASSERT_EQ(ReadJournal(later, target, records), DosOk);
    EXPECT_EQ(records, (std::vector<JournalRecord>{full, partial, undo}));

    EXPECT_EQ(Mode(State), 0755);
    EXPECT_EQ(Mode(State + "/vantor"), 0700);
    EXPECT_EQ(Mode(journal.Directory), 0700);
    std::string name = JournalFileName(target);
    EXPECT_EQ(Mode(journal.Directory + "/" + name), 0600);
    EXPECT_EQ(name.find_first_of("/\n\xFF "), std::string::npos) << name;
    EXPECT_EQ(name.rfind("odd____name.img-", 0), 0u) << name;
    EXPECT_EQ(JournalFiles(journal.Directory), std::vector<std::string>{name});
}

TEST_F(Journal, StateDirectoryComesFromTheEnvironment) {
    struct Case {
        const char* What;
        const char* StateHome; // nullptr: unset
        const char* HomeDir;
        std::string Expected; // empty: no journal can be saved
    };
    // Places in the test's directory, which is the user's own.
    std::string s = Dir + "/s", h = Dir + "/h";
    std::vector<Case> cases = {
        {"XDG_STATE_HOME first", s.c_str(), h.c_str(), s + "/vantor/journal"},
        {"HOME by default", nullptr, h.c_str(), h + "/.local/state/vantor/journal"},
        {"an empty XDG_STATE_HOME", "", h.c_str(), h + "/.local/state/vantor/journal"},
        {"a relative XDG_STATE_HOME is ignored", "rel", h.c_str(),
         h + "/.local/state/vantor/journal"},
        {"neither", nullptr, nullptr, ""},
        {"a relative HOME", nullptr, "h", ""},
    };
    for (const Case& c : cases) {
        unsetenv("XDG_STATE_HOME");
        unsetenv("HOME");
        if (c.StateHome) setenv("XDG_STATE_HOME", c.StateHome, 1);
        if (c.HomeDir) setenv("HOME", c.HomeDir, 1);
        WriteJournal journal = UserWriteJournal();
        EXPECT_EQ(journal.Directory, c.Expected) << c.What;
        if (c.Expected.empty()) {
            JournalAppend append = Write(journal, 0, 1);
            EXPECT_FALSE(append.Durable) << c.What;
            EXPECT_EQ(append.Failure, "neither XDG_STATE_HOME nor HOME is set") << c.What;
        }
    }
}

// Run as root with another user's HOME kept (sudo -E): nothing is made in
// that user's home, even where XDG_STATE_HOME names a place in it; the
// journal goes to the home that the password database gives root. Where
// that is not root's own either, no record is saved, and the failure says
// why.
TEST_F(Journal, AnotherUsersHomeIsNeverWrittenIn) {
    if (geteuid() != 0) GTEST_SKIP() << "acting in another user's home needs root";
    std::string theirs = Dir + "/theirs", own = Dir + "/own";
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", theirs.c_str(), 1);
    DosSetUserHomeForTest(own);
    const std::string ownJournal = own + "/.local/state/vantor/journal";
    WriteJournal journal = UserWriteJournal();
    EXPECT_EQ(journal.Directory, ownJournal);
    EXPECT_TRUE(Write(journal, 0, 1).Durable);

    std::string theirState = theirs + "/.local/state";
    fs::create_directories(theirState);
    for (const std::string& level : {theirs + "/.local", theirState})
        ASSERT_EQ(chown(level.c_str(), 65534, 65534), 0);
    setenv("XDG_STATE_HOME", theirState.c_str(), 1);
    EXPECT_EQ(UserWriteJournal().Directory, ownJournal);

    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    fs::remove_all(own + "/.local");
    WriteJournal nowhere = UserWriteJournal();
    EXPECT_EQ(nowhere.Directory, theirState + "/vantor/journal");
    JournalAppend append = Write(nowhere, 1, 2);
    EXPECT_FALSE(append.Durable);
    EXPECT_EQ(append.Failure, "inside another user's directory");
    EXPECT_FALSE(fs::exists(theirState + "/vantor"));
    EXPECT_FALSE(fs::exists(own + "/.local"));
    DosSetUserHomeForTest(Dir + "/user-home");
}

// Under a umask that takes the owner's own write permission, the levels
// made still have mode 0700 and the files 0600: the next run can use them.
TEST_F(Journal, ModesAreSetWhateverTheUmask) {
    unsetenv("XDG_STATE_HOME");
    std::string home = Dir + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    setenv("HOME", home.c_str(), 1);
    mode_t saved = umask(0277);
    WriteJournal journal = UserWriteJournal();
    bool durable = Write(journal, 0, 1).Durable;
    umask(saved);
    ASSERT_TRUE(durable);
    for (const char* level :
         {"/.local", "/.local/state", "/.local/state/vantor", "/.local/state/vantor/journal"})
        EXPECT_EQ(Mode(home + level), 0700) << level;
    for (const auto& entry : fs::directory_iterator(journal.Directory))
        EXPECT_EQ(Mode(entry.path()), 0600) << entry.path();
    EXPECT_TRUE(Write(journal, 1, 2).Durable);
}

// A crash while a record is appended leaves it cut short. It is skipped,
// the records before it stay, and the next record follows the last whole
// one, whether the run that appends read the file before or not.
TEST_F(Journal, ARecordCutShortIsSkippedAndTheJournalGoesOn) {
    size_t recordLength = FullRecordLength();
    // How much of the third record the crash left: a byte of its magic, part
    // of its header, part of its bytes, all but its last checksum byte.
    for (size_t left : {size_t{1}, size_t{20}, size_t{84 + 300}, recordLength - 1}) {
        for (bool sameRun : {true, false}) {
            SCOPED_TRACE("left " + std::to_string(left) + (sameRun ? ", same run" : ", new run"));
            fs::remove_all(State);
            WriteJournal journal = UserWriteJournal();
            for (uint8_t seed : {uint8_t{10}, uint8_t{20}, uint8_t{30}})
                ASSERT_TRUE(Write(journal, seed / 10, seed).Durable);
            std::string path = JournalPath(journal);
            ASSERT_EQ(SizeOf(path), 3 * recordLength);
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(2 * recordLength + left)), 0);

            EXPECT_EQ(Sequences(Read(journal)), (std::vector<uint64_t>{1, 2}));
            // A short record, so that what is left of the torn one would
            // outlast it if it were written over the tail.
            WriteJournal appending = sameRun ? journal : UserWriteJournal();
            JournalAppend next = Write(appending, 3, 40, 10);
            EXPECT_TRUE(next.Durable);
            EXPECT_EQ(next.Sequence, 3u);
            std::vector<JournalRecord> records = Read(journal);
            ASSERT_EQ(Sequences(records), (std::vector<uint64_t>{1, 2, 3}));
            EXPECT_EQ(records[2].After, Filled(10, 41));
            // The torn tail is gone: nothing but whole records.
            JournalScan scan = ScanFile(journal.Directory, path);
            EXPECT_EQ(scan.Damaged, 0u);
            EXPECT_EQ(scan.ValidEnd, SizeOf(path));
        }
    }
}

TEST_F(Journal, AFlippedByteFailsTheChecksumAndOnlyThatRecordIsSkipped) {
    size_t recordLength = FullRecordLength();
    struct Case {
        const char* What;
        size_t Offset; // in the second record
        uint8_t Mask;
    };
    std::vector<Case> cases = {
        {"magic", 1, 0x01},
        {"length one longer", 8, 0x01},
        {"length beyond the file", 9, 0x40},
        {"length made short", 9, 0x04},
        {"sequence number", 16, 0x80},
        {"a byte written", 84 + 512 + 7, 0x10},
        {"checksum", recordLength - 1, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(State);
        WriteJournal journal = UserWriteJournal();
        for (uint8_t seed : {uint8_t{10}, uint8_t{20}, uint8_t{30}})
            ASSERT_TRUE(Write(journal, 0, seed).Durable);
        std::string path = JournalPath(journal);
        std::string bytes = ReadFileBytes(path);
        bytes[recordLength + c.Offset] = static_cast<char>(bytes[recordLength + c.Offset] ^ c.Mask);
        WriteFileBytes(path, bytes);

        std::vector<JournalRecord> records = Read(journal);
        ASSERT_EQ(Sequences(records), (std::vector<uint64_t>{1, 3}));
        EXPECT_EQ(records[1].Before, Filled(512, 30));
        WriteJournal later = UserWriteJournal();
        EXPECT_EQ(Write(later, 0, 40).Sequence, 4u);
        EXPECT_EQ(Sequences(Read(journal)), (std::vector<uint64_t>{1, 3, 4}));
    }
}

// A record of a later format version is passed over whole: it is not read,
// and it is not taken for a torn tail that the next append may cut off.
TEST_F(Journal, ARecordOfALaterVersionIsPassedOverWhole) {
    WriteJournal journal = UserWriteJournal();
    ASSERT_TRUE(Write(journal, 0, 10).Durable);
    Bytes later = EncodeJournalRecord(
        Record(JournalRecordKind::Write, 2, 0, 1, 0, Filled(512, 0), Filled(512, 0), Target),
        KeyOf(journal.Directory));
    later[12] = 3; // version
    later.resize(later.size() - 4);
    uint32_t crc = DosCrc32(later.data(), later.size());
    for (int i = 0; i < 4; ++i)
        later.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    std::string path = JournalPath(journal);
    WriteFileBytes(path, ReadFileBytes(path) + std::string(later.begin(), later.end()));

    WriteJournal next = UserWriteJournal();
    ASSERT_TRUE(Write(next, 1, 20).Durable);
    std::string stored = ReadFileBytes(path);
    JournalScan scan = ScanFile(journal.Directory, path);
    EXPECT_EQ(scan.Damaged, 0u);
    EXPECT_EQ(scan.Records.size(), 2u);
    EXPECT_EQ(scan.ValidEnd, stored.size());
    EXPECT_NE(stored.find(std::string(later.begin(), later.end())), std::string::npos);
}

TEST_F(Journal, TheSizeBoundDropsTheOldestRecordsAndKeepsTheNewest) {
    size_t recordLength = FullRecordLength();
    JournalLimits limits{3, 5 * recordLength + recordLength / 2};
    WriteJournal journal = UserWriteJournal(limits);
    std::string precious = Dir + "/precious";
    for (uint64_t n = 1; n <= 20; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        ASSERT_TRUE(Write(journal, n, static_cast<uint8_t>(n)).Durable);
        // A hard link where the rewrite puts its copy is not written through.
        if (n == 1) {
            WriteFileBytes(precious, "precious");
            ASSERT_EQ(link(precious.c_str(), (JournalPath(journal) + ".new").c_str()), 0);
        }
        EXPECT_LE(SizeOf(JournalPath(journal)), limits.MaxBytes);
        std::vector<JournalRecord> records = Read(journal);
        ASSERT_GE(records.size(), std::min<uint64_t>(n, 3));
        // The newest records, in order, none missing between them.
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].Sequence, n - (records.size() - 1 - i));
            EXPECT_EQ(records[i].Sector, records[i].Sequence);
        }
    }
    // The copy that replaced the journal is not left beside it.
    EXPECT_EQ(JournalFiles(journal.Directory).size(), 1u);
    EXPECT_EQ(ReadFileBytes(precious), "precious");

    // A record that alone is beyond the bound is not saved, and the journal
    // stays as it was.
    std::string before = ReadFileBytes(JournalPath(journal));
    WriteJournal tiny = UserWriteJournal(JournalLimits{3, recordLength - 1});
    EXPECT_FALSE(Write(tiny, 0, 1).Durable);
    EXPECT_EQ(ReadFileBytes(JournalPath(journal)), before);
}

// Where the journal cannot be written, the record is not durable, and the
// failure says why; a journal that is there stays readable. As root the
// permissions are checked by the user "nobody" in a child process.
TEST_F(Journal, NotDurableWhereTheJournalMayNotBeWritten) {
    struct Case {
        const char* What;
        std::function<void(const std::string& state)> Prepare;
        bool HasJournal; // a record was saved before the change
        const char* Words;
    };
    auto journalDir = [](const std::string& state) { return state + "/vantor/journal"; };
    std::vector<Case> cases = {
        {"a state home that may not be written",
         [](const std::string& state) { chmod(state.c_str(), 0555); }, false, "permission denied"},
        {"a journal directory that may not be written",
         [&](const std::string& state) {
             mkdir((state + "/vantor").c_str(), 0700);
             mkdir(journalDir(state).c_str(), 0500);
         },
         false, "permission denied"},
        {"a read-only journal file",
         [&](const std::string& state) {
             for (const auto& entry : fs::directory_iterator(journalDir(state)))
                 chmod(entry.path().c_str(), 0400);
         },
         true, "permission denied"},
        {"a journal directory that others may write",
         [&](const std::string& state) { chmod(journalDir(state).c_str(), 0777); }, true,
         "writable by other users"},
        {"a journal directory that is a symbolic link",
         [&](const std::string& state) {
             rename(journalDir(state).c_str(), (state + "/elsewhere").c_str());
             symlink("../elsewhere", journalDir(state).c_str());
         },
         true, "a symbolic link"},
    };
    std::string shared = SharedDir();
    std::string target = TargetPath;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        std::string state = shared + "/case" + std::to_string(k);
        int failed = AsUnprivilegedUser([&] {
            if (mkdir(state.c_str(), 0700) != 0) return 1;
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            WriteJournal journal = UserWriteJournal();
            if (c.HasJournal && !Write(journal, 0, 1).Durable) return 2;
            c.Prepare(state);
            WriteJournal later = UserWriteJournal();
            JournalAppend append = Write(later, 1, 2);
            bool durable = append.Durable;
            std::vector<JournalRecord> records;
            int read = ReadJournal(later, Target, records);
            chmod(state.c_str(), 0700);
            chmod(journalDir(state).c_str(), 0700);
            if (durable) return 5;
            if (append.Failure != c.Words) return 8;
            // A journal of the user's own stays readable; one that others
            // could have put there is not read either.
            bool trusted = std::string(c.What).find("others") == std::string::npos &&
                           std::string(c.What).find("symbolic") == std::string::npos;
            if (c.HasJournal && trusted && (read != DosOk || records.size() != 1)) return 6;
            if (c.HasJournal && !trusted && read == DosOk) return 7;
            return 0;
        });
        EXPECT_EQ(failed, 0) << c.What;
    }
    fs::remove_all(shared);

    // A journal directory of another user is refused, even to root, who
    // could write in it.
    if (geteuid() == 0) {
        WriteJournal journal = UserWriteJournal();
        ASSERT_TRUE(Write(journal, 0, 1).Durable);
        ASSERT_EQ(chown(journal.Directory.c_str(), 65534, 65534), 0);
        JournalAppend append = Write(journal, 1, 2);
        EXPECT_FALSE(append.Durable);
        EXPECT_EQ(append.Failure, "owned by another user");
    }
}

// A small file system of its own for the journal, mounted by the test as
// root (skipped otherwise).
class JournalOnTmpfs : public Journal {
  protected:
    void SetUp() override {
        Journal::SetUp();
        if (!Tmpfs.Mount(Dir + "/mnt", "64k")) GTEST_SKIP() << Tmpfs.Why;
        setenv("XDG_STATE_HOME", Tmpfs.Path.c_str(), 1);
    }
    void TearDown() override { Journal::TearDown(); }
    SmallTmpfs Tmpfs;
};

TEST_F(JournalOnTmpfs, AFullDiskIsNotDurableAndLeavesTheJournalReadable) {
    WriteJournal journal = UserWriteJournal();
    ASSERT_TRUE(Write(journal, 0, 1).Durable);
    ASSERT_TRUE(Write(journal, 1, 2).Durable);
    ASSERT_TRUE(Tmpfs.Fill());
    // The journal file's last page may take a record or two more.
    uint64_t saved = 2;
    bool refused = false;
    for (int i = 0; i < 8 && !refused; ++i) {
        JournalAppend more = Write(journal, 2, static_cast<uint8_t>(10 + i));
        refused = !more.Durable;
        saved += more.Durable;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(Write(journal, 2, 30).Failure, "no space left on device");
    std::string stored = ReadFileBytes(JournalPath(journal));
    JournalScan scan = ScanFile(journal.Directory, JournalPath(journal));
    EXPECT_EQ(scan.Records.size(), saved);
    EXPECT_EQ(scan.Damaged, 0u); // the part that fitted was taken back
    EXPECT_EQ(Read(journal).size(), saved);

    // Rewriting a journal at its bound needs room for the copy.
    WriteJournal bounded = UserWriteJournal(JournalLimits{2, stored.size()});
    EXPECT_FALSE(Write(bounded, 3, 30).Durable);
    EXPECT_EQ(ReadFileBytes(JournalPath(journal)), stored);
    EXPECT_FALSE(fs::exists(JournalPath(journal) + ".new"));

    fs::remove(Tmpfs.Path + "/filler");
    JournalAppend after = Write(journal, 3, 40);
    EXPECT_TRUE(after.Durable);
    EXPECT_EQ(after.Sequence, saved + 1);
    EXPECT_EQ(Read(journal).size(), saved + 1);
}

TEST_F(JournalOnTmpfs, AReadOnlyFileSystemIsNotDurableAndTheJournalStaysReadable) {
    WriteJournal journal = UserWriteJournal();
    ASSERT_TRUE(Write(journal, 0, 1).Durable);
    ASSERT_TRUE(Tmpfs.MakeReadOnly());
    JournalAppend refused = Write(journal, 1, 2);
    EXPECT_FALSE(refused.Durable);
    EXPECT_EQ(refused.Failure, "read-only file system");
    EXPECT_EQ(Read(journal).size(), 1u);
    // Nor can missing levels be made there.
    setenv("XDG_STATE_HOME", (Tmpfs.Path + "/new/state").c_str(), 1);
    WriteJournal elsewhere = UserWriteJournal();
    EXPECT_FALSE(Write(elsewhere, 1, 2).Durable);
}

// Two runs that write the same target at once, by two names, take turns:
// one journal file, every record whole and numbered once, and the bound
// kept while both rewrite it.
TEST_F(Journal, TwoRunsAppendingAtOnceKeepTheJournalWhole) {
    size_t recordLength = FullRecordLength();
    JournalLimits limits{4, 10 * recordLength};
    constexpr int perRun = 60;
    std::string link = Dir + "/link.img";
    ASSERT_EQ(::link(TargetPath.c_str(), link.c_str()), 0);
    std::vector<pid_t> runs;
    for (int run = 0; run < 2; ++run) {
        runs.push_back(StartInChild([&] {
            DosFile file;
            JournalTarget target;
            std::string name = run == 0 ? TargetPath : link;
            if (DosOpenFile(name, DosAccess::ReadOnly, file) != DosOk ||
                FileJournalTarget(name, file, target) != DosOk)
                return 2;
            WriteJournal journal = UserWriteJournal(limits);
            Bytes bytes = Filled(512, 0);
            for (int i = 0; i < perRun; ++i)
                if (!RecordSectorWrite(journal, target, static_cast<uint64_t>(run), bytes.data(),
                                       bytes.data(), 512, i)
                         .Durable)
                    return 1;
            return 0;
        }));
    }
    for (pid_t pid : runs)
        EXPECT_EQ(WaitForExit(pid), 0);
    WriteJournal journal = UserWriteJournal(limits);
    std::vector<std::string> files = JournalFiles(journal.Directory);
    ASSERT_EQ(files.size(), 1u);
    std::string stored = ReadFileBytes(journal.Directory + "/" + files[0]);
    EXPECT_LE(stored.size(), limits.MaxBytes);
    JournalScan scan = ScanFile(journal.Directory, journal.Directory + "/" + files[0]);
    EXPECT_EQ(scan.Damaged, 0u);
    ASSERT_GE(scan.Records.size(), 4u);
    for (size_t i = 0; i < scan.Records.size(); ++i)
        EXPECT_EQ(scan.Records[i].Sequence, 2 * perRun - (scan.Records.size() - 1 - i));
}

// A record as the first format stored it: the same fields without the
// medium (which must be empty) and without the keyed hash.
Bytes AsVersion1(Bytes stored) {
    stored.erase(stored.end() - 36, stored.end());
    uint32_t length = static_cast<uint32_t>(stored.size() + 4);
    for (int i = 0; i < 4; ++i)
        stored[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    stored[12] = 1;
    uint32_t crc = DosCrc32(stored.data(), stored.size());
    for (int i = 0; i < 4; ++i)
        stored.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return stored;
}

JournalKey TestKey(uint8_t seed) {
    JournalKey key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(seed * 31 + i);
    return key;
}

// The reader takes only the records that the key vouches for, records of
// version 1 only at the journal's start, and cuts only a record cut short
// at the end, never one that a whole record follows.
TEST(JournalScanning, TakesOnlyWhatTheKeyVouchesFor) {
    const JournalKey key = TestKey(1), other = TestKey(2);
    auto record = [](uint64_t sequence) {
        JournalRecord r;
        r.Sequence = sequence;
        r.Sector = sequence;
        r.Before = Filled(64, static_cast<uint8_t>(sequence));
        r.After = Filled(64, static_cast<uint8_t>(sequence + 1));
        r.Target.Path = "disk.img";
        return r;
    };
    const Bytes a = EncodeJournalRecord(record(1), key), b = EncodeJournalRecord(record(2), key),
                forged = EncodeJournalRecord(record(9), other),
                earlier = AsVersion1(EncodeJournalRecord(record(7), key)),
                earlier2 = AsVersion1(EncodeJournalRecord(record(8), key)),
                cutShort(b.begin(), b.begin() + 100), junk(40, 0x55);
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* What;
        Bytes Stored;
        bool Keyed;
        std::vector<uint64_t> Records, Earlier;
        size_t ValidEnd; // where the next record goes
    };
    std::vector<Case> cases = {
        {"the key's records", join({a, b}), true, {1, 2}, {}, a.size() + b.size()},
        {"another key's record between them", join({a, forged, b}), true, {1, 2}, {}, 0},
        {"no key", join({a, b}), false, {}, {}, 0},
        {"version 1 at the start", join({earlier, earlier2, a}), true, {1}, {7, 8}, 0},
        {"version 1 after a record of the key", join({a, earlier}), true, {1}, {}, 0},
        {"version 1 after damage", join({junk, earlier}), true, {}, {}, 0},
        {"a record cut short at the end", join({a, cutShort}), true, {1}, {}, a.size()},
        {"a record cut short, then a whole one", join({a, cutShort, forged}), true, {1}, {}, 0},
        {"nothing but a record cut short", cutShort, true, {}, {}, 0},
    };
    for (Case& c : cases) {
        if (c.ValidEnd == 0 && c.What != std::string("nothing but a record cut short"))
            c.ValidEnd = c.Stored.size();
        JournalScan scan = ScanJournal(c.Stored.data(), c.Stored.size(), c.Keyed ? &key : nullptr);
        std::vector<uint64_t> records, earlierOnes;
        for (const JournalRecord& r : scan.Records)
            records.push_back(r.Sequence);
        for (const JournalRecord& r : scan.Earlier)
            earlierOnes.push_back(r.Sequence);
        EXPECT_EQ(records, c.Records) << c.What;
        EXPECT_EQ(earlierOnes, c.Earlier) << c.What;
        EXPECT_EQ(scan.ValidEnd, c.ValidEnd) << c.What;
    }
}

// The key file vouches for the journal: one that others could have read,
// one with another name, one that is no file of its own and one not whole
// are neither used nor replaced: no record is saved or taken.
TEST_F(Journal, AKeyFileThatIsNotTheUsersAloneIsRefused) {
    struct Case {
        const char* What;
        std::function<void(const std::string& key)> Spoil;
        const char* Words;
    };
    std::string copy = Dir + "/key-copy";
    std::vector<Case> cases = {
        {"readable by others", [](const std::string& key) { chmod(key.c_str(), 0644); },
         "the journal's key file is not private"},
        {"another link",
         [&](const std::string& key) {
             fs::remove(copy);
             fs::create_hard_link(key, copy);
         },
         "the journal's key file is not private"},
        {"a symbolic link",
         [&](const std::string& key) {
             fs::remove(copy);
             fs::rename(key, copy);
             fs::create_symlink(copy, key);
         },
         "the journal's key file is not private"},
        {"cut short", [](const std::string& key) { fs::resize_file(key, 16); },
         "the journal's key file is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(State);
        WriteJournal journal = UserWriteJournal();
        ASSERT_TRUE(Write(journal, 0, 1).Durable);
        std::string key = journal.Directory + "/.key";
        c.Spoil(key);
        std::string spoilt = ReadFileBytes(key);
        JournalAppend append = Write(journal, 1, 2);
        EXPECT_FALSE(append.Durable);
        EXPECT_EQ(append.Failure, c.Words);
        std::vector<JournalRecord> records;
        EXPECT_EQ(ReadJournal(journal, Target, records), DosOk);
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(ReadFileBytes(key), spoilt) << "the key file stays as it is";
    }
}

// A journal that an earlier version began: its records are listed, marked,
// and never undone; new records follow them, and they stay as they were.
TEST_F(Journal, AJournalOfTheEarlierVersionIsKeptListedAndNeverUndone) {
    SavedVariable zone("TZ");
    setenv("TZ", "UTC0", 1);
    tzset();
    WriteJournal journal = UserWriteJournal();
    fs::create_directories(journal.Directory);
    chmod(journal.Directory.c_str(), 0700);
    JournalTarget before = Target;
    before.Storage.Medium.clear(); // the first format kept none
    JournalRecord old = Record(JournalRecordKind::Write, 1, 0, 1798100102000000, 3, Filled(512, 1),
                               Filled(512, 2), before);
    Bytes v1 = AsVersion1(EncodeJournalRecord(old, JournalKey{}));
    WriteFileBytes(JournalPath(journal), std::string(v1.begin(), v1.end()));

    std::vector<JournalRecord> records, earlier;
    ASSERT_EQ(ReadJournal(journal, Target, records, &earlier), DosOk);
    EXPECT_TRUE(records.empty()) << "never offered for undo";
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0].Version, 1);

    JournalAppend next = Write(journal, 2, 40);
    ASSERT_TRUE(next.Durable);
    EXPECT_EQ(next.Sequence, 2u);
    std::string stored = ReadFileBytes(JournalPath(journal));
    EXPECT_EQ(stored.substr(0, v1.size()), std::string(v1.begin(), v1.end()));
    std::vector<std::string> lines;
    ASSERT_EQ(ListJournal(journal, Target, lines), DosOk);
    EXPECT_EQ(lines, (std::vector<std::string>{"1970-01-01 00:00:00  sector 2",
                                               "2026-12-24 08:15:02  sector 3  earlier version"}));
    zone.Restore();
    tzset();
}

// The medium of a block device is what the kernel's tree tells of it: a
// serial number found on the way up from its hardware (a USB stick's), a
// partition's start on its disk's medium, a volume's UUID; a device the
// tree does not know has none, and is not identified.
TEST_F(Journal, TheMediumIsWhatTheKernelsTreeTells) {
    std::string sys = Dir + "/sys";
    auto device = [&](const std::string& dir, const std::string& number,
                      std::map<std::string, std::string> files) {
        fs::create_directories(dir);
        files["dev"] = number + "\n";
        for (const auto& [name, text] : files) {
            fs::create_directories(fs::path(dir + "/" + name).parent_path());
            WriteFileBytes(dir + "/" + name, text);
        }
        fs::create_directories(sys + "/dev/block");
        fs::create_symlink(dir, sys + "/dev/block/" + number);
    };
    std::string usb = sys + "/devices/pci0/usb1/1-1", scsi = usb + "/1-1:1.0/host6/6:0:0:0";
    fs::create_directories(scsi);
    WriteFileBytes(usb + "/serial", "4C530001\n");
    WriteFileBytes(scsi + "/model", "Flash Disk      \n");
    std::string sda = scsi + "/block/sda";
    device(sda, "8:0", {{"size", "31116288\n"}});
    fs::create_symlink(scsi, sda + "/device");
    device(sda + "/sda1", "8:1", {{"partition", "1\n"}, {"start", "2048\n"}});
    device(sys + "/devices/virtual/block/vda", "254:0",
           {{"serial", "10486126631116982031\n"}, {"size", "536870912\n"}});
    device(sys + "/devices/virtual/block/dm-0", "253:0", {{"dm/uuid", "LVM-8f2b\n"}});
    device(sys + "/devices/virtual/block/sdz", "8:240", {{"size", "100\n"}});
    SetDeviceTreeForTest(sys);
    std::string stick = BlockMediumIdentity(makedev(8, 0), -1);
    std::string part = BlockMediumIdentity(makedev(8, 1), -1);
    std::string vda = BlockMediumIdentity(makedev(254, 0), -1);
    std::string dm = BlockMediumIdentity(makedev(253, 0), -1);
    std::string bare = BlockMediumIdentity(makedev(8, 240), -1);
    std::string unknown = BlockMediumIdentity(makedev(9, 9), -1);
    SetDeviceTreeForTest("");
    EXPECT_NE(stick.find("serial 4C530001"), std::string::npos) << stick;
    EXPECT_NE(stick.find("size 31116288"), std::string::npos) << stick;
    EXPECT_NE(part.find("start 2048"), std::string::npos) << part;
    EXPECT_NE(part.find(stick), std::string::npos) << part;
    EXPECT_NE(vda.find("10486126631116982031"), std::string::npos) << vda;
    EXPECT_NE(dm.find("LVM-8f2b"), std::string::npos) << dm;
    EXPECT_NE(bare.find("size 100"), std::string::npos) << bare;
    std::set<std::string> all{stick, part, vda, dm, bare};
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(unknown, "");
}

// A file made where a deleted file was may get its inode number: its birth
// time tells it from the other, where the file system keeps one.
TEST_F(Journal, AFileThatTookADeletedFilesInodeIsAnother) {
    std::string path = Dir + "/reused.img";
    WriteFileBytes(path, "first");
    DosFileIdentity first, second;
    ASSERT_EQ(DosIdentifyNamedFile(path, first), DosOk);
    if (first.Medium.empty()) GTEST_SKIP() << "this file system keeps no birth time";
    for (int attempt = 0; attempt < 20; ++attempt) {
        fs::remove(path);
        usleep(2000);
        WriteFileBytes(path, "second");
        ASSERT_EQ(DosIdentifyNamedFile(path, second), DosOk);
        if (second.Inode == first.Inode) break;
    }
    if (second.Inode != first.Inode) GTEST_SKIP() << "the file system gave another inode number";
    EXPECT_NE(first, second);
    DosFile file;
    ASSERT_EQ(DosOpenFile(path, DosAccess::ReadOnly, file), DosOk);
    DosFileIdentity opened;
    EXPECT_EQ(DosIdentifyFile(file, opened), DosOk);
    EXPECT_EQ(opened, second) << "a name and an open file tell the same";
}

// Undo, on records and a target held in memory.

struct FakeTarget {
    std::map<uint64_t, Bytes> Sectors;
    std::set<uint64_t> Unreadable;
    JournalSectorReader Reader() const {
        return [this](uint64_t sector, Bytes& bytes) {
            if (Unreadable.count(sector)) return false;
            auto it = Sectors.find(sector);
            bytes = it == Sectors.end() ? Bytes{} : it->second;
            return true;
        };
    }
};

const Bytes A = Filled(512, 1), B = Filled(512, 2), C = Filled(512, 3), D = Filled(512, 4),
            E = Filled(512, 5);

JournalRecord W(uint64_t sequence, uint64_t sector, const Bytes& before, const Bytes& after) {
    return Record(JournalRecordKind::Write, sequence, 0, 0, sector, before, after, {});
}
JournalRecord U(uint64_t sequence, const JournalRecord& write) {
    return Record(JournalRecordKind::Undo, sequence, write.Sequence, 0, write.Sector, write.After,
                  write.Before, {});
}

TEST(JournalUndo, ChoosesTheNewestWriteThatHappenedAndIsNotUndone) {
    JournalRecord w1 = W(1, 1, A, B), w2 = W(2, 2, C, D), w2s1 = W(2, 1, B, C);
    Bytes shortA(A.begin(), A.begin() + 488), shortB(B.begin(), B.begin() + 488);
    JournalRecord partial = W(1, 3, shortA, shortB);
    struct Case {
        const char* What;
        std::vector<JournalRecord> Records;
        std::map<uint64_t, Bytes> Now;
        UndoOutcome Outcome;
        uint64_t Sequence; // of the write chosen
    };
    std::vector<Case> cases = {
        {"its bytes are there: undo", {w1}, {{1, B}}, UndoOutcome::Undo, 1},
        {"other bytes there: refused", {w1}, {{1, E}}, UndoOutcome::Changed, 1},
        {"never made, nothing older", {w1}, {{1, A}}, UndoOutcome::Nothing, 0},
        {"never made: the older write is next", {w1, w2}, {{1, B}, {2, C}}, UndoOutcome::Undo, 1},
        {"undone: the older write is next",
         {w1, w2, U(3, w2)},
         {{1, B}, {2, C}},
         UndoOutcome::Undo,
         1},
        {"everything undone", {w1, U(2, w1)}, {{1, A}}, UndoOutcome::Nothing, 0},
        // The undo was recorded but its write failed: the write stays.
        {"an undo that did not happen", {w1, U(2, w1)}, {{1, B}}, UndoOutcome::Undo, 1},
        {"one sector twice: the newest first", {w1, w2s1}, {{1, C}}, UndoOutcome::Undo, 2},
        {"one sector twice, the newest undone",
         {w1, w2s1, U(3, w2s1)},
         {{1, B}},
         UndoOutcome::Undo,
         1},
        // Write 2 never reached the sector, write 3 found B there.
        {"a write that did not happen between two that did",
         {w1, w2s1, W(3, 1, B, D), U(4, W(3, 1, B, D))},
         {{1, B}},
         UndoOutcome::Undo,
         1},
        {"a short last sector compares its own bytes", {partial}, {{3, B}}, UndoOutcome::Undo, 1},
        {"a file shortened since",
         {partial},
         {{3, Bytes(shortB.begin(), shortB.begin() + 100)}},
         UndoOutcome::Changed,
         1},
        {"records out of order are taken by number",
         {U(3, w2s1), w2s1, w1},
         {{1, B}},
         UndoOutcome::Undo,
         1},
        {"no records", {}, {}, UndoOutcome::Nothing, 0},
    };
    for (const Case& c : cases) {
        FakeTarget target{c.Now, {}};
        UndoChoice choice = ChooseUndo(c.Records, target.Reader());
        EXPECT_EQ(choice.Outcome, c.Outcome) << c.What;
        if (c.Sequence != 0) {
            EXPECT_EQ(choice.Write.Sequence, c.Sequence) << c.What;
        }
    }

    FakeTarget unreadable{{{1, B}}, {1}};
    EXPECT_EQ(ChooseUndo({w1}, unreadable.Reader()).Outcome, UndoOutcome::ReadError);
}

// Undo through the journal files and a real target: each run starts with a
// new journal value and a newly opened file, so only the files remember.
TEST_F(Journal, UndoStepsBackAcrossRunsAndRestoresTheExactBytes) {
    std::string original = ReadFileBytes(TargetPath);
    auto sectorNow = [&](uint64_t sector) {
        Bytes bytes(512);
        size_t got = 0;
        EXPECT_EQ(DosReadAt(TargetFile, sector * 512, bytes.data(), 512, got), DosOk);
        bytes.resize(got);
        return bytes;
    };
    auto writeSector = [&](WriteJournal& journal, uint64_t sector, const Bytes& bytes) {
        Bytes before = sectorNow(sector);
        ASSERT_TRUE(RecordSectorWrite(journal, Target, sector, before.data(), bytes.data(), 512, 1)
                        .Durable);
        size_t written = 0;
        ASSERT_EQ(DosWriteAt(TargetFile, sector * 512, bytes.data(), 512, written), DosOk);
    };
    JournalSectorReader reader = [&](uint64_t sector, Bytes& bytes) {
        bytes = sectorNow(sector);
        return true;
    };
    // One step of undo; the sector of the write undone, or -1 for none.
    auto undoOnce = [&](WriteJournal& journal) -> int64_t {
        std::vector<JournalRecord> records;
        EXPECT_EQ(ReadJournal(journal, Target, records), DosOk);
        UndoChoice choice = ChooseUndo(records, reader);
        if (choice.Outcome != UndoOutcome::Undo) return -1;
        EXPECT_TRUE(RecordSectorUndo(journal, Target, choice.Write, 2).Durable);
        size_t written = 0;
        EXPECT_EQ(DosWriteAt(TargetFile, choice.Write.Sector * 512, choice.Write.Before.data(),
                             choice.Write.Before.size(), written),
                  DosOk);
        return static_cast<int64_t>(choice.Write.Sector);
    };
    auto newRun = [&] {
        DosCloseFile(TargetFile);
        EXPECT_EQ(DosOpenFile(TargetPath, DosAccess::ReadWrite, TargetFile), DosOk);
        return UserWriteJournal();
    };

    WriteJournal first = UserWriteJournal();
    writeSector(first, 0, A);
    writeSector(first, 2, B);
    writeSector(first, 0, C);
    WriteJournal second = newRun();
    EXPECT_EQ(undoOnce(second), 0);
    EXPECT_EQ(sectorNow(0), A);
    WriteJournal third = newRun();
    EXPECT_EQ(undoOnce(third), 2);
    EXPECT_EQ(undoOnce(third), 0);
    EXPECT_EQ(undoOnce(third), -1);
    EXPECT_EQ(ReadFileBytes(TargetPath), original);
}

// Identity: names of one file share its journal; another file, or a drive
// letter that starts elsewhere in the image, has its own.
TEST_F(Journal, NamesOfOneFileShareOneJournal) {
    std::string hard = Dir + "/hard.img", soft = Dir + "/soft.img", other = Dir + "/other.img";
    ASSERT_EQ(link(TargetPath.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink("disk.img", soft.c_str()), 0);
    WriteFileBytes(other, PatternBytes(4 * 512));
    auto targetOf = [](const std::string& path) {
        DosFile file;
        JournalTarget target;
        EXPECT_EQ(DosOpenFile(path, DosAccess::ReadOnly, file), DosOk);
        EXPECT_EQ(FileJournalTarget(path, file, target), DosOk);
        DosCloseFile(file);
        return target;
    };
    setenv("HOME", Dir.c_str(), 1);
    SavedVariable configuration("MTOOLSRC");
    setenv("MTOOLSRC", (Dir + "/mtoolsrc").c_str(), 1);
    WriteFileBytes(Dir + "/mtoolsrc", "drive a: file=\"" + TargetPath + "\"\n" +
                                          "drive b: file=\"" + soft + "\" offset=512\n");
    DosResetDrives();
    JournalTarget a, b;
    EXPECT_EQ(DriveJournalTarget(0, a), DosOk);
    EXPECT_EQ(DriveJournalTarget(1, b), DosOk);
    EXPECT_EQ(a.Path, "A:");
    EXPECT_EQ(a.ImagePath, TargetPath);
    EXPECT_EQ(b.Offset, 512u);
    DosResetDrives();
    configuration.Restore();

    // The first name that writes makes the journal; the others find it.
    WriteJournal journal = UserWriteJournal();
    JournalTarget viaHard = targetOf(hard), viaSoft = targetOf(soft);
    ASSERT_TRUE(RecordSectorWrite(journal, viaHard, 1, A.data(), B.data(), 512, 1).Durable);
    ASSERT_TRUE(RecordSectorWrite(journal, viaSoft, 2, A.data(), B.data(), 512, 1).Durable);
    ASSERT_TRUE(RecordSectorWrite(journal, a, 3, A.data(), B.data(), 512, 1).Durable);
    for (const JournalTarget& name : {Target, viaHard, viaSoft, a}) {
        std::vector<JournalRecord> records;
        ASSERT_EQ(ReadJournal(journal, name, records), DosOk) << name.Path;
        ASSERT_EQ(Sequences(records), (std::vector<uint64_t>{1, 2, 3})) << name.Path;
        EXPECT_EQ(records[0].Target.Path, hard);
        EXPECT_EQ(records[1].Target.Path, soft);
        EXPECT_EQ(records[2].Target.ImagePath, TargetPath);
    }
    EXPECT_EQ(JournalFiles(journal.Directory), std::vector<std::string>{JournalFileName(viaHard)});

    std::vector<JournalRecord> records;
    EXPECT_EQ(ReadJournal(journal, targetOf(other), records), DosFileNotFound);
    EXPECT_EQ(ReadJournal(journal, b, records), DosFileNotFound);
    ASSERT_TRUE(RecordSectorWrite(journal, b, 0, A.data(), B.data(), 512, 1).Durable);
    EXPECT_EQ(ReadJournal(journal, b, records), DosOk);
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(Journal, ListingIsNewestFirstInLocalTime) {
    SavedVariable zone("TZ");
    WriteJournal journal = UserWriteJournal();
    std::vector<std::string> lines;
    EXPECT_EQ(ListJournal(journal, Target, lines), DosFileNotFound);

    JournalRecord w1 = Record(JournalRecordKind::Write, 1, 0, 1798100102000000, 12, A, B, Target);
    JournalRecord w2 =
        Record(JournalRecordKind::Write, 2, 0, 1798100103999999, 5000000000, C, D, Target);
    ASSERT_TRUE(AppendJournalRecord(journal, w1).Durable);
    ASSERT_TRUE(AppendJournalRecord(journal, w2).Durable);
    ASSERT_TRUE(RecordSectorUndo(journal, Target, w1, 1798100200000000).Durable);
    setenv("TZ", "UTC0", 1);
    tzset();
    ASSERT_EQ(ListJournal(journal, Target, lines), DosOk);
    EXPECT_EQ(lines, (std::vector<std::string>{"2026-12-24 08:16:40  sector 12  undo",
                                               "2026-12-24 08:15:03  sector 5000000000",
                                               "2026-12-24 08:15:02  sector 12  undone"}));
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(JournalTimeText(1798761599999999), "2027-01-01 00:59:59");
    // Before 1970 the second is rounded down, not towards zero.
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(JournalTimeText(-1), "1969-12-31 23:59:59");
    zone.Restore();
    tzset();
}

} // namespace
