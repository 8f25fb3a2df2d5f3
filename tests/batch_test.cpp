// The batch run of the real program: its lines, exit status and messages
// for searches and dumps, the dump against what Ctrl-P prints, a search
// stopped by SIGINT, and the search's scan with a sector that cannot be
// read.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"
#include "process.h"
#include "read_mode_script.h"
#include "search/batch_find.h"
#include "slow_fuse.h"
#include "target/open_target.h"
#include "tmux_session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct BatchResult {
    int Code = -1;
    std::string Out, Err;
};

// Starts the program with the arguments, standard input from /dev/null,
// standard output into outFd (closed when it is -1), standard error into
// errFd; the environment this process's without the variables that change
// the program's behaviour, with the given ones (NAME=value), which replace
// this process's of the same names.
pid_t StartProgram(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& variables, int outFd, int errFd) {
    std::vector<std::string> argv{VANTOR_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return StartProcess(argv, outFd < 0 ? ClosedHandle : outFd, errFd,
                        {variables, {"MTOOLSRC", "VANTOR_LPT1", "HOME"}});
}

// Runs the program to its end; outPath, when given, takes its standard
// output instead of a file of the test's own.
BatchResult RunBatch(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& variables = {},
                     const std::string& outPath = "") {
    const std::string dir = TempDir();
    const std::string out = outPath.empty() ? dir + "/out" : outPath;
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFd = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    BatchResult result;
    result.Code = WaitForExit(StartProgram(arguments, variables, outFd, errFd));
    close(outFd);
    close(errFd);
    if (outPath.empty()) result.Out = ReadFileBytes(out);
    result.Err = ReadFileBytes(dir + "/err");
    return result;
}

// Eleven sectors, the last one of 200 bytes, filled with dots:
//   NEEDLE at 10 (sector 0) and 600 (sector 1, offset 88); one across the
//   boundary of sectors 0 and 1 at 509; needle at 2048 (sector 4);
//   AAA at 1030 (sector 2, offset 6); in sector 3 the CP437 e acute (82h)
//   at offset 100, E acute (90h) at 200 and a circumflex (83h, which has
//   no other case) at 300; NEEDLE at offset 190 of the partial sector 10.
std::string FindFixture() {
    std::string bytes(10 * 512 + 200, '.');
    bytes.replace(10, 6, "NEEDLE");
    bytes.replace(509, 6, "NEEDLE");
    bytes.replace(600, 6, "NEEDLE");
    bytes.replace(1030, 3, "AAA");
    bytes[3 * 512 + 100] = '\x82';
    bytes[3 * 512 + 200] = '\x90';
    bytes[3 * 512 + 300] = '\x83';
    bytes.replace(2048, 6, "needle");
    bytes.replace(10 * 512 + 190, 6, "NEEDLE");
    return bytes;
}

class BatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir = TempDir();
        Path = Dir + "/data.bin";
        WriteFileBytes(Path, FindFixture());
        // The fixture as drive A: (its whole sectors: the partial one is
        // not on the disk).
        WriteFileBytes(Dir + "/mtoolsrc", "drive a: file=\"" + Path + "\"\n");
        Drive = {"MTOOLSRC=" + Dir + "/mtoolsrc", "HOME=" + Dir};
    }
    std::string Dir, Path;
    std::vector<std::string> Drive;
};

TEST_F(BatchRun, SearchLinesAndExitStatus) {
    const std::string all = "0 10 10\n1 88 600\n10 190 5310\n";
    struct Case {
        std::vector<std::string> Arguments;
        std::string Out;
        int Code;
    } cases[] = {
        // Not across sectors, and inside the valid bytes of the last one.
        {{"--find", "NEEDLE"}, all, 0},
        {{"--find-hex", "4e 45 45 44 4C 45"}, all, 0},
        {{"--find-hex=4E454544 4C45"}, all, 0},
        // Overlapping matches each give a line.
        {{"--find", "AA"}, "2 6 1030\n2 7 1031\n", 0},
        {{"--find", "NEEDLE", "--any-case"}, "0 10 10\n1 88 600\n4 0 2048\n10 190 5310\n", 0},
        // A CP437 letter, typed in UTF-8: its other case matches only with
        // --any-case, and a letter without one only itself.
        {{"--find", "\xC3\xA9"}, "3 100 1636\n", 0},
        {{"--any-case", "--find", "\xC3\xA9"}, "3 100 1636\n3 200 1736\n", 0},
        {{"--any-case", "--find", "\xC3\xA2"}, "3 300 1836\n", 0},
        {{"--find", "NEEDLE", "--hex"}, "0 A A\n1 58 258\nA BE 14BE\n", 0},
        {{"--find", "NEEDLE", "--max-count", "2"}, "0 10 10\n1 88 600\n", 0},
        {{"--find", "NEEDLE", "--max-count=0"}, "", 1},
        {{"--find", "NEEDLE", "--sector", "1"}, "1 88 600\n10 190 5310\n", 0},
        {{"--find", "NEEDLE", "--sector", "0xA"}, "10 190 5310\n", 0},
        {{"--find", "NEEDLE", "--sector", "2-9"}, "", 1},
        {{"--find", "NEEDLE", "--sector", "1-1"}, "1 88 600\n", 0},
        {{"--find", "ABSENT"}, "", 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.Arguments;
        arguments.push_back(Path);
        BatchResult r = RunBatch(arguments);
        EXPECT_EQ(r.Out, c.Out) << c.Arguments[0] << " " << c.Arguments[1];
        EXPECT_EQ(r.Code, c.Code) << c.Arguments[0] << " " << c.Arguments[1];
        // No progress line: standard error is no terminal.
        EXPECT_EQ(r.Err, "") << c.Arguments[0] << " " << c.Arguments[1];
    }
    // The target is only read.
    EXPECT_EQ(ReadFileBytes(Path), FindFixture());
}

TEST_F(BatchRun, DriveLettersAreTheMtoolsConfigurationsDisks) {
    BatchResult r = RunBatch({"--find", "NEEDLE", "a:"}, Drive);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "0 10 10\n1 88 600\n");
    r = RunBatch({"--dump", "--sector", "1", "A:"}, Drive);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, RunBatch({"--dump", "--sector", "1", Path}).Out);
}

TEST_F(BatchRun, ErrorsExitWithTwoAndSayWhy) {
    fs::create_directory(Dir + "/folder");
    struct Case {
        std::vector<std::string> Arguments;
        std::string Err;
    } cases[] = {
        {{"--find", "x", Dir + "/absent.bin"}, "absent.bin': file not found"},
        {{"--find", "x", Dir + "/folder"}, "folder': is a directory"},
        {{"--find", "x", "q:"}, "cannot open 'q:': invalid disk letter or disk read error"},
        {{"--find-hex", "4E 4", Path}, "'4E 4' is not a series of two-digit hexadecimal values"},
        {{"--find-hex", "4G", Path}, "is not a series"},
        {{"--find", "x", "--sector", "11", Path},
         "--sector 11: past the end (the last sector is 10)"},
        {{"--dump", "--sector", "3-11", Path}, "past the end"},
        {{"--dump", "--offset", "5320", Path},
         "--offset 5320: past the end (the target holds 5320 bytes)"},
        {{"--find", std::string(513, 'x'), Path}, "longer than a sector"},
        {{"--find", "x", Path, "second"}, "--find takes one TARGET"},
        {{"--dump"}, "--dump takes one TARGET"},
    };
    for (const Case& c : cases) {
        BatchResult r = RunBatch(c.Arguments, Drive);
        EXPECT_EQ(r.Code, 2) << c.Err;
        EXPECT_EQ(r.Out, "") << c.Err;
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.rfind("vantor: ", 0), 0u) << r.Err;
    }
}

TEST_F(BatchRun, OutputThatCannotBeWrittenIsAnError) {
    BatchResult r = RunBatch({"--find", "NEEDLE", Path}, {}, "/dev/full");
    EXPECT_EQ(r.Code, 2);
    EXPECT_NE(r.Err.find("vantor: write error"), std::string::npos) << r.Err;
    r = RunBatch({"--dump", Path}, {}, "/dev/full");
    EXPECT_EQ(r.Code, 2);
}

// What Ctrl-P writes to a file channel, from the whole program: each batch
// of keys on the target.
std::string PrintedByCtrlP(const std::string& target, std::vector<std::vector<KeyCode>> batches) {
    const std::string printed = TempDir() + "/printed.txt";
    SavedVariable channel("VANTOR_LPT1");
    setenv("VANTOR_LPT1", printed.c_str(), 1);
    std::vector<Batch> script;
    for (std::vector<KeyCode>& keys : batches)
        script.push_back({std::move(keys), nullptr});
    Program program;
    RunScript(program, {target}, std::move(script));
    channel.Restore();
    DosPrinterInit();
    return ReadFileBytes(printed);
}

TEST_F(BatchRun, DumpIsWhatCtrlPPrints) {
    const std::string sector1 = PrintedByCtrlP(Path, {{KeyPgDn, KeyCtrlP, 'c'}, {}});
    const std::string sector10 = PrintedByCtrlP(Path, {{KeyEnd, KeyCtrlP, 'c'}, {}});
    const std::string range =
        PrintedByCtrlP(Path, {{KeyF4}, Typed("9"), {KeyCtrlP, 'c'}, {KeyPgDn, KeyCtrlP, 'c'}, {}});
    const std::string whole = PrintedByCtrlP(Path, {{KeyCtrlP, 'f'}, {}});
    // 22 lines of 75 to 78 bytes, and two such blocks.
    ASSERT_GT(sector1.size(), 22u * 75);
    ASSERT_GT(range.size(), 2 * 22u * 75);
    struct Case {
        std::vector<std::string> Arguments;
        const std::string& Printed;
    } cases[] = {
        {{"--sector", "1"}, sector1},
        {{"--offset", "1023"}, sector1},
        {{"--offset", "0x200"}, sector1},
        {{"--offset", "5319"}, sector10},
        {{"--sector", "9-10"}, range},
        {{"--sector", "9-"}, range},
        {{}, whole},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--dump"};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        arguments.push_back(Path);
        BatchResult r = RunBatch(arguments);
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_TRUE(r.Out == c.Printed) << arguments[1] << "\n" << r.Out;
    }
}

// A search over a sparse file of 4 TiB, with the text in its first 40
// sectors: far longer than the test waits. Once the first line has come,
// SIGINT stops it at once with exit status 130, and every line found
// before has been written whole.
TEST_F(BatchRun, SigintStopsASearchWithItsLinesWhole) {
    const std::string huge = Dir + "/huge.img";
    std::string start(40 * 512, '\0');
    std::string expected;
    for (int sector = 0; sector < 40; ++sector) {
        start.replace(static_cast<size_t>(sector) * 512 + 7, 6, "NEEDLE");
        expected += std::to_string(sector) + " 7 " + std::to_string(sector * 512 + 7) + "\n";
    }
    WriteFileBytes(huge, start);
    fs::resize_file(huge, 4ull << 40);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    int errFd = open((Dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = StartProgram({"--find", "NEEDLE", huge}, {}, out[1], errFd);
    close(out[1]);
    close(errFd);
    ASSERT_GT(pid, 0);
    std::string text;
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof buffer); // the first lines
    ASSERT_GT(n, 0);
    text.append(buffer, static_cast<size_t>(n));
    kill(pid, SIGINT);
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    EXPECT_EQ(WaitForExit(pid), 130);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(ReadFileBytes(Dir + "/err"), "");
}

// On a terminal: the lines as they are found, the progress line below
// them while the search runs, and Ctrl-C (SIGINT from the terminal) ends
// the run with 130, the progress line gone and the lines kept.
TEST_F(BatchRun, ProgressOnATerminalAndCtrlC) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session;
    const std::string huge = session.Directory() + "/huge.img";
    std::string start(4 * 512, '\0');
    start.replace(512 + 30, 6, "NEEDLE");
    start.replace(3 * 512, 6, "NEEDLE");
    WriteFileBytes(huge, start);
    fs::resize_file(huge, 4ull << 40);
    ASSERT_TRUE(session.Start({VANTOR_BINARY, "--find", "NEEDLE", huge}));
    ASSERT_TRUE(session.WaitFor("of 8589934591")) << session.Screen();
    EXPECT_TRUE(session.Shows("1 30 542\n3 0 1536\n")) << session.Screen();
    EXPECT_TRUE(session.Shows("B/s")) << session.Screen();
    session.Key("C-c");
    EXPECT_EQ(session.WaitForExit(), 130) << session.Screen();
    EXPECT_FALSE(session.Shows("of 8589934591")) << session.Screen();
    EXPECT_TRUE(session.Shows("1 30 542\n3 0 1536\n")) << session.Screen();
}

// Whether the child ends within a few seconds; its exit status then in
// code.
bool EndsSoon(pid_t pid, int& code) {
    int status = 0;
    if (!EndsWithin(pid, 5000, status)) return false;
    code = ExitStatusOf(status);
    return true;
}

// Waits up to a few seconds for what the slow file system says.
template <class Condition> bool SoonTrue(Condition condition) {
    for (int tries = 0; tries < 500 && !condition(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// What a pipe holds once its writer has ended.
std::string DrainPipe(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Batch runs on slow storage: a file system of this process whose reads
// wait as long as the test says. Skipped where it cannot be mounted (it
// needs root). Under the sanitizers the run's leak check at its exit stops
// every thread of the process first, which a thread held in a read of this
// file system cannot do until the read ends: the exit under test is the
// program's own, so those runs go without the leak check.
const std::vector<std::string> NoLeakCheck = {"ASAN_OPTIONS=detect_leaks=0"};
class SlowBatchRun : public ::testing::Test {
  protected:
    void Mount(const std::string& bytes) {
        std::string why;
        if (!Storage.Mount(bytes, why)) GTEST_SKIP() << "slow storage: " << why;
        Err = TempDir() + "/err";
    }
    SlowFileSystem Storage;
    std::string Err;
};

// 32 MiB with NEEDLE in sectors 0 to 39: a search prints its 40 lines
// from the first megabyte.
std::string NeedlesFirst(std::string& lines) {
    std::string bytes(32u << 20, '\0');
    lines.clear();
    for (int sector = 0; sector < 40; ++sector) {
        bytes.replace(static_cast<size_t>(sector) * 512 + 7, 6, "NEEDLE");
        lines += std::to_string(sector) + " 7 " + std::to_string(sector * 512 + 7) + "\n";
    }
    return bytes;
}

// A read that the storage does not answer (a dying disk takes 30 s and
// more): SIGINT ends a search or a dump at once, while the read is still
// held, with exit status 130 and what was printed before it whole.
TEST_F(SlowBatchRun, SigintEndsTheRunWhileAReadIsHeld) {
    std::string lines;
    const std::string bytes = NeedlesFirst(lines);
    Mount(bytes);
    // The dump as it would print the whole file's first blocks.
    const std::string plain = TempDir() + "/plain.bin";
    WriteFileBytes(plain, bytes.substr(0, 1u << 20));
    const std::string fullDump = RunBatch({"--dump", "--sector", "0-", plain}).Out;
    for (bool dump : {false, true}) {
        SCOPED_TRACE(dump ? "--dump" : "--find");
        Storage.Release();
        Storage.HoldFrom(dump ? 1u << 20 : 8u << 20);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        int errFd = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> arguments{"--find", "NEEDLE", Storage.FilePath()};
        if (dump) arguments = {"--dump", "--sector", "0-", Storage.FilePath()};
        pid_t pid = StartProgram(arguments, NoLeakCheck, out[1], errFd);
        close(out[1]);
        close(errFd);
        ASSERT_GT(pid, 0);
        // What the run prints is taken as it comes, as a reader of the pipe
        // would.
        std::mutex lock;
        std::string text;
        std::thread reader([&] {
            char buffer[65536];
            ssize_t n;
            while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> hold(lock);
                text.append(buffer, static_cast<size_t>(n));
            }
            close(out[0]);
        });
        auto printed = [&] {
            std::lock_guard<std::mutex> hold(lock);
            return text.size();
        };
        // The run waits at the held read, its lines before it printed.
        EXPECT_TRUE(SoonTrue([&] {
            return Storage.ReadsHeld() > 0 && (dump ? printed() > 0 : printed() == lines.size());
        }));
        kill(pid, SIGINT);
        int code = -1;
        // It ends while the hold is on.
        const bool ended = EndsSoon(pid, code);
        Storage.Release();
        if (!ended) code = WaitForExit(pid);
        reader.join();
        EXPECT_TRUE(ended) << "the run waited for the held read";
        EXPECT_EQ(code, 130);
        if (dump) {
            // Whole blocks of sectors, as the dump of the same bytes prints them.
            EXPECT_GT(text.size(), 0u);
            EXPECT_EQ(fullDump.compare(0, text.size(), text), 0);
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        } else {
            EXPECT_EQ(text, lines);
        }
        EXPECT_EQ(ReadFileBytes(Err), "");
    }
}

// An area of unreadable sectors, each read of which fails after a while:
// once the first failure has come the sectors are read one by one, and the
// reads from then on are held (a failing disk that takes its time): SIGINT
// ends the search without waiting for them.
TEST_F(SlowBatchRun, SigintEndsASearchInAnAreaOfBadSectors) {
    std::string lines;
    Mount(NeedlesFirst(lines));
    Storage.FailRange(1u << 20, 2u << 20, 200);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    int errFd = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = StartProgram({"--find", "NEEDLE", Storage.FilePath()}, NoLeakCheck, out[1], errFd);
    close(out[1]);
    close(errFd);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(SoonTrue([&] { return Storage.ReadsFailed() > 0; }));
    Storage.HoldFrom(0);
    ASSERT_TRUE(SoonTrue([&] { return Storage.ReadsHeld() > 0; }));
    kill(pid, SIGINT);
    int code = -1;
    // It ends while the hold is on: its held reads are given up (the system
    // interrupts them as the process ends), never answered.
    const bool ended = EndsSoon(pid, code);
    Storage.Release();
    if (!ended) code = WaitForExit(pid);
    EXPECT_TRUE(ended) << "the run waited for the reads of the bad sectors";
    EXPECT_EQ(code, 130);
    EXPECT_EQ(DrainPipe(out[0]), lines);
}

// Storage that takes 20 ms for each request: the search keeps several
// reads in flight and finds every match.
TEST_F(SlowBatchRun, ASearchOnSlowStorageKeepsSeveralReadsInFlight) {
    std::string bytes(4u << 20, '.');
    std::string lines;
    for (size_t sector : {0u, 1000u, 8191u}) {
        bytes.replace(sector * 512 + 9, 6, "NEEDLE");
        lines += std::to_string(sector) + " 9 " + std::to_string(sector * 512 + 9) + "\n";
    }
    Mount(bytes);
    Storage.SetDelay(20);
    BatchResult r = RunBatch({"--find", "NEEDLE", Storage.FilePath()});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, lines);
    EXPECT_GE(Storage.MostReadsAtOnce(), 2);
}

// Standard output that fails (a full disk, a pipe whose reader has gone
// with SIGPIPE ignored, a closed standard output): the run stops at the
// first failed write with the reason and exit status 2; here the reads
// past the first 8 MiB are held, so that a run that went on could not end.
TEST_F(SlowBatchRun, OutputThatFailsStopsTheRunAtOnce) {
    // A match in every sector: the lines of the first megabyte are more
    // than a pipe holds.
    std::string bytes(32u << 20, '.');
    for (size_t at = 3; at < (8u << 20); at += 512)
        bytes.replace(at, 6, "NEEDLE");
    Mount(bytes);
    Storage.HoldFrom(8u << 20);
    struct Case {
        const char* Output;
        const char* Reason;
    } cases[] = {{"/dev/full", "No space left on device"},
                 {"pipe", "Broken pipe"},
                 {"closed", "Bad file descriptor"}};
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before); // the child inherits it
    for (const Case& c : cases) {
        for (bool dump : {false, true}) {
            SCOPED_TRACE(std::string(c.Output) + (dump ? " --dump" : " --find"));
            int outFd = -1;
            if (std::string(c.Output) == "/dev/full") {
                outFd = open("/dev/full", O_WRONLY);
            } else if (std::string(c.Output) == "pipe") {
                int ends[2];
                ASSERT_EQ(pipe(ends), 0);
                close(ends[0]);
                outFd = ends[1];
            }
            int errFd = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            std::vector<std::string> arguments{"--find", "NEEDLE", Storage.FilePath()};
            if (dump) arguments = {"--dump", Storage.FilePath()};
            pid_t pid = StartProgram(arguments, NoLeakCheck, outFd, errFd);
            if (outFd >= 0) close(outFd);
            close(errFd);
            ASSERT_GT(pid, 0);
            int code = -1;
            const bool ended = EndsSoon(pid, code);
            if (!ended) {
                kill(pid, SIGKILL);
                WaitForExit(pid);
            }
            EXPECT_TRUE(ended) << "the run went on reading";
            EXPECT_EQ(code, 2);
            const std::string err = ReadFileBytes(Err);
            EXPECT_NE(err.find(std::string("vantor: write error: ") + c.Reason), std::string::npos)
                << err;
            // Said once.
            EXPECT_EQ(err.find("write error", err.find("write error") + 1), std::string::npos)
                << err;
        }
    }
    sigaction(SIGPIPE, &before, nullptr);
    Storage.Release();
}

// The scan itself, in process: a block that cannot be read whole is read
// sector by sector; the matches of its other sectors are found, and the
// one sector that fails is reported.
TEST(BatchFind, AnUnreadableSectorIsReportedAndTheRestSearched) {
    FreshPlatform();
    const std::string path = TempDir() + "/faulty.bin";
    std::string bytes(64 * 512, '.');
    for (int sector : {3, 4, 5, 40})
        bytes.replace(static_cast<size_t>(sector) * 512 + 100, 4, "FIND");
    WriteFileBytes(path, bytes);
    DosInjectReadFault(path, 4 * 512 + 20);

    struct Listener final : FindListener {
        std::vector<int64_t> Matches, Failures;
        bool Found(int64_t sector, int) override {
            Matches.push_back(sector);
            return true;
        }
        bool Searched(int64_t) override { return true; }
        void Unreadable(int64_t sector) override { Failures.push_back(sector); }
    } listener;
    Target target;
    std::string problem;
    ASSERT_TRUE(OpenTargetForReading(target, path, problem)) << problem;
    EXPECT_EQ(FindInTarget(target, PrepareScanPattern("FIND"), 0, target.LastSector, listener),
              FindEnd::Finished);
    DosClearInjectedFaults();
    EXPECT_EQ(listener.Matches, (std::vector<int64_t>{3, 5, 40}));
    EXPECT_EQ(listener.Failures, (std::vector<int64_t>{4}));
}

} // namespace
