// The batch runs over what the target holds (--map, --whose, --extents,
// --find ... --owners) of the real program, on disks made at test time,
// with the file-system library's own tools as the oracle; and their
// command line's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "layout_images.h"
#include "process.h"
#include "shell/command_line.h"

namespace {

// Runs the built program on image files and compares its output and exit status with what the
// Sleuth Kit's tools say of the same image. The expected text is put together from their block and
// partition lists, so the tests hold whatever layout mkfs chose. Status 0 means found, 1 nothing
// found and 2 an error, with the message on the error stream. The last test calls ReadCommandLine
// in this process and needs no image.
#define NEED(image)                                                                                \
    if (!(image).Missing.empty()) GTEST_SKIP() << (image).Missing

ProcessResult Vantor(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{VANTOR_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, {{}, {"MTOOLSRC", "HOME"}});
}

// The newline at the end of the output adds no empty line, so the size is the number of lines
// printed.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The number of the name as fls lists it.
uint64_t NumberOf(const std::string& image, const std::string& path) {
    // Paths are compared as fls prints them, without a leading slash: "sub/big.bin", where the
    // program says "/sub/big.bin". Deleted names are passed over because their number may belong
    // to another file by now.
    for (const ListedName& name : ListNames(image, 0))
        if (name.Path == path && !name.Deleted) return name.Number;
    // The failure is recorded but the test runs on with 0.
    ADD_FAILURE() << "fls lists no " << path;
    return 0;
}

} // namespace

TEST(LayoutBatch, MapListsTheRegionsAsMmlsDoes) {
    // GTEST_SKIP returns from the function it stands in, so NEED belongs in the body of a test and
    // not in a helper.
    NEED(MbrImage());
    const std::string image = MbrImage().Path;
    ProcessResult run = Vantor({"--map", image});
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::vector<std::string> expected;
    // The rows include the tables and the unallocated gaps that mmls lists, so the program has to
    // show these with the same bounds too.
    for (const PartitionRow& row : ListPartitions(image))
        expected.push_back(std::to_string(row.Start) + " " + std::to_string(row.End));
    std::vector<std::string> got;
    for (const std::string& line : LinesOf(run.Out)) {
        std::istringstream in(line);
        std::string first, last;
        in >> first >> last;
        got.push_back(first + " " + last);
    }
    EXPECT_EQ(got, expected) << run.Out;
    // The second partition starts at 12288 and has 6144 sectors, so its last one is 18431; in
    // hexadecimal these are 3000 and 47FF.
    EXPECT_NE(run.Out.find("12288 18431 Partition 2: Linux (0x83)\tExt4 \"parttwo\"\n"),
              std::string::npos)
        << run.Out;
    // In hexadecimal.
    EXPECT_NE(Vantor({"--map", "--hex", image}).Out.find("3000 47FF Partition 2"),
              std::string::npos);
}

TEST(LayoutBatch, MapOfNothingAndOfNoTarget) {
    NEED(PlainImage());
    // An image that can be read but holds nothing known is a result, told on standard output with
    // status 1. A target that cannot be opened is an error, with status 2 and nothing on standard
    // output.
    ProcessResult nothing = Vantor({"--map", PlainImage().Path});
    EXPECT_EQ(nothing.Status, 1);
    EXPECT_NE(nothing.Out.find("No partition table or file system found"), std::string::npos);
    ProcessResult missing = Vantor({"--map", TempDir() + "/not-there.img"});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_EQ(missing.Out, "");
    EXPECT_NE(missing.Err.find("cannot open"), std::string::npos);
}

TEST(LayoutBatch, WhoseNamesTheOwnerAndTheBytesAsIstatListsTheBlocks) {
    NEED(Ext4Image());
    const std::string image = Ext4Image().Path;
    const std::vector<uint64_t> blocks = FileBlocks(image, 0, NumberOf(image, "sub/big.bin"));
    // With more than three blocks the third is not the last, so the file fills it whole.
    ASSERT_GT(blocks.size(), 3u);
    // The third block of 1,024 bytes: file bytes 2,048-3,071, two sectors.
    const uint64_t sector = blocks[2] * 2;
    ProcessResult run =
        Vantor({"--whose", std::to_string(sector) + "-" + std::to_string(sector + 1), image});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, std::to_string(sector) + " /sub/big.bin: bytes 2048-2559 of 200000\n" +
                           std::to_string(sector + 1) +
                           " /sub/big.bin: bytes 2560-3071 of 200000\n");
    // A block that no file holds: nothing found.
    const std::string range = FileSystemStat(image, 0, "Block Range"); // "0 - 20479"
    ASSERT_NE(range.rfind(' '), std::string::npos);
    // For the range "0 - 20479" this is 20479. Its first sector is 40958, and two further on,
    // 40960, is the first one past the end of the 20 MiB image.
    const uint64_t lastBlock = std::stoull(range.substr(range.rfind(' ') + 1));
    // Makes sure by blkstat that the block is free, since the expectations below rest on it.
    ASSERT_FALSE(BlockAllocated(image, 0, lastBlock));
    ProcessResult free = Vantor({"--whose", std::to_string(lastBlock * 2), image});
    // A free sector still gets its line of output; the status alone says that it has no owner.
    EXPECT_EQ(free.Status, 1) << free.Out << free.Err;
    EXPECT_NE(free.Out.find("content, unallocated"), std::string::npos) << free.Out;
    // Past the end: an error.
    ProcessResult past = Vantor({"--whose", std::to_string(lastBlock * 2 + 2), image});
    EXPECT_EQ(past.Status, 2);
    EXPECT_NE(past.Err.find("past the end"), std::string::npos) << past.Err;
}

TEST(LayoutBatch, ExtentsAreTheFilesSectorsAsIstatListsThem) {
    NEED(Ext4Image());
    const std::string image = Ext4Image().Path;
    const uint64_t number = NumberOf(image, "sub/big.bin");
    // istat's blocks, as runs of absolute sectors; the last run ends with
    // the sector of the file's last byte (200,000 bytes: 391 sectors).
    std::string expected;
    // ContentBlocks leaves out the blocks that hold the file's own block map, which are no part of
    // its data.
    const std::vector<uint64_t> blocks = ContentBlocks(image, 0, number);
    uint64_t sectors = 0;
    // Joins neighbouring blocks into runs: blocks 100, 101 and 102 would become sectors 200 to
    // 205, as each block has two sectors.
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i + 1;
        while (j < blocks.size() && blocks[j] == blocks[j - 1] + 1)
            ++j;
        uint64_t first = blocks[i] * 2, last = blocks[j - 1] * 2 + 1;
        // The file takes 196 blocks, which are 392 sectors, but its last byte lies in the 391st,
        // so the final run ends one sector before its block does.
        if (j == blocks.size()) last = first + (391 - sectors) - 1;
        sectors += last - first + 1;
        expected += std::to_string(first) + " " + std::to_string(last) + "\n";
        i = j;
    }
    // After the runs comes the size in bytes on a line of its own.
    expected += "200000\n";
    // A file can be named by its path or by # and its number, with the same output.
    for (const std::string& name : {std::string("/sub/big.bin"), "#" + std::to_string(number)}) {
        ProcessResult run = Vantor({"--extents", name, image});
        EXPECT_EQ(run.Status, 0) << name << run.Err;
        EXPECT_EQ(run.Out, expected) << name;
    }
    ProcessResult nothing = Vantor({"--extents", "/sub/not-there", image});
    EXPECT_EQ(nothing.Status, 1);
    EXPECT_EQ(nothing.Out, "");
    NEED(PlainImage());
    ProcessResult none = Vantor({"--extents", "/sub/big.bin", PlainImage().Path});
    // Without a file system there is nowhere to look up a name, so this is an error, while --map
    // gives status 1 for the same image.
    EXPECT_EQ(none.Status, 2);
    EXPECT_NE(none.Err.find("No partition table or file system found"), std::string::npos);
}

TEST(LayoutBatch, FindOwnersSaysWhichFileHoldsTheText) {
    NEED(Ext4Image());
    const std::string image = Ext4Image().Path;
    ProcessResult run = Vantor({"--find", "a few bytes", "--owners", image});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = LinesOf(run.Out);
    // The check below looks for its line anywhere among the matches, so the text may turn up
    // elsewhere in the image too.
    ASSERT_FALSE(lines.empty());
    // small.txt's block, as istat lists it, holds the match.
    const std::vector<uint64_t> blocks = FileBlocks(image, 0, NumberOf(image, "small.txt"));
    ASSERT_EQ(blocks.size(), 1u);
    // The fields are the sector, the offset in it, the byte offset in the image and, after a tab,
    // the owner. The file has 12 bytes with its newline, so the rest of the sector is slack.
    const std::string line = std::to_string(blocks[0] * 2) + " 0 " +
                             std::to_string(blocks[0] * 1024) +
                             "\t/small.txt: bytes 0-11 of 12, then slack";
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << run.Out;
    // Without --owners the same matches, with no owners.
    ProcessResult plain = Vantor({"--find", "a few bytes", image});
    EXPECT_EQ(LinesOf(plain.Out).size(), lines.size());
    EXPECT_EQ(plain.Out.find('\t'), std::string::npos);
    ProcessResult nothing = Vantor({"--find", "no such text here", "--owners", image});
    EXPECT_EQ(nothing.Status, 1);
    EXPECT_EQ(nothing.Out, "");
}

TEST(LayoutBatch, CommandLineErrors) {
    // The ranges are reversed, not a number or open at the end; the other lines mix two runs, give
    // an option to a run that does not take it, leave the name empty or name two targets.
    const std::vector<std::vector<std::string>> cases = {
        {"--whose", "5-3", "t"},     {"--whose", "x", "t"},
        {"--whose", "5-", "t"},      {"--map", "--sector", "3", "t"},
        {"--dump", "--owners", "t"}, {"--map", "--whose", "3", "t"},
        {"--extents=", "t"},         {"--map", "--any-case", "t"},
        {"--map", "t", "u"},         {"--map", "--offset", "3", "t"},
        {"--owners", "t"},           {"--extents", "/a", "--max-count", "3", "t"},
    };
    for (const auto& arguments : cases) {
        // The pointers lead into the strings of arguments, which have to outlive the call.
        std::vector<const char*> argv{"vantor"};
        for (const std::string& a : arguments)
            argv.push_back(a.c_str());
        CommandLine line;
        testing::internal::CaptureStderr();
        int code = ReadCommandLine(static_cast<int>(argv.size()), argv.data(), line);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2) << arguments[0] << " " << arguments[1];
        EXPECT_NE(err.find("Usage:"), std::string::npos) << err;
    }
    // The good ones: read-only batch runs.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--map", "--hex", "t"},
                                               {"--whose", "0x10-20h", "t"},
                                               {"--extents", "#12", "t"},
                                               {"--find-hex", "00", "--owners", "t"}}) {
        std::vector<const char*> argv{"vantor"};
        for (const std::string& a : arguments)
            argv.push_back(a.c_str());
        CommandLine line;
        // -1 means that the line was accepted and the run can go on. The second case also mixes
        // both ways to write a hexadecimal number.
        EXPECT_EQ(ReadCommandLine(static_cast<int>(argv.size()), argv.data(), line), -1)
            << arguments[0];
        EXPECT_TRUE(line.ReadOnly);
    }
}
