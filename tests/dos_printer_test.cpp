// The printer LPT1: a file or device channel, a command channel, and lines
// that the channel does not take.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"

namespace {

class DosPrinter : public ::testing::Test {
  protected:
    void SetUp() override { FreshPlatform(); }
    void TearDown() override {
        DosClearInjectedFaults();
        Channel.Restore();
        DosPrinterInit();
    }
    static void UseChannel(const std::string& channel) {
        setenv("VANTOR_LPT1", channel.c_str(), 1);
        DosPrinterInit();
    }
    SavedVariable Channel{"VANTOR_LPT1"};
};

TEST_F(DosPrinter, PathChannelAppendsEveryLine) {
    std::string name = TempDir() + "/printout.txt";
    WriteFileBytes(name, "earlier job\r\n");
    UseChannel(name);
    EXPECT_EQ(DosPrinterWrite("line 1\r\n"), 0);
    DosPrinterEndJob();
    EXPECT_EQ(DosPrinterWrite("line 2\r\n\f"), 0);
    EXPECT_EQ(ReadFileBytes(name), "earlier job\r\nline 1\r\nline 2\r\n\f");

    // A file that does not exist yet is created.
    std::string fresh = TempDir() + "/new.txt";
    UseChannel(fresh);
    EXPECT_EQ(DosPrinterWrite("x"), 0);
    EXPECT_EQ(ReadFileBytes(fresh), "x");
}

TEST_F(DosPrinter, CommandChannelIsOneJobPerPrintCommand) {
    std::string dir = TempDir();
    // Each job appends its text and a marker once its input has ended.
    UseChannel("|cat >> " + dir + "/jobs; echo '<end>' >> " + dir + "/jobs");
    EXPECT_EQ(DosPrinterWrite("first\r\n"), 0);
    EXPECT_EQ(DosPrinterWrite("second\r\n"), 0);
    EXPECT_EQ(DosPrinterEndJob(), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/jobs"), "first\r\nsecond\r\n<end>\n");
    EXPECT_EQ(DosPrinterWrite("third\r\n"), 0);
    EXPECT_EQ(DosPrinterEndJob(), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/jobs"), "first\r\nsecond\r\n<end>\nthird\r\n<end>\n");
    EXPECT_EQ(DosPrinterEndJob(), 0); // no job running: nothing happens
}

TEST_F(DosPrinter, LinesTheChannelDoesNotTakeFail) {
    UseChannel("/dev/full");
    EXPECT_NE(DosPrinterWrite("disk full\r\n"), 0);

    UseChannel("/dev/vantor-no-such-printer");
    EXPECT_NE(DosPrinterWrite("line\r\n"), 0);
    EXPECT_NE(DosPrinterWrite("line\r\n"), 0);

    UseChannel(TempDir() + "/nodir/out.txt");
    EXPECT_NE(DosPrinterWrite("line\r\n"), 0);

    // A FIFO that nobody reads: the open fails at once instead of waiting.
    std::string fifo = TempDir() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    UseChannel(fifo);
    EXPECT_NE(DosPrinterWrite("line\r\n"), 0);

    // A command that reads nothing and ends: lines big enough to fill the
    // pipe make sure one of them finds the command gone.
    UseChannel("|exit 0");
    std::string block(70000, 'p');
    int failed = 0;
    for (int i = 0; i < 4; ++i)
        failed += DosPrinterWrite(block) != 0;
    EXPECT_NE(DosPrinterEndJob(), 0);
    EXPECT_GT(failed, 0);
}

TEST_F(DosPrinter, AWriteTellsHowManyOfItsBytesTheChannelTook) {
    std::string name = TempDir() + "/printout.txt";
    WriteFileBytes(name, "");
    UseChannel(name);
    DosInjectPrinterFault(name, 3);
    size_t taken = 99;
    EXPECT_NE(DosPrinterWrite("abcdef", taken), 0);
    EXPECT_EQ(taken, 3u);
    EXPECT_EQ(DosPrinterWrite("gh", taken), 0); // the channel takes the next write
    EXPECT_EQ(taken, 2u);
    EXPECT_EQ(ReadFileBytes(name), "abcgh");

    // Nothing taken: a channel that takes nothing, and a job that has failed.
    UseChannel("/dev/full");
    EXPECT_NE(DosPrinterWrite("line\r\n", taken), 0);
    EXPECT_EQ(taken, 0u);
    UseChannel("|exit 0");
    std::string block(70000, 'p');
    for (int i = 0; i < 4 && DosPrinterWrite(block, taken) == 0; ++i) {
    }
    EXPECT_LT(taken, block.size());
    EXPECT_NE(DosPrinterWrite("line\r\n", taken), 0);
    EXPECT_EQ(taken, 0u);
    DosPrinterEndJob();
}

TEST_F(DosPrinter, AJobWhoseCommandFailsOrLeavesTheTextUnreadFails) {
    struct Case {
        const char* Channel;
        bool Ok;
    } cases[] = {
        {"|cat > /dev/null", true}, {"|false", false},
        {"|exit 3", false},         {"|vantor-no-such-command", false}, // the shell cannot start it
        {"|kill -KILL $$", false},                                      // ended by a signal
        {"|true", false}, // ends well, but never read the text
    };
    for (const Case& c : cases) {
        UseChannel(c.Channel);
        EXPECT_EQ(DosPrinterWrite("line\r\n"), 0) << c.Channel;
        EXPECT_EQ(DosPrinterEndJob() == 0, c.Ok) << c.Channel;
    }
}

TEST_F(DosPrinter, AKeyGivesUpACommandThatTakesNothingAndEndsIt) {
    std::string pidFile = TempDir() + "/job.pid";
    UseChannel("|echo $$ > " + pidFile + "; exec sleep 300");
    KeyQueuePushCode('x');
    // More than the pipe holds: the write waits for the command, until the
    // key gives up.
    EXPECT_NE(DosPrinterWrite(std::string(70000, 'p')), 0);
    pid_t job = std::atoi(ReadFileBytes(pidFile).c_str());
    ASSERT_GT(job, 0);
    EXPECT_TRUE(kill(job, 0) != 0 && errno == ESRCH) << "the job still runs";
    EXPECT_EQ(KeyQueueSize(), 1u); // the key is left for the error window
    // The rest of the job fails at once: no second command is started.
    EXPECT_NE(DosPrinterWrite("line\r\n"), 0);
    EXPECT_EQ(ReadFileBytes(pidFile), std::to_string(job) + "\n");
    EXPECT_NE(DosPrinterEndJob(), 0);
}

} // namespace
