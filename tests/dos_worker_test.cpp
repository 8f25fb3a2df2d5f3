// Work beside the program: a target's reader on another thread, and work
// in a child process whose faults end it alone.
#include "platform/dos/dos_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "harness.h"
#include "platform/dos/dos_fault_injection.h"

namespace {

// Everything the child sent until it ended.
std::string ReceiveAll(DosChildWork& child, int mostMs = 20000) {
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mostMs);
    // The deadline bounds the wait: a child that never ends makes this return what came so far,
    // and the caller's checks then fail instead of the test hanging.
    while (std::chrono::steady_clock::now() < deadline) {
        // Bytes gather in the one string over the calls; a Quiet result only means another round.
        if (child.Receive(bytes, 50) == DosChildRead::Ended) break;
    }
    return bytes;
}

TEST(DosWorker, AReaderReadsTheTargetsBytesThroughItsOwnHandle) {
    FreshPlatform();
    std::string path = TempDir() + "/target.bin";
    const std::string bytes = PatternBytes(3000);
    WriteFileBytes(path, bytes);
    DosFile file;
    ASSERT_EQ(DosOpenFile(path, DosAccess::ReadOnly, file), DosOk);
    DosTargetReader reader;
    ASSERT_TRUE(reader.OpenFile(file));
    DosCloseFile(file); // the reader keeps its own
    EXPECT_EQ(reader.Size(), 3000u);
    std::vector<char> buffer(1000);
    size_t got = 0;
    // Only 500 of the 1000 bytes asked for lie before the end at 3000, so the read is short, yet
    // still DosOk.
    ASSERT_EQ(reader.ReadAt(2500, buffer.data(), buffer.size(), got), DosOk);
    EXPECT_EQ(std::string(buffer.data(), got), bytes.substr(2500));
    // Wholly past the end is no error either: DosOk with a count of 0.
    ASSERT_EQ(reader.ReadAt(4000, buffer.data(), buffer.size(), got), DosOk);
    EXPECT_EQ(got, 0u);
    // A fault marked before it was opened is its fault too.
    DosInjectReadFault(path, 1200);
    ASSERT_EQ(DosOpenFile(path, DosAccess::ReadOnly, file), DosOk);
    DosTargetReader faulty;
    ASSERT_TRUE(faulty.OpenFile(file));
    // Bytes 1024-1535 take in the marked 1200, so this read fails; the next, 0-511, misses it and
    // succeeds through the same reader.
    EXPECT_EQ(faulty.ReadAt(1024, buffer.data(), 512, got), DosGeneralFailure);
    EXPECT_EQ(faulty.ReadAt(0, buffer.data(), 512, got), DosOk);
    // The marks outlast the reader, so they are cleared here for the tests that follow.
    DosClearInjectedFaults();
    DosCloseFile(file);
}

TEST(DosWorker, AChildSendsItsBytesAndEndsWell) {
    DosChildWork child;
    ASSERT_TRUE(child.Start(
        [](DosChildWork& self) {
            std::string big(300000, 'x');
            self.Send("hello ", 6);
            self.Send(big.data(), big.size());
        },
        64u << 20));
    std::string bytes = ReceiveAll(child);
    EXPECT_TRUE(child.EndedWell());
    EXPECT_EQ(bytes.size(), 6u + 300000u);
    EXPECT_EQ(bytes.substr(0, 6), "hello ");
}

TEST(DosWorker, AChildThatCrashesOrLoopsEndsAlone) {
    DosChildWork crash;
    ASSERT_TRUE(crash.Start(
        [](DosChildWork& self) {
            self.Send("a", 1);
            std::abort();
        },
        64u << 20));
    // What was sent before the abort still arrives; only EndedWell tells the crash from a normal
    // end.
    EXPECT_EQ(ReceiveAll(crash), "a");
    EXPECT_FALSE(crash.EndedWell());

    DosChildWork loop;
    ASSERT_TRUE(loop.Start(
        [](DosChildWork&) {
            for (;;) {
            }
        },
        64u << 20));
    std::string bytes;
    // Quiet, not Ended: the child runs on but has sent nothing in the 50 ms.
    EXPECT_EQ(loop.Receive(bytes, 50), DosChildRead::Quiet);
    auto start = std::chrono::steady_clock::now();
    // The child's loop has no exit, so Stop must end it from outside, and within the 5 seconds
    // allowed.
    loop.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(loop.Receive(bytes, 0), DosChildRead::Ended);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(DosWorker, AChildsMemoryIsLimited) {
    DosChildWork child;
    ASSERT_TRUE(child.Start(
        [](DosChildWork& self) {
            // 1 GiB past a limit of 64 MiB: refused.
            void* block = std::malloc(1u << 30);
            // A refused malloc returns null rather than ending the child, so it can report this
            // and still end well; free accepts the null.
            self.Send(block ? "got" : "refused", block ? 3 : 7);
            std::free(block);
        },
        64u << 20));
    EXPECT_EQ(ReceiveAll(child), "refused");
    EXPECT_TRUE(child.EndedWell());
}
#endif

} // namespace
