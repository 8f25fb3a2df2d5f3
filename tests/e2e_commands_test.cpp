// Each command family of the real program, driven in tmux by the keys a
// user presses: what the screen shows, and the bytes of every file that a
// command writes (compared with cmp and xxd, as a user would check them).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "process.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

std::string SectorLine(long sector, long last) {
    auto field = [](long n) {
        std::string text = std::to_string(n);
        return std::string(text.size() < 6 ? 6 - text.size() : 0, ' ') + text;
    };
    return "Sector:" + field(sector) + " of" + field(last);
}

// "cmp" of two files: empty when they are the same, else its report.
std::string Differences(const std::string& expected, const std::string& actual) {
    return CommandOutput("cmp " + ShellQuoted(expected) + " " + ShellQuoted(actual) +
                         " 2>&1 || true");
}

// The bytes at an offset of a file, as xxd prints them (plain hex).
std::string HexAt(const std::string& path, long long offset, int length) {
    std::string hex = CommandOutput("xxd -p -s " + std::to_string(offset) + " -l " +
                                    std::to_string(length) + " " + ShellQuoted(path));
    while (!hex.empty() && hex.back() == '\n')
        hex.pop_back();
    return hex;
}

class CommandsInTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
        // A directory of the test's files alone (the session keeps its own
        // beside it), as the browser lists it.
        Dir = Session.Directory() + "/work";
        fs::create_directory(Dir);
    }

    // Starts the program in Dir and waits for the read-mode screen (or,
    // without arguments, for the target prompt).
    void Start(const std::vector<std::string>& arguments, const std::string& waitFor,
               std::vector<std::string> environment = {}) {
        std::vector<std::string> argv{VANTOR_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        TmuxOptions options;
        options.Directory = Dir;
        options.Environment = std::move(environment);
        ASSERT_TRUE(Session.Start(argv, options));
        ASSERT_TRUE(Session.WaitFor(waitFor)) << Session.Screen();
    }

    // Sends the keys (tmux names) and waits for the text.
    void KeysFor(const std::vector<std::string>& keys, const std::string& text) {
        Session.Keys(keys);
        ASSERT_TRUE(Session.WaitFor(text)) << "no \"" << text << "\" after the keys:\n"
                                           << Session.Screen();
    }
    // Clears a line-editor field (Ctrl-E), types the text and takes it.
    void Enter(const std::string& text) {
        Session.Key("C-e");
        Session.Type(text);
        Session.Key("Enter");
    }

    void Quit() {
        KeysFor({"Escape"}, "Quit Vantor?");
        Session.Type("y");
        EXPECT_EQ(Session.WaitForExit(), 0) << Session.Screen();
        EXPECT_EQ(Session.PaneFormat("#{alternate_on}"), "0") << "the screen was not given back";
    }

    // F3, the keys typed in edit mode, F4 and Y: the sector written.
    void EditAndWrite(const std::vector<std::string>& keys) {
        KeysFor({"F3"}, "Mode: Edit");
        for (const std::string& key : keys) {
            if (key == "Tab")
                Session.Key("Tab");
            else
                Session.Type(key);
        }
        KeysFor({"F4"}, "WRITE the Sector");
        Session.Type("y");
        ASSERT_TRUE(Session.WaitFor("Mode: Read")) << Session.Screen();
        ASSERT_TRUE(Session.WaitForGone("WRITE the Sector")) << Session.Screen();
    }

    TmuxSession Session;
    std::string Dir;
};

TEST_F(CommandsInTerminal, EditAndWriteChangeOnlyTheTypedBytes) {
    const std::string original = PatternBytes(6000, 3);
    WriteFileBytes(Dir + "/data.bin", original);
    Start({"data.bin"}, SectorLine(0, 11));

    // Moving: PgDn twice, End, Home, then to sector 2 again.
    KeysFor({"NPage"}, SectorLine(1, 11));
    KeysFor({"NPage"}, SectorLine(2, 11));
    KeysFor({"End"}, "(EOF)");
    KeysFor({"Home"}, "(TOF)");
    KeysFor({"Down", "Down"}, SectorLine(2, 11));

    // Changes left with Esc are not written.
    KeysFor({"F3"}, "Mode: Edit");
    Session.Type("FFFF");
    KeysFor({"Escape"}, "Mode: Read");
    EXPECT_EQ(ReadFileBytes(Dir + "/data.bin"), original);

    // Two bytes in hex, then three characters after Tab, written with F4.
    EditAndWrite({"4142", "Tab", "xyz"});
    EXPECT_TRUE(Session.WaitFor(" 0·41427879", 2000)) << Session.Screen();
    std::string expected = original;
    expected.replace(1024, 5, "ABxyz");
    WriteFileBytes(Dir + "/expected.bin", expected);
    EXPECT_EQ(Differences(Dir + "/expected.bin", Dir + "/data.bin"), "");
    EXPECT_EQ(HexAt(Dir + "/data.bin", 1024, 5), "414278797a");
    Quit();
}

// F3 A B F4 y in one burst, as a paste or a fast typist sends them: the y
// came before the question was on the screen, so it answers nothing. The
// question stays up until a key typed after it.
TEST_F(CommandsInTerminal, ATypedAheadYesDoesNotAnswerTheWriteQuestion) {
    const std::string original = PatternBytes(2 * 512, 4);
    WriteFileBytes(Dir + "/data.bin", original);
    Start({"data.bin"}, SectorLine(0, 1));
    Session.Keys({"F3", "A", "B", "F4", "y"});
    ASSERT_TRUE(Session.WaitFor("WRITE the Sector")) << Session.Screen();
    ASSERT_TRUE(Session.WaitForQuiet()) << Session.Screen();
    EXPECT_TRUE(Session.Shows("make these changes to sector")) << Session.Screen();
    EXPECT_TRUE(ReadFileBytes(Dir + "/data.bin") == original);

    Session.Type("y");
    ASSERT_TRUE(Session.WaitFor("Mode: Read")) << Session.Screen();
    std::string expected = original;
    expected[0] = '\xAB';
    EXPECT_TRUE(Session.WaitUntil([&] { return ReadFileBytes(Dir + "/data.bin") == expected; }));
    Quit();
}

// Ctrl-U from the terminal: the undo question over the read-mode screen,
// and Y puts the sector's bytes back.
TEST_F(CommandsInTerminal, CtrlUUndoesTheWrite) {
    const std::string original = PatternBytes(3 * 512, 6);
    WriteFileBytes(Dir + "/data.bin", original);
    Start({"data.bin"}, SectorLine(0, 2), {"XDG_STATE_HOME=" + Session.Directory() + "/state"});
    KeysFor({"NPage"}, SectorLine(1, 2));
    EditAndWrite({"4142"});
    ASSERT_TRUE(Session.WaitUntil([&] { return ReadFileBytes(Dir + "/data.bin") != original; }));
    KeysFor({"Home"}, SectorLine(0, 2));
    KeysFor({"C-u"}, "UNDO the write to");
    EXPECT_TRUE(Session.Shows("sector 1 of")) << Session.Screen();
    Session.Type("y");
    ASSERT_TRUE(Session.WaitFor(SectorLine(1, 2))) << Session.Screen();
    EXPECT_TRUE(Session.WaitUntil([&] { return ReadFileBytes(Dir + "/data.bin") == original; }));
    Quit();
}

TEST_F(CommandsInTerminal, SeekBySectorAndByOffset) {
    WriteFileBytes(Dir + "/data.bin", PatternBytes(20 * 512));
    Start({"data.bin"}, SectorLine(0, 19));
    KeysFor({"F4"}, "Sector number to seek:");
    Enter("13");
    ASSERT_TRUE(Session.WaitFor(SectorLine(13, 19))) << Session.Screen();
    // Offset 4000 lies in sector 7 (3584-4095).
    KeysFor({"S-F4"}, "Byte offset to seek:");
    Enter("4000");
    ASSERT_TRUE(Session.WaitFor(SectorLine(7, 19))) << Session.Screen();
    EXPECT_FALSE(Session.Shows("SEEK")) << Session.Screen();
    Quit();
}

TEST_F(CommandsInTerminal, SearchForHexAndTextAndRepeat) {
    std::string bytes = PatternBytes(12 * 512, 5);
    for (char& c : bytes) {
        if (c == 'N') c = 'n';
    }
    bytes.replace(3 * 512 + 100, 6, "NEEDLE");
    bytes.replace(9 * 512 + 7, 6, "NEEDLE");
    WriteFileBytes(Dir + "/data.bin", bytes);
    Start({"data.bin"}, SectorLine(0, 11));

    KeysFor({"F6"}, "Find Hex Sequence");
    Session.Type("4E 45 45 44 4C 45");
    KeysFor({"Enter"}, "Start at sector:");
    Enter("");
    ASSERT_TRUE(Session.WaitFor(SectorLine(3, 11))) << Session.Screen();

    KeysFor({"Home"}, SectorLine(0, 11));
    KeysFor({"F8"}, "Find Text String");
    Session.Type("NEEDLE");
    KeysFor({"Enter"}, "Start at sector:");
    Enter("");
    ASSERT_TRUE(Session.WaitFor(SectorLine(3, 11))) << Session.Screen();
    // Shift-F8 from the next sector finds the second one.
    KeysFor({"NPage"}, SectorLine(4, 11));
    KeysFor({"S-F8"}, SectorLine(9, 11));

    KeysFor({"F8"}, "Find Text String");
    Enter("ABSENT");
    KeysFor({}, "Start at sector:");
    Enter("");
    ASSERT_TRUE(Session.WaitFor("Text NOT found.")) << Session.Screen();
    Session.Key("Space");
    ASSERT_TRUE(Session.WaitForGone("Text NOT found.")) << Session.Screen();
    EXPECT_TRUE(Session.Shows(SectorLine(9, 11))) << Session.Screen();
    Quit();
}

TEST_F(CommandsInTerminal, RecoveryFileHoldsTheSavedSectors) {
    const std::string bytes = PatternBytes(10 * 512, 9);
    WriteFileBytes(Dir + "/data.bin", bytes);
    Start({"data.bin"}, SectorLine(0, 9));

    KeysFor({"F1"}, "Open a Recovery File");
    Enter("saved.rec");
    ASSERT_TRUE(Session.WaitForGone("Open a Recovery File")) << Session.Screen();
    KeysFor({"Down"}, SectorLine(1, 9));
    KeysFor({"F2"}, "Sector #0 written to saved.rec");
    Session.Key("Space"); // need not wait for the message to time out
    ASSERT_TRUE(Session.WaitForGone("Sector #0 written")) << Session.Screen();

    KeysFor({"S-F2"}, "Save a Range");
    Enter("4");
    Enter("6");
    ASSERT_TRUE(Session.WaitForGone("Save a Range")) << Session.Screen();
    ASSERT_TRUE(Session.WaitForGone("Writing...")) << Session.Screen();
    KeysFor({"F1"}, "Do you want to close saved.rec?");
    Session.Type("y");
    ASSERT_TRUE(Session.WaitForGone("Do you want to close")) << Session.Screen();

    // Sector 1, then sectors 4-6, each a whole record.
    WriteFileBytes(Dir + "/expected.rec", bytes.substr(512, 512) + bytes.substr(4 * 512, 3 * 512));
    EXPECT_EQ(Differences(Dir + "/expected.rec", Dir + "/saved.rec"), "");

    // F1 on an existing file offers to append or overwrite; A appends.
    KeysFor({"F1"}, "Open a Recovery File");
    Enter("saved.rec");
    ASSERT_TRUE(Session.WaitFor("File found:")) << Session.Screen();
    Session.Type("a");
    ASSERT_TRUE(Session.WaitForGone("File found:")) << Session.Screen();
    KeysFor({"F2"}, "Sector #4 written to saved.rec");
    Session.Key("Space");
    ASSERT_TRUE(Session.WaitForGone("Sector #4 written")) << Session.Screen();
    Quit();
    WriteFileBytes(Dir + "/expected.rec", bytes.substr(512, 512) + bytes.substr(4 * 512, 3 * 512) +
                                              bytes.substr(6 * 512, 512));
    EXPECT_EQ(Differences(Dir + "/expected.rec", Dir + "/saved.rec"), "");
}

TEST_F(CommandsInTerminal, PrintToTheFileChannel) {
    std::string bytes = PatternBytes(3 * 512, 2);
    bytes.replace(512, 11, "Hello Print");
    WriteFileBytes(Dir + "/data.bin", bytes);
    Start({"data.bin"}, SectorLine(0, 2), {"VANTOR_LPT1=" + Dir + "/lpt1.txt"});
    KeysFor({"Down"}, SectorLine(1, 2));
    KeysFor({"C-p"}, "Print Sector(s)");
    Session.Type("c");
    ASSERT_TRUE(Session.WaitForGone("Print Sector(s)")) << Session.Screen();
    ASSERT_TRUE(Session.WaitForGone("Printing sector")) << Session.Screen();
    Quit();

    const std::string printed = ReadFileBytes(Dir + "/lpt1.txt");
    // The sector's first bytes in hex and as characters, on its first line.
    size_t firstLineEnd = printed.find("\r\n");
    ASSERT_NE(firstLineEnd, std::string::npos) << printed;
    std::string firstLine = printed.substr(0, firstLineEnd);
    EXPECT_EQ(firstLine.rfind("48656C6C6F205072696E74", 0), 0u) << firstLine;
    EXPECT_NE(firstLine.find("Hello Print"), std::string::npos) << firstLine;
    // The sector number beside the block, and every line ended by CR LF.
    EXPECT_NE(printed.find("  1"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("\n"), firstLineEnd + 1);
    size_t lines = 0;
    for (size_t at = printed.find("\r\n"); at != std::string::npos;
         at = printed.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(std::count(printed.begin(), printed.end(), '\n')));
    EXPECT_GE(lines, 22u);
}

TEST_F(CommandsInTerminal, BrowseFromAnEmptyPromptAndOpenTheChosenFile) {
    fs::create_directory(Dir + "/sub");
    WriteFileBytes(Dir + "/alpha.bin", PatternBytes(3000));
    WriteFileBytes(Dir + "/sub/inner.dat", "inner file contents");
    Start({}, "Enter file/disk");
    // Enter on the empty prompt lists the directory: "..", alpha.bin, sub.
    KeysFor({"Enter"}, "alpha   .bin");
    EXPECT_TRUE(Session.Shows("sub          DIR")) << Session.Screen();
    KeysFor({"Down", "Down", "Enter"}, "inner   .dat");
    KeysFor({"Down", "Enter"}, "inner.dat");
    ASSERT_TRUE(Session.WaitFor(SectorLine(0, 0))) << Session.Screen();
    EXPECT_TRUE(Session.Shows("inner file contents")) << Session.Screen();
    Quit();
}

TEST_F(CommandsInTerminal, ImageBeyond32MiBIsEditedAtItsHighSectors) {
    // A sparse 48 MiB image: 98,304 sectors, more than 16-bit numbers hold.
    const std::string image = Dir + "/big.img";
    WriteFileBytes(image, "");
    fs::resize_file(image, 48ull << 20);
    Start({"big.img"}, SectorLine(0, 98303));
    KeysFor({"End"}, SectorLine(98303, 98303));
    KeysFor({"F4"}, "Sector number to seek:");
    Enter("70000");
    ASSERT_TRUE(Session.WaitFor(SectorLine(70000, 98303))) << Session.Screen();
    EditAndWrite({"DEADBEEF"});
    Quit();

    EXPECT_EQ(HexAt(image, 70000LL * 512 - 2, 8), "0000deadbeef0000");
    const std::string expected = Dir + "/expected.img";
    WriteFileBytes(expected, "");
    fs::resize_file(expected, 48ull << 20);
    CommandOutput("printf '\\336\\255\\276\\357' | dd of=" + ShellQuoted(expected) +
                  " bs=512 seek=70000 conv=notrunc 2>/dev/null");
    EXPECT_EQ(Differences(expected, image), "");
}

TEST_F(CommandsInTerminal, DriveLetterOfTheMtoolsConfigurationIsWritten) {
    const std::string image = Dir + "/floppy.img";
    std::string made = CommandOutput("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C " +
                                     ShellQuoted(image) + " 1440 >/dev/null 2>&1 && echo made");
    if (made.find("made") == std::string::npos) GTEST_SKIP() << "mkfs.fat is not installed";
    CommandOutput("cp " + ShellQuoted(image) + " " + ShellQuoted(Dir + "/expected.img"));
    WriteFileBytes(Dir + "/mtoolsrc", "drive a: file=\"" + image + "\"\n");
    Start({"a:"}, SectorLine(0, 2879), {"MTOOLSRC=" + Dir + "/mtoolsrc"});
    EXPECT_TRUE(Session.Shows("A: ")) << Session.Screen();
    KeysFor({"F4"}, "Sector number to seek:");
    Enter("100");
    ASSERT_TRUE(Session.WaitFor(SectorLine(100, 2879))) << Session.Screen();
    EditAndWrite({"Tab", "Drive"});
    Quit();

    CommandOutput("printf Drive | dd of=" + ShellQuoted(Dir + "/expected.img") +
                  " bs=512 seek=100 conv=notrunc 2>/dev/null");
    EXPECT_EQ(Differences(Dir + "/expected.img", image), "");
    EXPECT_EQ(HexAt(image, 100 * 512, 5), "4472697665");
}

// /I on a copy of the program: "Confirm Writes / Exit?" set to No and
// saved (S). The copy differs in that one byte, and started again it
// writes and quits without asking.
TEST_F(CommandsInTerminal, CustomisedCopyNoLongerAsks) {
    const std::string copy = Dir + "/vantor";
    fs::copy_file(VANTOR_BINARY, copy);
    const std::string before = ReadFileBytes(copy);
    CommandOutput("cp " + ShellQuoted(copy) + " " + ShellQuoted(Dir + "/original"));
    ASSERT_TRUE(Session.Start({copy, "/I"}, TmuxOptions{"xterm-256color", 80, 25, {}, Dir}));
    ASSERT_TRUE(Session.WaitFor("Confirm Writes / Exit?      Yes")) << Session.Screen();
    Session.Type("n");
    ASSERT_TRUE(Session.WaitFor("Confirm Writes / Exit?      No")) << Session.Screen();
    KeysFor({"Escape"}, "Choose One:");
    Session.Type("s");
    ASSERT_EQ(Session.WaitForExit(), 0) << Session.Screen();

    // One byte changed, in place; the copy still runs.
    std::string differences = CommandOutput("cmp -l " + ShellQuoted(Dir + "/original") + " " +
                                            ShellQuoted(copy) + " | wc -l");
    EXPECT_EQ(differences, "1\n");
    EXPECT_EQ(fs::file_size(copy), before.size());
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(VANTOR_BINARY).permissions());

    const std::string data = PatternBytes(2 * 512, 6);
    WriteFileBytes(Dir + "/data.bin", data);
    TmuxSession again;
    ASSERT_TRUE(again.Start({copy, "data.bin"}, TmuxOptions{"xterm-256color", 80, 25, {}, Dir}));
    ASSERT_TRUE(again.WaitFor(SectorLine(0, 1))) << again.Screen();
    again.Key("F3");
    ASSERT_TRUE(again.WaitFor("Mode: Edit")) << again.Screen();
    again.Type("00FF");
    again.Key("F4");
    ASSERT_TRUE(again.WaitFor("Mode: Read")) << again.Screen();
    EXPECT_FALSE(again.Shows("WRITE the Sector")) << again.Screen();
    std::string expected = data;
    expected.replace(0, 2, std::string("\x00\xFF", 2));
    WriteFileBytes(Dir + "/expected.bin", expected);
    EXPECT_TRUE(again.WaitUntil([&] { return ReadFileBytes(Dir + "/data.bin") == expected; }));
    EXPECT_EQ(Differences(Dir + "/expected.bin", Dir + "/data.bin"), "");
    // Esc ends the program at once.
    again.Key("Escape");
    EXPECT_EQ(again.WaitForExit(), 0) << again.Screen();
}

} // namespace
