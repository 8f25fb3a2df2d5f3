// The command line: GNU options taken out, the program's parameters kept;
// the version and the program's own path; the program's end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "process.h"
#include "read_mode_script.h"
#include "shell/command_line.h"
#include "shell/start_up.h"
#include "tmux_session.h"

namespace {

struct CommandLineResult {
    int Code;
    std::vector<std::string> Parameters;
    bool ReadOnly;
    std::string Out, Err;
    CommandLine Line;
};

CommandLineResult Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "vantor");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CommandLineResult r;
    r.Code = ReadCommandLine(static_cast<int>(args.size()), args.data(), r.Line);
    r.Out = testing::internal::GetCapturedStdout();
    r.Err = testing::internal::GetCapturedStderr();
    r.Parameters = r.Line.Parameters;
    r.ReadOnly = r.Line.ReadOnly;
    return r;
}

using Params = std::vector<std::string>;

TEST(CommandLine, OptionsAreTakenOutOfTheParameters) {
    struct Case {
        std::vector<const char*> Args;
        Params Parameters;
        bool ReadOnly;
    };
    std::vector<Case> cases = {
        {{}, {}, false},
        {{"disk.img", "/B"}, {"disk.img", "/B"}, false},
        {{"/I"}, {"/I"}, false},
        {{"--read-only", "A:"}, {"A:"}, true},
        {{"a:", "--read-only", "/b"}, {"a:", "/b"}, true},
        // After a lone "--" everything is a parameter.
        {{"--", "--read-only", "--"}, {"--read-only", "--"}, false},
        {{"-x", "-"}, {"-x", "-"}, false},
        // A file named -h is reached after "--" or as ./-h.
        {{"--", "-h", "-V"}, {"-h", "-V"}, false},
        {{"./-h"}, {"./-h"}, false},
    };
    for (const Case& c : cases) {
        CommandLineResult r = Parse(c.Args);
        EXPECT_EQ(r.Code, -1);
        EXPECT_EQ(r.Parameters, c.Parameters);
        EXPECT_EQ(r.ReadOnly, c.ReadOnly);
        EXPECT_EQ(r.Out + r.Err, "");
    }
}

TEST(CommandLine, EachCallStartsAfresh) {
    // This result is dropped on purpose: the call only fills the state that the next one must
    // clear, both the parameters and the flag.
    Parse({"--read-only", "one", "two"});
    CommandLineResult r = Parse({"three"});
    EXPECT_EQ(r.Parameters, Params{"three"});
    EXPECT_FALSE(r.ReadOnly);
}

const std::string InteractiveUsage =
    "Usage: vantor [--read-only] [--no-journal] [--no-mouse] [--raw] [TARGET] [/B]\n";
const std::string TryHelp = "Try 'vantor --help' for more information.\n";

TEST(CommandLine, HelpAndVersionEndWithZero) {
    CommandLineResult help = Parse({"file", "--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_EQ(help.Err, "");
    EXPECT_EQ(help.Out.rfind(InteractiveUsage, 0), 0u);
    // It fits an 80-column terminal.
    std::istringstream lines(help.Out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
    for (const char* part : {"--read-only", "mtools", "F1", "Shift-F8", "Ctrl-Z", "Alt+digit",
                             "Ctrl-C", "man vantor", "--find=-x"})
        EXPECT_NE(help.Out.find(part), std::string::npos) << part;
    // The forms of the command line, before the first empty line, name
    // every option that the help describes.
    const std::string forms = help.Out.substr(0, help.Out.find("\n\n"));
    for (size_t at = help.Out.find(" -"); at != std::string::npos;
         at = help.Out.find(" -", at + 1)) {
        size_t end = at + 1;
        while (end < help.Out.size() &&
               (std::isalpha(static_cast<unsigned char>(help.Out[end])) || help.Out[end] == '-'))
            ++end;
        std::string option = help.Out.substr(at + 1, end - at - 1);
        if (option.size() < 2) continue;
        EXPECT_NE(forms.find(option), std::string::npos) << option << " is not in the forms";
    }

    EXPECT_NE(help.Out.find("-h, --help"), std::string::npos);
    EXPECT_NE(help.Out.find("-V, --version"), std::string::npos);
    EXPECT_EQ(Parse({"-h", "file"}).Out, help.Out);

    for (const char* option : {"--version", "-V"}) {
        CommandLineResult version = Parse({option});
        EXPECT_EQ(version.Code, 0) << option;
        EXPECT_EQ(version.Out, std::string("vantor ") + VANTOR_VERSION + "\n") << option;
    }
}

TEST(CommandLine, UnknownOptionIsAnError) {
    for (const char* bad :
         {"--bogus", "--help=x", "--read-only=yes", "---", "--no-journal=1", "--journals"}) {
        CommandLineResult r = Parse({"file", bad});
        EXPECT_EQ(r.Code, 2) << bad;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, std::string("vantor: unrecognized option '") + bad + "'\n" +
                             InteractiveUsage + TryHelp);
    }
}

// --no-journal marks the run; --journal takes its target as the next
// argument or after "=", and stands alone.
TEST(CommandLine, JournalOptions) {
    struct Case {
        std::vector<const char*> Args;
        int Code;
        bool NoJournal;
        const char* Listed; // the target to list, nullptr for none
        Params Parameters;
        const char* Error; // after "vantor: ", up to the usage line
    };
    std::vector<Case> cases = {
        {{"--no-journal", "disk.img"}, -1, true, nullptr, {"disk.img"}, ""},
        {{"--journal", "disk.img"}, -1, false, "disk.img", {}, ""},
        {{"--journal=a:"}, -1, false, "a:", {}, ""},
        {{"--journal=--read-only"}, -1, false, "--read-only", {}, ""},
        // Another option is never taken for the target.
        {{"--journal", "--read-only"},
         2,
         false,
         nullptr,
         {},
         "option '--journal' needs a target; '--read-only' is taken for an option "
         "(--journal=--read-only gives a value that starts with '-')"},
        {{"--journal", "-"},
         2,
         false,
         nullptr,
         {},
         "option '--journal' needs a target; '-' is taken for an option (--journal=- gives a "
         "value that starts with '-')"},
        {{"--journal"}, 2, false, nullptr, {}, "option '--journal' needs a target"},
        {{"--journal="}, 2, false, nullptr, {}, "option '--journal' needs a target"},
        {{"--journal", "a.img", "b.img"},
         2,
         false,
         nullptr,
         {},
         "--journal lists one target; 'b.img' is one too many"},
    };
    for (const Case& c : cases) {
        CommandLineResult r = Parse(c.Args);
        const std::string& listed = r.Line.JournalTarget;
        bool listing = r.Line.ListJournal;
        EXPECT_EQ(r.Code, c.Code) << c.Args[0];
        if (c.Code != -1) {
            EXPECT_EQ(r.Err, std::string("vantor: ") + c.Error +
                                 "\nUsage: vantor --journal TARGET\n" + TryHelp);
            continue;
        }
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(r.Line.NoJournal, c.NoJournal);
        EXPECT_EQ(listing, c.Listed != nullptr);
        if (c.Listed) {
            EXPECT_EQ(listed, c.Listed);
        }
        EXPECT_EQ(r.Parameters, c.Parameters);
    }
    EXPECT_FALSE(Parse({}).Line.NoJournal);
}

TEST(CommandLine, AnUnknownOptionIsShownWithItsControlBytesEscaped) {
    struct Case {
        const char* Option;
        const char* Shown;
    } cases[] = {
        {"--\x1B]2;owned\x07", "--\\e]2;owned\\a"},
        {"--a\tb\nc\rd", "--a\\tb\\nc\\rd"},
        {"--\x01\x7F\\", "--\\x01\\x7F\\\\"},
        // UTF-8 stays; a C1 control in UTF-8 and bytes that are no UTF-8
        // are escaped.
        {"--caf\xC3\xA9", "--caf\xC3\xA9"},
        {"--\xC2\x9B"
         "31m",
         "--\\xC2\\x9B31m"},
        {"--\xFF\xC3", "--\\xFF\\xC3"},
    };
    for (const Case& c : cases) {
        CommandLineResult r = Parse({c.Option});
        EXPECT_EQ(r.Code, 2);
        EXPECT_EQ(r.Err.substr(0, r.Err.find('\n')),
                  std::string("vantor: unrecognized option '") + c.Shown + "'")
            << c.Shown;
    }
}

TEST(DosProcess, ProgramPath) {
    std::string path = DosProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    char* expected = realpath("/proc/self/exe", nullptr);
    EXPECT_EQ(path, expected);
    free(expected);
}

TEST(DosProcess, ProgramPathOfAProgramFileReplacedWhileItRuns) {
    // A program runs from a copy of its own; another process's save then
    // renames a new file over it, as the customisation saves, or deletes it.
    std::string dir = TempDir();
    std::string program = dir + "/program";
    std::filesystem::copy_file("/bin/sleep", program);
    char* real = realpath(program.c_str(), nullptr);
    const std::string expected = real;
    free(real);
    // The process is started once the child runs the program.
    pid_t child = StartProcess({program, "60"});
    ASSERT_GT(child, 0);
    const std::string link = "/proc/" + std::to_string(child) + "/exe";
    EXPECT_EQ(ProgramPathFromLink(link), expected);

    std::filesystem::copy_file(program, dir + "/saved");
    std::filesystem::rename(dir + "/saved", program);
    EXPECT_EQ(ProgramPathFromLink(link), expected) << "replaced";
    std::filesystem::remove(program);
    EXPECT_EQ(ProgramPathFromLink(link), expected) << "deleted";

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(DosProcess, ProgramEndClosesFilesAndReportsTheCode) {
    FreshPlatform();
    std::string name = TempDir() + "/open";
    WriteFileBytes(name, "x");
    DosFile file;
    ASSERT_EQ(DosOpenFile(name, DosAccess::ReadOnly, file), DosOk);
    // RunSteps catches the program's end and reports it, so the test goes on. Nothing here closes
    // the file: if it is closed afterwards, the program's end did it.
    RunResult r = RunSteps([] { DosProgramEnd(1); });
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_FALSE(DosFileIsOpen(file));
}

} // namespace

namespace {

struct OptionsCase {
    std::vector<const char*> Args;
    StartPlace Start;
    uint64_t First;
    bool Range, ToEnd;
    uint64_t Last;
};

TEST(CommandLine, StartPlacesAreReadDecimalOrHexadecimal) {
    const OptionsCase cases[] = {
        {{"--sector", "17", "f"}, StartPlace::Sector, 17, false, false, 0},
        {{"--sector=17", "f"}, StartPlace::Sector, 17, false, false, 0},
        {{"--sector", "0x1F", "f"}, StartPlace::Sector, 31, false, false, 0},
        {{"--sector", "0X1f", "f"}, StartPlace::Sector, 31, false, false, 0},
        {{"--sector", "1Fh", "f"}, StartPlace::Sector, 31, false, false, 0},
        {{"--sector", "10H", "f"}, StartPlace::Sector, 16, false, false, 0},
        {{"--sector", "0", "f"}, StartPlace::Sector, 0, false, false, 0},
        {{"--offset", "1000", "f"}, StartPlace::Offset, 1000, false, false, 0},
        {{"--offset=0x3E8", "f"}, StartPlace::Offset, 1000, false, false, 0},
        {{"--offset", "9223372036854775807", "f"}, StartPlace::Offset, INT64_MAX, false, false, 0},
        // The last of the same option counts.
        {{"--sector", "3", "--sector", "4", "f"}, StartPlace::Sector, 4, false, false, 0},
        // Ranges, for a batch run.
        {{"--dump", "--sector", "3-0x10", "f"}, StartPlace::Sector, 3, true, false, 16},
        {{"--dump", "--sector", "3-", "f"}, StartPlace::Sector, 3, true, true, 0},
        {{"--find", "x", "--sector", "5-5", "f"}, StartPlace::Sector, 5, true, false, 5},
    };
    for (const OptionsCase& c : cases) {
        CommandLineResult r = Parse(c.Args);
        const char* arg = c.Args[1];
        ASSERT_EQ(r.Code, -1) << arg << r.Err;
        const CommandLineOptions& o = r.Line.Options;
        EXPECT_EQ(o.Start, c.Start) << arg;
        EXPECT_EQ(o.First, c.First) << arg;
        EXPECT_EQ(o.Range, c.Range) << arg;
        EXPECT_EQ(o.RangeToEnd, c.ToEnd) << arg;
        if (c.Range && !c.ToEnd) {
            EXPECT_EQ(o.Last, c.Last) << arg;
        }
        EXPECT_EQ(r.Parameters, Params{"f"}) << arg;
    }
    EXPECT_EQ(Parse(std::end(cases)[-1].Args).Line.Options.StartText, "--sector 5-5");
}

TEST(CommandLine, BatchOptionsAndTheirPattern) {
    CommandLineResult r =
        Parse({"--find", "AbC", "--any-case", "--hex", "--max-count", "0x10", "disk.img"});
    ASSERT_EQ(r.Code, -1) << r.Err;
    const CommandLineOptions& o = r.Line.Options;
    EXPECT_EQ(o.Batch, BatchAction::Find);
    EXPECT_EQ(o.Pattern, "AbC");
    EXPECT_TRUE(o.AnyCase);
    EXPECT_TRUE(o.HexNumbers);
    EXPECT_TRUE(o.MaxCountGiven);
    EXPECT_EQ(o.MaxCount, 16u);
    // A batch run opens its target for reading only.
    EXPECT_TRUE(r.ReadOnly);

    // The text's characters as the PC character set codes them, as the F8
    // field takes them; a byte that is no UTF-8 character as it is.
    auto options = [](std::vector<const char*> args) {
        CommandLineResult parsed = Parse(std::move(args));
        EXPECT_EQ(parsed.Code, -1) << parsed.Err;
        return parsed.Line.Options;
    };
    EXPECT_EQ(options({"--find", "caf\xC3\xA9\xE2\x98\xBA", "f"}).Pattern, "caf\x82\x01");
    EXPECT_EQ(options({"--find=\x82\xFF", "f"}).Pattern, "\x82\xFF");
    // The hexadecimal entry is kept as given: the batch run reads it as F6.
    EXPECT_EQ(options({"--find-hex", "0a 1F", "f"}).Batch, BatchAction::FindHex);
    EXPECT_EQ(options({"--find-hex", "0a 1F", "f"}).Pattern, "0a 1F");
    // A --find text may begin with dashes after "=".
    EXPECT_EQ(options({"--find=--x", "f"}).Pattern, "--x");
    EXPECT_EQ(options({"--find=-", "f"}).Pattern, "-");

    CommandLineResult dump = Parse({"--dump", "f"});
    ASSERT_EQ(dump.Code, -1);
    EXPECT_EQ(dump.Line.Options.Batch, BatchAction::Dump);
    EXPECT_TRUE(dump.ReadOnly);
    EXPECT_FALSE(dump.Line.NoMouse);
    CommandLineResult noMouse = Parse({"--no-mouse", "f"});
    ASSERT_EQ(noMouse.Code, -1);
    EXPECT_TRUE(noMouse.Line.NoMouse);
    EXPECT_EQ(noMouse.Line.Options.Batch, BatchAction::None);
    EXPECT_FALSE(noMouse.ReadOnly);
}

TEST(CommandLine, OptionsThatCannotBeTakenAreUsageErrors) {
    struct Case {
        std::vector<const char*> Args;
        const char* Problem;
    } cases[] = {
        {{"--sector", "abc", "f"}, "--sector: 'abc' is not a sector number or range"},
        {{"--sector=-1", "f"}, "is not a sector number"},
        {{"--sector", "12x", "f"}, "is not a sector number"},
        {{"--sector", "0x", "f"}, "is not a sector number"},
        {{"--sector", "h", "f"}, "is not a sector number"},
        {{"--sector", " 5", "f"}, "is not a sector number"},
        {{"--sector", "", "f"}, "is not a sector number"},
        {{"--offset", "9223372036854775808", "f"},
         "--offset: '9223372036854775808' is not a byte offset"},
        {{"--offset", "1-2", "f"}, "is not a byte offset"},
        {{"--dump", "--sector", "9-3", "f"}, "--sector 9-3: the range ends before it starts"},
        {{"--sector", "3-9", "f"}, "a range of sectors goes with --find and --dump"},
        {{"--sector", "1", "--offset", "2", "f"}, "--sector and --offset exclude each other"},
        {{"--find", "x", "--dump", "f"}, "--find and --dump exclude each other"},
        {{"--find", "x", "--offset", "2", "f"}, "--offset goes with --dump and the screen"},
        {{"--any-case", "f"}, "--any-case goes with --find"},
        {{"--find-hex", "41", "--any-case", "f"}, "--any-case goes with --find"},
        {{"--hex", "--dump", "f"},
         "--hex goes with --find, --find-hex, --map, --whose, --extents and --struct"},
        {{"--max-count", "3", "f"}, "--max-count goes with --find and --find-hex"},
        {{"--struct", "fat33", "--sector", "0", "f"},
         "--struct: 'fat33' is no kind of structure; auto or one of mbr gpt"},
        {{"--struct", "mbr", "f"}, "--struct decodes one sector: --sector N"},
        {{"--struct", "auto", "--sector", "1-2", "f"}, "--struct decodes one sector"},
        {{"--struct", "auto", "--offset", "512", "f"}, "--struct decodes one sector"},
        {{"--struct", "mbr", "--dump", "--sector", "0", "f"},
         "--struct and --dump exclude each other"},
        {{"--struct", "mbr", "--sector", "0"}, "--struct takes one TARGET"},
        {{"--find", "x", "--max-count", "many", "f"}, "--max-count: 'many' is not a number"},
        {{"--find", ""}, "--find: the text is empty"},
        {{"--find", "\xE2\x82\xAC", "f"}, "the character '\xE2\x82\xAC' is not in the PC"},
        {{"--find", "x"}, "--find takes one TARGET"},
        {{"--find-hex", "41", "a", "b"}, "--find-hex takes one TARGET"},
        {{"f", "--sector"}, "option '--sector' requires an argument"},
        // An option is never another's value.
        {{"--find", "--x", "f"},
         "option '--find' requires an argument; '--x' is taken for an option (--find=--x"},
        {{"--find-hex", "-41", "f"}, "option '--find-hex' requires an argument; '-41'"},
        {{"--sector", "-1", "f"}, "option '--sector' requires an argument; '-1'"},
        {{"--max-count", "--dump", "f"}, "option '--max-count' requires an argument"},
        {{"--offset", "-", "f"}, "option '--offset' requires an argument; '-'"},
    };
    for (const Case& c : cases) {
        CommandLineResult r = Parse(c.Args);
        EXPECT_EQ(r.Code, 2) << c.Problem;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err.rfind("vantor: ", 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find(c.Problem), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("Try 'vantor --help'"), std::string::npos) << r.Err;
    }
    // Options without a value still take none.
    EXPECT_EQ(Parse({"--no-mouse=1", "f"}).Err.rfind("vantor: unrecognized option", 0), 0u);
}

} // namespace

namespace {

// A usage error shows the form of the run it was meant to be: a batch
// run's own, not the screen's.
TEST(CommandLine, AUsageErrorShowsTheFormOfItsRun) {
    const std::string find = "Usage: vantor --find TEXT [--any-case] [--hex] [--max-count N] "
                             "[--sector N[-M]]\n              [--owners] TARGET\n";
    const std::string findHex = "Usage: vantor --find-hex \"HH HH ...\" [--hex] [--max-count N] "
                                "[--sector N[-M]]\n              [--owners] TARGET\n";
    const std::string dump = "Usage: vantor --dump [--sector N[-M] | --offset N] TARGET\n";
    const std::string startPlace = "Usage: vantor (--sector N | --offset N) [--read-only] "
                                   "[--no-journal]\n              [--no-mouse] TARGET [/B]\n";
    struct Case {
        std::vector<const char*> Args;
        const std::string& Usage;
    } cases[] = {
        {{"--find", "x"}, find},
        {{"--bogus", "--find", "x", "f"}, find},
        {{"--find=x", "--max-count", "y", "f"}, find},
        {{"--any-case", "f"}, find},
        {{"--find-hex", "41", "--any-case", "f"}, findHex},
        {{"--dump", "--hex", "f"}, dump},
        {{"--dump", "--sector", "-3", "f"}, dump},
        {{"--sector", "x", "f"}, startPlace},
        {{"--bogus", "f"}, InteractiveUsage},
        // After "--" nothing is an option.
        {{"--bogus", "--", "--find"}, InteractiveUsage},
    };
    for (const Case& c : cases) {
        CommandLineResult r = Parse(c.Args);
        EXPECT_EQ(r.Code, 2) << c.Args[0];
        std::string usage = r.Err.substr(r.Err.find('\n') + 1);
        EXPECT_EQ(usage, c.Usage + TryHelp) << c.Args[0] << " " << c.Args[1];
    }
}

// --sector and --offset without a target named on the command line are a
// usage error, found from the command line alone (before the terminal is
// looked at).
TEST(CommandLine, AStartPlaceWithoutATargetIsAUsageError) {
    struct Case {
        std::vector<const char*> Args;
        const char* Problem; // nullptr: no error
    } cases[] = {
        {{"--sector", "1"}, "vantor: --sector 1: needs a TARGET\n"},
        {{"--sector", "1", "/B"}, "vantor: --sector 1: needs a TARGET\n"},
        {{"/I", "--offset", "1"}, "vantor: --offset 1: needs a TARGET\n"},
        {{"--offset", "1", "a", "/B", "third"}, "vantor: --offset 1: needs a TARGET\n"},
        {{"--offset=1", "a", "/B"}, nullptr},
        {{"--sector", "1", "a"}, nullptr},
        {{"a"}, nullptr},
    };
    for (const Case& c : cases) {
        CommandLineResult r = Parse(c.Args);
        if (c.Problem == nullptr) {
            EXPECT_EQ(r.Code, -1) << c.Args[0];
            EXPECT_EQ(r.Err, "");
            continue;
        }
        EXPECT_EQ(r.Code, 2) << c.Problem;
        EXPECT_EQ(r.Err.rfind(c.Problem, 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find("Usage: vantor (--sector N | --offset N)"), std::string::npos)
            << r.Err;
    }
    // The real program without a terminal: the usage error (its one line,
    // then the form of the run), not the missing terminal.
    const std::pair<const char*, const char*> runs[] = {
        {" --sector 5", "vantor: --sector 5: needs a TARGET\nUsage: vantor (--sector"},
        {" --journal --read-only",
         "vantor: option '--journal' needs a target; '--read-only' is taken for an option "
         "(--journal=--read-only gives a value that starts with '-')\nUsage: vantor --journal "
         "TARGET\n"},
    };
    for (const auto& [options, error] : runs) {
        std::string result = CommandOutput(std::string(VANTOR_BINARY) + options +
                                           " </dev/null 2>&1 >/dev/null; echo status $?");
        EXPECT_EQ(result.rfind(error, 0), 0u) << result;
        EXPECT_EQ(result.substr(result.rfind('\n', result.size() - 2) + 1), "status 2\n") << result;
    }
}

// Runs steps with standard output on /dev/full; what they wrote to
// standard error.
std::string WithOutputOnAFullDisk(const std::function<void()>& steps) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int full = open("/dev/full", O_WRONLY);
    EXPECT_GE(full, 0);
    dup2(full, STDOUT_FILENO);
    close(full);
    testing::internal::CaptureStderr();
    steps();
    std::string err = testing::internal::GetCapturedStderr();
    std::fflush(stdout);
    std::clearerr(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return err;
}

// The runs that only print (--help, --version, --journal TARGET) fail with
// exit status 2 and a message when standard output takes nothing.
TEST(CommandLine, OutputThatCannotBeWrittenIsAnError) {
    const std::string message = "vantor: write error: No space left on device\n";
    for (const char* option : {"--help", "--version"}) {
        int code = 0;
        std::string err = WithOutputOnAFullDisk([&] {
            const char* args[] = {"vantor", option};
            CommandLine line;
            code = ReadCommandLine(2, args, line);
        });
        EXPECT_EQ(code, 2) << option;
        EXPECT_EQ(err, message) << option;
    }
    // A target with a recorded write to list.
    Program p;
    const std::string path = TempDir() + "/listed.img";
    WriteFileBytes(path, PatternBytes(1024));
    // The first key ends the banner's wait; the answer comes once the
    // question is shown.
    RunScript(p, {path}, {{{KeyHome, KeyF3, '4', '1', KeyF4}, nullptr}, {{'y'}, nullptr}});
    ASSERT_EQ(ReadFileBytes(path)[0], 0x41) << "no write to list";
    int code = 0;
    std::string err = WithOutputOnAFullDisk([&] { code = ListRecordedWrites(path); });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(err, message);

    // The real program, on a full disk and on a closed standard output.
    for (const char* output : {">/dev/full", ">&-"}) {
        std::string command =
            std::string(VANTOR_BINARY) + " --help 2>&1 " + output + "; echo status $?";
        std::string result = CommandOutput(command);
        EXPECT_EQ(result.rfind("vantor: write error: ", 0), 0u) << output << ": " << result;
        EXPECT_NE(result.find("\nstatus 2\n"), std::string::npos) << output << ": " << result;
    }
}

// A directory given to --journal is named as one.
TEST(CommandLine, TheJournalOfADirectoryIsRefusedAsOne) {
    const std::string dir = TempDir();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ListRecordedWrites(dir), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vantor: " + dir + ": is a directory\n");
}

// A closed standard error never becomes the number of a file the program
// opens: a message meant for it must not land in that file. The printer
// channel, a path, is opened at start; a start place past the end is then
// reported on standard error, before the screen is taken.
TEST(CommandLine, AClosedStandardErrorIsNoFileOfTheProgram) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    const std::string dir = TempDir();
    WriteFileBytes(dir + "/target.img", PatternBytes(4 * 512));
    WriteFileBytes(dir + "/printed.txt", "");
    TmuxSession session;
    TmuxOptions options;
    options.Environment = {"VANTOR_LPT1=" + dir + "/printed.txt"};
    ASSERT_TRUE(session.Start(
        {"sh", "-c",
         std::string(VANTOR_BINARY) + " --sector 99 " + ShellQuoted(dir + "/target.img") + " 2>&-"},
        options));
    EXPECT_EQ(session.WaitForExit(), 2);
    EXPECT_EQ(ReadFileBytes(dir + "/printed.txt"), "");
    EXPECT_TRUE(ReadFileBytes(dir + "/target.img") == PatternBytes(4 * 512));
}

} // namespace
