// Printing: the printed block of a sector, the side text, the current
// sector and the whole target, and a printer that refuses lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "custom/settings_block.h"
#include "display/number_forms.h"
#include "loop_device.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"
#include "print/print_sectors.h"
#include "read_mode_script.h"
#include "small_tmpfs.h"

namespace {

using KeyList = std::vector<KeyCode>;

// Each test prints into a file of its own (or a channel it names), and the
// printer setting of the environment comes back afterwards.
class Printing : public ::testing::Test {
  protected:
    Program P;

    void SetUp() override {
        Start = std::filesystem::current_path();
        Dir = TempDir();
        ASSERT_EQ(chdir(Dir.c_str()), 0);
        Output = Dir + "/printed.txt";
        setenv("VANTOR_LPT1", Output.c_str(), 1);
    }
    void TearDown() override {
        DosClearInjectedFaults();
        Channel.Restore();
        DosPrinterInit();
        std::filesystem::current_path(Start);
    }
    ScriptResult RunOn(const std::string& bytes, std::vector<KeyList> batches) {
        WriteFileBytes("target.img", bytes);
        std::vector<Batch> script;
        for (KeyList& keys : batches)
            script.push_back({std::move(keys), nullptr});
        return RunScript(P, {"target.img"}, std::move(script));
    }
    // The printed text cut into its CR LF lines; what follows the last line
    // end stays in Rest.
    std::vector<std::string> PrintedLines() {
        std::string text = ReadFileBytes(Output);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        Rest = text.substr(start);
        return lines;
    }
    // A print job that writes its process id into job.pid before it does
    // what the command after it says.
    static void UseJob(const std::string& command) {
        setenv("VANTOR_LPT1", ("|echo $$ > job.pid; " + command).c_str(), 1);
    }
    // The job's process has ended and been waited for.
    static bool JobIsGone() {
        pid_t job = std::atoi(ReadFileBytes("job.pid").c_str());
        return job > 0 && kill(job, 0) != 0 && errno == ESRCH;
    }
    static bool ShowsProblem(const Screen& screen) {
        return ScreenText(screen, 7, 20, 8) == "Problem!";
    }
    SavedVariable Channel{"VANTOR_LPT1"};
    std::string Dir, Output, Rest;
    std::filesystem::path Start;
};

// The side texts of a block, line by line, for a sector number's digits.
std::vector<std::string> SideTexts(const std::string& lines13to22) {
    std::vector<std::string> side = {" -",  "  |", "  |", "  |", "  |", "  S",
                                     "  e", "  c", "  t", "  o", "  r", ""};
    size_t start = 0;
    for (int i = 0; i < 10; ++i) {
        size_t end = lines13to22.find('/', start);
        side.push_back(lines13to22.substr(start, end - start));
        start = end + 1;
    }
    return side;
}

// Text cut into its lines, each with its CR LF (a last one without).
std::vector<std::string> LinesWithEnds(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        end = end == std::string::npos ? text.size() : end + 2;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string Blank(int positions) {
    return std::string(static_cast<size_t>(positions) * 2, ' ');
}

std::string Bytes0ToFF() {
    std::string bytes;
    for (int i = 0; i < 512; ++i)
        bytes += static_cast<char>(i & 0xFF);
    return bytes;
}

} // namespace

TEST_F(Printing, CurrentSectorIsExactly22LinesOfHexCharactersAndSideText) {
    ScriptResult run = RunOn(Bytes0ToFF(), {{KeyCtrlP}, {'c'}, {}});
    // The question, centred, with the cursor after it.
    EXPECT_EQ(ScreenText(run.Screens[1], 9, 13, 54),
              "Print <C>urrent sector only or the whole <F>ile (C/F):");
    EXPECT_EQ(ScreenText(run.Screens[1], 8, 14, 15), "Print Sector(s)");
    std::vector<std::string> lines = PrintedLines();
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(Rest, ""); // no form feed, nothing after the block
    EXPECT_EQ(lines[0],
              "000102030405060708090A0B0C0D0E0F1011121314151617 ........................ -");
    // Bytes 18h-2Fh: controls are dots, space and the marks print.
    EXPECT_EQ(lines[1],
              "18191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F ........ !\"#$%&'()*+,-./  |");
    EXPECT_EQ(lines[2],
              "303132333435363738393A3B3C3D3E3F4041424344454647 0123456789:;<=>?@ABCDEFG  |");
    // 5Bh-60h are dots between the capitals and the small letters.
    EXPECT_EQ(lines[3],
              "48494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F HIJKLMNOPQRSTUVWXYZ.....  |");
    EXPECT_EQ(lines[4],
              "606162636465666768696A6B6C6D6E6F7071727374757677 .abcdefghijklmnopqrstuvw  |");
    // 7Bh-7Fh and everything from 80h on are dots.
    EXPECT_EQ(lines[5],
              "78797A7B7C7D7E7F808182838485868788898A8B8C8D8E8F xyz.....................  S");
    EXPECT_EQ(lines[11],
              "08090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F ........................");
    // A full sector ends 8 positions into line 22.
    EXPECT_EQ(lines[21],
              "F8F9FAFBFCFDFEFF" + Blank(16) + " ........" + std::string(16, ' ') + " -");
    std::vector<std::string> side = SideTexts("  0/  |/  |/  |/  |/  |/  |/  |/  |/ -");
    for (size_t i = 0; i < 22; ++i)
        EXPECT_EQ(lines[i].substr(73), side[i]) << "line " << i + 1;
}

TEST_F(Printing, EveryDigitOfTheSectorNumberStandsBesideTheBlock) {
    struct Case {
        int64_t Sector;
        bool Hex;
        const char* Lines13To22;
    } cases[] = {
        {7, false, "  7/  |/  |/  |/  |/  |/  |/  |/  |/ -"},
        {12345, false, "  1/  2/  3/  4/  5/  |/  |/  |/  |/ -"},
        {26, true, "  2/  6/  |/  |/  |/  |/  |/  |/  |/ -"}, // decimal whatever HexValues says
        {123456789, false, "  1/  2/  3/  4/  5/  6/  7/  8/  9/ -"},
        {123456789012, false, "  1/  2/  3/  4/  5/  6/  7/  8/  9/ -012"},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Output, "");
        FreshPlatform();
        DosPrinterInit();
        SetBuiltInSettings(P.Settings);
        P.Settings.HexValues = c.Hex;
        P.View.ShownSector = c.Sector;
        P.View.SectorLength = SectorSize;
        EXPECT_TRUE(PrintSector(P.View));
        std::vector<std::string> lines = PrintedLines();
        ASSERT_EQ(lines.size(), 22u);
        std::vector<std::string> side = SideTexts(c.Lines13To22);
        for (size_t i = 0; i < 22; ++i)
            EXPECT_EQ(lines[i].substr(73), side[i]) << c.Sector << " line " << i + 1;
    }
}

TEST_F(Printing, APartialLastSectorPrintsBlanksAfterItsBytes) {
    std::string bytes = PatternBytes(600, 1);
    RunOn(bytes, {{KeyEnd, KeyCtrlP, 'C'}, {}});
    std::vector<std::string> lines = PrintedLines();
    ASSERT_EQ(lines.size(), 22u);
    // Bytes 512-599: 88 of them, so line 4 holds 16 bytes and 8 blanks.
    std::string line4hex;
    for (size_t i = 512 + 72; i < 600; ++i)
        line4hex += HexText(static_cast<uint8_t>(bytes[i]), 1);
    EXPECT_EQ(lines[3].substr(0, 49), line4hex + Blank(8) + " ");
    EXPECT_EQ(lines[3].substr(65, 8), std::string(8, ' '));
    EXPECT_NE(lines[3].substr(49, 16).find_first_not_of(' '), std::string::npos);
    for (size_t i = 4; i < 22; ++i)
        EXPECT_EQ(lines[i].substr(0, 73), std::string(73, ' ')) << i + 1;
    EXPECT_EQ(lines[12].substr(73), "  1");
}

TEST_F(Printing, WholeTargetTwoSectorsToAPageThenTheSectorShownAgain) {
    ScriptResult run = RunOn(PatternBytes(3 * 512, 5), {{KeyPgDn, KeyCtrlP, 'F'}, {}});
    std::vector<std::string> lines = PrintedLines();
    // block 0, 3 blanks, block 1, 3 blanks, form feed, block 2, 3 blanks.
    ASSERT_EQ(lines.size(), 22u * 3 + 9 + 1);
    EXPECT_EQ(Rest, "\f");
    size_t at = 0;
    for (int sector = 0; sector < 3; ++sector) {
        EXPECT_EQ(lines[at].substr(73), " -") << sector;
        EXPECT_EQ(lines[at + 12].substr(73), "  " + std::to_string(sector));
        EXPECT_EQ(lines[at + 21].substr(73), " -") << sector;
        at += 22;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(lines[at++], " ") << sector;
        if (sector == 1) {
            EXPECT_EQ(lines[at++], "\f");
        }
    }
    EXPECT_EQ(P.View.CurrentSector, 1);
    EXPECT_EQ(ScreenText(run.Screens.back(), 2, 35, 5), "    1");
}

TEST_F(Printing, AKeyStopsTheWholeTargetAfterTheSectorInHand) {
    RunOn(PatternBytes(40 * 512), {{KeyCtrlP, 'f', 'x'}, {}});
    std::vector<std::string> lines = PrintedLines();
    EXPECT_EQ(lines.size(), 22u + 3);
    EXPECT_EQ(Rest, "\f");
    EXPECT_EQ(P.View.CurrentSector, 0);
}

TEST_F(Printing, EscSendsNothingAndOtherKeysAreIgnored) {
    ScriptResult run =
        RunOn(PatternBytes(512), {{KeyCtrlP, KeyF1, KeyDown, 'x', KeyEnter}, {KeyEsc}, {}});
    EXPECT_EQ(ScreenText(run.Screens[1], 8, 14, 15), "Print Sector(s)");
    EXPECT_EQ(ReadFileBytes(Output), "");
    EXPECT_NE(ScreenText(run.Screens[2], 8, 14, 15), "Print Sector(s)");
}

TEST_F(Printing, ARefusingPrinterShowsProblemAndTheProgramGoesOn) {
    setenv("VANTOR_LPT1", "/dev/full", 1);
    for (KeyCode kind : {KeyCode('C'), KeyCode('F')}) {
        WriteFileBytes("target.img", PatternBytes(4 * 512));
        int64_t sectorAtError = -1;
        ScriptResult run = RunScript(P, {"target.img"},
                                     {{{KeyCtrlP, kind}, nullptr},
                                      {{' '}, [&] { sectorAtError = P.View.CurrentSector; }},
                                      {{}, nullptr}});
        const Screen& problem = run.Screens[1];
        EXPECT_EQ(ScreenText(problem, 7, 20, 8), "Problem!") << kind;
        EXPECT_EQ(ScreenText(problem, 9, 19, 43), " ERROR  accessing printer.  Press any key: ")
            << kind;
        EXPECT_EQ(ScreenAttr(problem, 9, 19), AttrFilename(P.Palette));
        EXPECT_EQ(ScreenAttr(problem, 9, 26), AttrHeading(P.Palette));
        EXPECT_EQ(ScreenAttr(problem, 9, 47), AttrMain(P.Palette));
        // F stopped at the sector that failed.
        EXPECT_EQ(sectorAtError, 0) << kind;
        EXPECT_NE(ScreenText(run.Screens[2], 7, 20, 8), "Problem!");
        EXPECT_EQ(P.View.CurrentSector, 0);
    }
}

TEST_F(Printing, ACommandChannelGetsEachPrintAsOneJob) {
    setenv("VANTOR_LPT1", ("|cat > " + Dir + "/job.txt").c_str(), 1);
    RunOn(PatternBytes(2 * 512), {{KeyCtrlP, 'F'}, {}});
    // The job ended with the command: its output is complete.
    std::string job = ReadFileBytes(Dir + "/job.txt");
    // Two blocks (lines 1, 12 and 22 have shorter side texts), their blank
    // lines, the form-feed line after sector 1 and the closing form feed.
    EXPECT_EQ(job.size(), 2u * (22 * 78 - 5) + 2 * 3 * 3 + 3 + 1);
    EXPECT_EQ(job.back(), '\f');
}

TEST_F(Printing, AKeyGivesUpAJobThatDoesNotEndAndEndsIt) {
    UseJob("exec sleep 300");
    // x arrives while the program waits for the job after its last line.
    ScriptResult run = RunOn(PatternBytes(512), {{KeyCtrlP, 'c', 'x'}, {' '}, {}});
    EXPECT_TRUE(ShowsProblem(run.Screens[1]));
    EXPECT_TRUE(JobIsGone());
    // x was taken by the error window, the space closed it.
    EXPECT_FALSE(ShowsProblem(run.Screens[2]));
    EXPECT_EQ(OpenWindowCount(P.Windows), 0);
    EXPECT_TRUE(run.Result.KeysRanOut);
}

TEST_F(Printing, AKeyGivesUpAFifoThatTakesNothing) {
    // A reader that never reads, with the FIFO already full.
    std::string fifo = Dir + "/lpt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::string fill(4096, 'f');
    while (write(writer, fill.data(), fill.size()) > 0) {
    }
    setenv("VANTOR_LPT1", fifo.c_str(), 1);
    ScriptResult run = RunOn(PatternBytes(512), {{KeyCtrlP, 'c', 'x'}, {' '}, {}});
    EXPECT_TRUE(ShowsProblem(run.Screens[1]));
    EXPECT_FALSE(ShowsProblem(run.Screens[2]));
    close(writer);
    close(reader);
}

TEST_F(Printing, AFailedPrintJobShowsProblemForEitherPrint) {
    for (const char* channel : {"|exit 3", "|vantor-no-such-command", "|true"}) {
        for (KeyCode kind : {KeyCode('C'), KeyCode('F')}) {
            setenv("VANTOR_LPT1", channel, 1);
            ScriptResult run = RunOn(PatternBytes(3 * 512), {{KeyCtrlP, kind}, {' '}, {}});
            EXPECT_TRUE(ShowsProblem(run.Screens[1])) << channel << " " << char(kind);
            EXPECT_FALSE(ShowsProblem(run.Screens[2])) << channel << " " << char(kind);
        }
    }
}

namespace {
void RaiseTermination(int) {
    RaiseTerminationForTest();
}
} // namespace

TEST_F(Printing, ATerminationSignalWhileAJobRunsEndsTheProgramAndTheJob) {
    // The job itself sends SIGTERM to the program, then would go on for
    // minutes and leave a mark once it finished.
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = RaiseTermination;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &action, &previous), 0);
    UseJob("kill -TERM $PPID; sleep 300; echo > finished");
    ScriptResult run = RunOn(PatternBytes(512), {{KeyCtrlP, 'c'}, {}});
    sigaction(SIGTERM, &previous, nullptr);
    EXPECT_TRUE(run.Result.Ended);
    EXPECT_EQ(run.Result.ExitCode, 128 + SIGTERM);
    EXPECT_TRUE(JobIsGone());
    EXPECT_FALSE(std::filesystem::exists("finished"));
}

TEST_F(Printing, AChannelThatSharesTheTargetsStorageIsAPrinterFailure) {
    const std::string bytes = PatternBytes(3 * 512);
    WriteFileBytes("target.img", bytes);
    ASSERT_EQ(link("target.img", "hard.img"), 0);
    ASSERT_EQ(symlink("target.img", "soft.img"), 0);
    SavedVariable configuration{"MTOOLSRC"};
    WriteFileBytes("mtools.conf", "drive q: file=\"" + Dir + "/target.img\"\n");
    setenv("MTOOLSRC", (Dir + "/mtools.conf").c_str(), 1);
    struct Case {
        std::string Target, Channel;
    } cases[] = {{"target.img", Dir + "/target.img"},
                 {"target.img", "hard.img"},
                 {"target.img", "soft.img"},
                 {"q:", "target.img"}};
    for (const Case& c : cases) {
        for (KeyCode kind : {KeyCode('C'), KeyCode('F')}) {
            setenv("VANTOR_LPT1", c.Channel.c_str(), 1);
            ScriptResult run = RunScript(
                P, {c.Target}, {{{KeyCtrlP, kind}, nullptr}, {{' '}, nullptr}, {{}, nullptr}});
            EXPECT_EQ(ScreenText(run.Screens[1], 7, 20, 8), "Problem!") << c.Channel << kind;
            EXPECT_EQ(ReadFileBytes("target.img"), bytes) << c.Channel << kind;
        }
    }
    configuration.Restore();
}

TEST_F(Printing, ALoopDeviceAndItsImageAreOneTargetForThePrinter) {
    const std::string bytes = PatternBytes(3 * 512);
    WriteFileBytes("target.img", bytes);
    LoopDevice loop;
    if (!loop.Attach(Dir + "/target.img")) GTEST_SKIP() << loop.Why;
    struct Case {
        std::string Target, Channel;
    } cases[] = {{loop.Path, Dir + "/target.img"}, {"target.img", loop.Path}};
    for (const Case& c : cases) {
        setenv("VANTOR_LPT1", c.Channel.c_str(), 1);
        ScriptResult run =
            RunScript(P, {c.Target}, {{{KeyCtrlP, 'C'}, nullptr}, {{' '}, nullptr}, {{}, nullptr}});
        EXPECT_EQ(ScreenText(run.Screens[1], 7, 20, 8), "Problem!") << c.Target;
        EXPECT_EQ(ReadFileBytes("target.img"), bytes) << c.Target;
    }
}

TEST_F(Printing, ARefusedLineIsLostAndTheLinesAfterItAreStillSent) {
    // The whole target's three sectors are 25, 26 (with the form-feed line)
    // and 25 lines; the current sector alone is 22.
    const std::string bytes = PatternBytes(3 * 512, 3);
    std::string whole[2];
    for (int kind = 0; kind < 2; ++kind) {
        WriteFileBytes(Output, "");
        RunOn(bytes, {{KeyCtrlP, KeyCode(kind == 0 ? 'C' : 'F')}, {}});
        whole[kind] = ReadFileBytes(Output);
    }
    const int sectorEnds[] = {25, 51, 76};
    struct Case {
        char Kind;
        int Line; // from 1
        int Into; // the refused byte's place in the line; from its end when negative
    } cases[] = {
        {'C', 1, 0},  {'C', 10, 30}, {'C', 22, -1}, // the last line's LF
        {'F', 3, 40}, {'F', 7, -2},                 // its CR: the text was taken
        {'F', 9, -1}, {'F', 22, 0},  {'F', 24, 0},  // a blank line
        {'F', 51, 1},                               // sector 1's form-feed line
        {'F', 60, 0},                               // only the closing form feed is lost
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = LinesWithEnds(whole[c.Kind == 'F']);
        const std::string& refused = lines[static_cast<size_t>(c.Line - 1)];
        size_t into = c.Into >= 0 ? static_cast<size_t>(c.Into) : refused.size() - (size_t)-c.Into;
        // What sending each line by itself leaves: every line but the rest
        // of the refused one, up to the end of its sector.
        std::string expected;
        size_t offset = 0;
        for (int line = 1; line <= static_cast<int>(lines.size()); ++line) {
            if (c.Kind == 'F' &&
                line > *std::lower_bound(std::begin(sectorEnds), std::end(sectorEnds), c.Line))
                break;
            if (line == c.Line) offset = expected.size() + into;
            expected += line == c.Line ? refused.substr(0, into) : lines[line - 1];
        }
        WriteFileBytes(Output, "");
        DosInjectPrinterFault(Output, offset);
        ScriptResult run = RunOn(bytes, {{KeyCtrlP, KeyCode(c.Kind)}, {' '}, {}});
        EXPECT_TRUE(ShowsProblem(run.Screens[1])) << c.Kind << " line " << c.Line;
        EXPECT_EQ(ReadFileBytes(Output), expected) << c.Kind << " line " << c.Line;
        DosClearInjectedFaults();
    }
}

TEST_F(Printing, APrinterThatStopsTakingPartWayKeepsWhatItTook) {
    // Enough sectors to fill a pipe after its command has ended.
    const std::string bytes = PatternBytes(128 * 512, 4);
    RunOn(bytes, {{KeyCtrlP, 'F'}, {}});
    const std::string whole = ReadFileBytes(Output);
    auto check = [&](const std::string& channel, const std::string& printed, size_t taken) {
        setenv("VANTOR_LPT1", channel.c_str(), 1);
        ScriptResult run = RunOn(bytes, {{KeyCtrlP, 'F'}, {' '}, {}});
        EXPECT_TRUE(ShowsProblem(run.Screens[1])) << channel;
        EXPECT_EQ(ReadFileBytes(printed), whole.substr(0, taken)) << channel;
    };
    // A command that takes 3,000 bytes (into the block of sector 1) and ends.
    check("|head -c 3000 > " + Dir + "/job.txt", Dir + "/job.txt", 3000);
    // A file system that fills two pages into the block of sector 4.
    SmallTmpfs small;
    if (!small.Mount(Dir + "/small", "8k")) GTEST_SKIP() << small.Why;
    check(small.Path + "/printed.txt", small.Path + "/printed.txt", 8192);
}
