// The printer LPT1: a file or device channel, a command channel, and lines
// that the channel does not take.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"
#include "platform/dos.h"

namespace {

class DosPrinter : public ::testing::Test {
  protected:
    void SetUp() override {
        FreshPlatform();
    }
    void TearDown() override {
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
    DosPrinterEndJob();
    EXPECT_EQ(ReadFileBytes(dir + "/jobs"), "first\r\nsecond\r\n<end>\n");
    EXPECT_EQ(DosPrinterWrite("third\r\n"), 0);
    DosPrinterEndJob();
    EXPECT_EQ(ReadFileBytes(dir + "/jobs"), "first\r\nsecond\r\n<end>\nthird\r\n<end>\n");
    DosPrinterEndJob(); // no job running: nothing happens
}

TEST_F(DosPrinter, LinesTheChannelDoesNotTakeFail) {
    UseChannel("/dev/full");
    EXPECT_NE(DosPrinterWrite("disk full\r\n"), 0);

    UseChannel("/dev/vantor-no-such-printer");
    EXPECT_NE(DosPrinterWrite("line\r\n"), 0);
    EXPECT_NE(DosPrinterWrite("line\r\n"), 0);

    UseChannel(TempDir() + "/nodir/out.txt");
    EXPECT_NE(DosPrinterWrite("line\r\n"), 0);

    // A command that reads nothing and ends: the pipe is closed. Lines big
    // enough to fill the pipe make sure one of them meets the closed end.
    UseChannel("|exit 0");
    std::string block(70000, 'p');
    int failed = 0;
    for (int i = 0; i < 4; ++i)
        failed += DosPrinterWrite(block) != 0;
    DosPrinterEndJob();
    EXPECT_GT(failed, 0);
}

} // namespace
