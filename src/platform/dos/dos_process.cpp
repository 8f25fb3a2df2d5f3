// The process: the DOS version reported, the program's own path, the
// command line with its GNU options, and the program's end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"
#include "platform/pc/cp437.h"

namespace {

// The command line the program was started with: one, as the process has
// one (DOS keeps it in the program segment prefix).
struct CommandLine {
    std::vector<std::string> Parameters; // with the GNU options taken out
    bool ReadOnly = false;               // --read-only, or a batch run
    bool NoJournal = false;              // --no-journal
    bool ListJournal = false;            // --journal TARGET
    std::string JournalTarget;
    bool NoMouse = false; // --no-mouse
    CommandLineOptions Options;
    const char* Usage = nullptr; // the form a usage error shows
};

CommandLine Arguments;

// The forms of the command line, as --help shows them first; a usage error
// shows the form of the run it was meant to be.
const char* const InteractiveUsage =
    "vantor [--read-only] [--no-journal] [--no-mouse] [TARGET] [/B]\n";
const char* const StartPlaceUsage =
    "vantor (--sector N | --offset N) [--read-only] [--no-journal]\n"
    "              [--no-mouse] TARGET [/B]\n";
const char* const CustomiseUsage = "vantor /I\n";
const char* const JournalUsage = "vantor --journal TARGET\n";
const char* const FindUsage =
    "vantor --find TEXT [--any-case] [--hex] [--max-count N] [--sector N[-M]]\n"
    "              TARGET\n";
const char* const FindHexUsage =
    "vantor --find-hex \"HH HH ...\" [--hex] [--max-count N] [--sector N[-M]]\n"
    "              TARGET\n";
const char* const DumpUsage = "vantor --dump [--sector N[-M] | --offset N] TARGET\n";
const char* const InfoUsage = "vantor -h | --help | -V | --version\n";

// What --help prints after the forms of the command line.
const char* const HelpBody =
    "Views and edits a file or a disk sector by sector, 512 bytes at a time, on a\n"
    "terminal of at least 80 x 24 (at 24 lines the screen's title row is left out).\n"
    "\n"
    "TARGET is a file, a block device (such as /dev/sdb), or a drive letter and\n"
    "a colon (A:) mapped to a disk image or device in the mtools configuration\n"
    "(/etc/mtools.conf, ~/.mtoolsrc, $MTOOLSRC). Without a target, vantor asks\n"
    "for one.\n"
    "\n"
    "  /B             monochrome colours\n"
    "  /I             customise the colours and switches stored in the program\n"
    "  --read-only    open every target for reading only; no write reaches it\n"
    "  --no-journal   keep no undo record of this run's writes (Ctrl-U then\n"
    "                 has nothing to undo)\n"
    "  --journal TARGET\n"
    "                 list the writes recorded for TARGET, newest first, and\n"
    "                 exit (status 1 when none is recorded)\n"
    "  --sector N     show sector N of the target first, as F4 would\n"
    "  --offset N     show the sector that holds byte offset N, the byte marked,\n"
    "                 as Shift-F4 would\n"
    "  --no-mouse     ask the terminal for no mouse events (the wheel moves from\n"
    "                 sector to sector otherwise; Shift selects text either way)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "An option's value is the next argument or follows \"=\" (--sector=12). A value\n"
    "that starts with \"-\" is taken only after \"=\": --find=-x looks for \"-x\".\n"
    "N is decimal, or hexadecimal with 0x before it or h after it (0x1F, 1Fh),\n"
    "whatever the screen's number base; past the end of the target it is an error.\n"
    "\n"
    "Batch mode: no screen, the target opened for reading only.\n"
    "  --find TEXT       print SECTOR OFFSET ABSOLUTE for each match of TEXT (its\n"
    "                    characters as the PC character set codes them), in order;\n"
    "                    a match lies inside one sector; overlapping ones count\n"
    "  --find-hex HEX    the same for hexadecimal byte values, as F6 reads them\n"
    "  --any-case        letters of TEXT match in either case (also CP437 letters)\n"
    "  --hex             print the numbers in hexadecimal\n"
    "  --max-count N     stop after N matches\n"
    "  --sector N[-M]    search or dump from sector N (to M; N- to the last)\n"
    "  --dump            print the sectors as Ctrl-P prints them (CR LF lines):\n"
    "                    the whole target as Ctrl-P prints the whole file, with its\n"
    "                    page breaks; one sector (--sector, --offset) or a range as\n"
    "                    Ctrl-P prints the current sector, block after block\n"
    "  --offset N        dump the sector that holds byte offset N\n"
    "A search exits with 0 when it found something, 1 when it found nothing, 2 on\n"
    "an error. On a terminal a search shows its progress on standard error.\n"
    "\n"
    "Exit status: 0 after quitting, 1 when the target named cannot be opened or\n"
    "there is no terminal, 2 for a usage error or output that cannot be written;\n"
    "after SIGINT, SIGTERM or SIGHUP 128 + the signal's number (130, 143, 129).\n"
    "\n"
    "Keys in read mode:\n"
    "  F1        recovery file on/off     F2        copy sector to recovery file\n"
    "  Shift-F2  copy a range of sectors  F3        edit the sector\n"
    "  F4        seek a sector            Shift-F4  seek an offset\n"
    "  F5        another target           F6        find hex bytes\n"
    "  F8        find text                Shift-F8  repeat the search\n"
    "  Alt-F8    find text in any case    Ctrl-F8   repeat the search backwards\n"
    "                                     (also Alt-Shift-F8)\n"
    "  F7        show/hide non-ASCII      Shift-F7  decimal/hexadecimal numbers\n"
    "  F10       help window              Ctrl-P    print\n"
    "  Home/End  first/last sector\n"
    "  PgUp/PgDn, Up/Down, Left/Right, Tab/Shift-Tab  previous/next sector\n"
    "  Ins/Del   colour/monochrome        Ctrl-R    record highlighting\n"
    "  Ctrl-Z    customise\n"
    "  Ctrl-U    undo the newest write to the target, in this run or an earlier one\n"
    "  Esc, F9, Ctrl-C, Ctrl-Break (Ctrl-Space)  quit, after a confirmation\n"
    "  mouse wheel  next/previous sector (as PgDn/PgUp)\n"
    "Alt+digit (or Esc then a digit) acts as F1-F10 (0 is F10), for terminals\n"
    "that keep the function keys for themselves; Esc followed at once by F8 or\n"
    "Shift-F8 acts as Alt-F8 or Alt-Shift-F8. A letter beyond ASCII typed at F8\n"
    "or Alt-F8 is looked for as its CP437 byte, the one the grid shows as it.\n"
    "\n"
    "LPT1 is the channel named by VANTOR_LPT1: a file or device path, or\n"
    "\"|command\" that takes the printed text on its standard input.\n"
    "\n"
    "Before a sector is written, the bytes it held are saved in the target's\n"
    "write journal in $XDG_STATE_HOME/vantor/journal (by default\n"
    "~/.local/state/vantor/journal), so that Ctrl-U can put them back.\n"
    "\n"
    "The F10 window shows the main keys; every key and option is described in\n"
    "the manual page: man vantor.\n";

} // namespace

int DosVersionMajor() {
    return 5;
}

std::string ProgramPathFromLink(const std::string& link) {
    std::string target(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = readlink(link.c_str(), target.data(), target.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    // The link names the running file by the path it was started from. When
    // another process has replaced or deleted that file, the path no longer
    // names the running file ("PATH (deleted)" when it was deleted); the
    // file now at the path is the program's file all the same.
    struct stat running {
    }, named{};
    bool same = stat(link.c_str(), &running) == 0 && stat(target.c_str(), &named) == 0 &&
                running.st_dev == named.st_dev && running.st_ino == named.st_ino;
    const std::string deleted = " (deleted)";
    if (!same && target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    char* path = realpath(target.c_str(), nullptr);
    if (path == nullptr) return target;
    std::string result = path;
    std::free(path);
    return result;
}

std::string DosProgramPath() {
    return ProgramPathFromLink("/proc/self/exe");
}

int ParamCount() {
    return static_cast<int>(Arguments.Parameters.size());
}

std::string ParamStr(int index) {
    if (index < 1 || index > ParamCount()) return {};
    return Arguments.Parameters[static_cast<size_t>(index - 1)];
}

bool ReadOnlyRun() {
    return Arguments.ReadOnly;
}

bool NoJournalRun() {
    return Arguments.NoJournal;
}

bool JournalToList(std::string& target) {
    target = Arguments.JournalTarget;
    return Arguments.ListJournal;
}

bool DosWriteOutput(const std::string& text) {
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    written = std::fflush(stdout) == 0 && written;
    if (!written) DosWriteErrorLine(std::string("write error: ") + std::strerror(errno));
    return written;
}

void DosWriteErrorLine(const std::string& text) {
    std::fprintf(stderr, "vantor: %s\n", EscapeControlBytes(text).c_str());
    std::fflush(stderr);
}

void DosKeepStandardHandles() {
    for (int handle = STDIN_FILENO; handle <= STDERR_FILENO; ++handle) {
        if (fcntl(handle, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as those below it are open.
        int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != handle) {
            dup2(opened, handle);
            close(opened);
        }
    }
}

bool MouseWheelWanted() {
    return !Arguments.NoMouse;
}

const CommandLineOptions& CommandLineRequest() {
    return Arguments.Options;
}

namespace {

// A command line that cannot be run: the problem, the form of the run it
// was meant to be and where help is; the exit status is 2. Texts from the
// command line inside the problem come escaped (EscapeControlBytes).
int UsageError(const std::string& problem) {
    std::fprintf(stderr, "vantor: %s\nUsage: %sTry 'vantor --help' for more information.\n",
                 problem.c_str(), Arguments.Usage);
    return 2;
}

int DigitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < static_cast<int>(base) ? value : -1;
}

// A number of the command line: decimal digits, or hexadecimal digits with
// 0x before them or h after them, up to the largest signed 64-bit value.
// Anything else is no number: no sign, no spaces, no empty text.
bool ReadOptionNumber(std::string_view text, uint64_t& value) {
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        base = 16;
        text.remove_suffix(1);
    }
    if (text.empty()) return false;
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
    uint64_t result = 0;
    for (char c : text) {
        int digit = DigitValue(c, base);
        if (digit < 0 || result > (limit - static_cast<uint64_t>(digit)) / base) return false;
        result = result * base + static_cast<uint64_t>(digit);
    }
    value = result;
    return true;
}

// --sector's value: N, or the ranges N-M and N- of a batch run.
bool ReadSectorValue(std::string_view text, CommandLineOptions& options) {
    size_t dash = text.find('-');
    options.Range = dash != std::string_view::npos;
    options.RangeToEnd = options.Range && dash + 1 == text.size();
    if (!options.Range) return ReadOptionNumber(text, options.First);
    if (!ReadOptionNumber(text.substr(0, dash), options.First)) return false;
    return options.RangeToEnd || ReadOptionNumber(text.substr(dash + 1), options.Last);
}

// The text of --find as the F8 field takes typed characters: each its CP437
// code. A byte that is no UTF-8 character stands for itself. False, with
// the character in missing, for a character that CP437 lacks.
bool Cp437Pattern(std::string_view text, std::string& bytes, std::string& missing) {
    bytes.clear();
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        int32_t character = NextUtf8Character(text, i);
        if (character < 0) {
            bytes += text[start];
            continue;
        }
        int code = Cp437FromUnicode(static_cast<char32_t>(character));
        if (code < 0) {
            missing = std::string(text.substr(start, i - start));
            return false;
        }
        bytes += static_cast<char>(code);
    }
    return true;
}

const char* BatchOptionName(BatchAction action) {
    switch (action) {
    case BatchAction::Find:
        return "--find";
    case BatchAction::FindHex:
        return "--find-hex";
    case BatchAction::Dump:
        return "--dump";
    default:
        return "";
    }
}

// One option that takes a value (or --dump, which sets the action too): its
// name, the value as given. -1 to go on, or the exit status of an error.
int TakeValueOption(const std::string& name, const std::string& value) {
    CommandLineOptions& options = Arguments.Options;
    const std::string shown = EscapeControlBytes(value);
    auto setBatch = [&](BatchAction action) {
        if (options.Batch != BatchAction::None && options.Batch != action)
            return UsageError(std::string(BatchOptionName(options.Batch)) + " and " + name +
                              " exclude each other");
        options.Batch = action;
        return -1;
    };
    auto setStart = [&](StartPlace place) {
        if (options.Start != StartPlace::None && options.Start != place)
            return UsageError("--sector and --offset exclude each other");
        options.Start = place;
        options.StartText = name + " " + shown;
        return -1;
    };
    if (name == "--dump") return setBatch(BatchAction::Dump);
    if (name == "--find") {
        std::string missing;
        if (value.empty()) return UsageError("--find: the text is empty");
        if (!Cp437Pattern(value, options.Pattern, missing))
            return UsageError("--find: the character '" + EscapeControlBytes(missing) +
                              "' is not in the PC character set (--find-hex takes any bytes)");
        return setBatch(BatchAction::Find);
    }
    if (name == "--find-hex") {
        options.Pattern = value;
        return setBatch(BatchAction::FindHex);
    }
    if (name == "--max-count") {
        if (!ReadOptionNumber(value, options.MaxCount))
            return UsageError("--max-count: '" + shown + "' is not a number");
        options.MaxCountGiven = true;
        return -1;
    }
    if (name == "--sector") {
        if (int code = setStart(StartPlace::Sector); code >= 0) return code;
        if (!ReadSectorValue(value, options))
            return UsageError("--sector: '" + shown + "' is not a sector number or range");
        if (options.Range && !options.RangeToEnd && options.Last < options.First)
            return UsageError("--sector " + shown + ": the range ends before it starts");
        return -1;
    }
    // --offset
    if (int code = setStart(StartPlace::Offset); code >= 0) return code;
    options.Range = options.RangeToEnd = false;
    if (!ReadOptionNumber(value, options.First))
        return UsageError("--offset: '" + shown + "' is not a byte offset");
    return -1;
}

bool TakesValue(const std::string& name) {
    return name == "--find" || name == "--find-hex" || name == "--sector" || name == "--offset" ||
           name == "--max-count" || name == "--journal";
}

// The argument is the option, alone or with its value after "=".
bool IsOption(const char* arg, const char* name) {
    size_t length = std::strlen(name);
    return std::strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

// The form of the command line that a usage error shows: the run that the
// options ask for, looked for before they are read, so that an error found
// before the option that decides it still shows that run's form.
const char* UsageOfRun(int argc, const char* const* argv) {
    bool journal = false, startPlace = false, searchOption = false;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* arg = argv[i];
        if (IsOption(arg, "--find")) return FindUsage;
        if (IsOption(arg, "--find-hex")) return FindHexUsage;
        if (IsOption(arg, "--dump")) return DumpUsage;
        journal |= IsOption(arg, "--journal");
        startPlace |= IsOption(arg, "--sector") || IsOption(arg, "--offset");
        searchOption |=
            IsOption(arg, "--any-case") || IsOption(arg, "--hex") || IsOption(arg, "--max-count");
        // The value of an option is no option of its own.
        if (TakesValue(arg) && i + 1 < argc && argv[i + 1][0] != '-') ++i;
    }
    if (journal) return JournalUsage;
    if (searchOption) return FindUsage;
    if (startPlace) return StartPlaceUsage;
    return InteractiveUsage;
}

// An option's value given as the next argument. Another option is never
// taken for it (--journal --read-only lists no journal of a file named
// "--read-only"): a value that starts with "-" is given after "=".
int NextValue(const std::string& name, int argc, const char* const* argv, int& i,
              const char*& value) {
    const char* missing = name == "--journal" ? "needs a target" : "requires an argument";
    if (i + 1 >= argc) return UsageError("option '" + name + "' " + missing);
    const std::string next = EscapeControlBytes(argv[i + 1]);
    if (argv[i + 1][0] == '-')
        return UsageError("option '" + name + "' " + missing + "; '" + next +
                          "' is taken for an option (" + name + "=" + next +
                          " gives a value that starts with '-')");
    value = argv[++i];
    return -1;
}

// --journal's target, named once.
int TakeJournalTarget(const char* target) {
    if (*target == '\0') return UsageError("option '--journal' needs a target");
    Arguments.ListJournal = true;
    Arguments.JournalTarget = target;
    return -1;
}

// An option that takes a value: --name=value or --name value. -1 to go
// on, or the exit status of an error.
int TakeOptionWithValue(const std::string& name, const char* value) {
    if (name == "--journal") return TakeJournalTarget(value);
    return TakeValueOption(name, value);
}

// The help, the forms of the command line first.
bool PrintHelp() {
    std::string help = std::string("Usage: ") + InteractiveUsage;
    for (const char* form : {StartPlaceUsage, CustomiseUsage, JournalUsage, FindUsage, FindHexUsage,
                             DumpUsage, InfoUsage})
        help += std::string("       ") + form;
    help += HelpBody;
    return DosWriteOutput(help);
}

// The options that only make sense together.
int CheckOptionsTogether() {
    const CommandLineOptions& options = Arguments.Options;
    bool search = options.Batch == BatchAction::Find || options.Batch == BatchAction::FindHex;
    if (options.AnyCase && options.Batch != BatchAction::Find)
        return UsageError("--any-case goes with --find");
    if (options.HexNumbers && !search) return UsageError("--hex goes with --find and --find-hex");
    if (options.MaxCountGiven && !search)
        return UsageError("--max-count goes with --find and --find-hex");
    if (search && options.Start == StartPlace::Offset)
        return UsageError("--offset goes with --dump and the screen; a search starts at a "
                          "sector (--sector N)");
    if (options.Range && options.Batch == BatchAction::None)
        return UsageError("a range of sectors goes with --find and --dump; the screen opens "
                          "at one sector");
    if (options.Batch != BatchAction::None && Arguments.Parameters.size() != 1)
        return UsageError(std::string(BatchOptionName(options.Batch)) + " takes one TARGET");
    return -1;
}

} // namespace

int SetCommandLine(int argc, const char* const* argv) {
    Arguments = CommandLine{};
    Arguments.Usage = UsageOfRun(argc, argv);
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool shortOption = std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-V") == 0;
        if (!options || !(std::strncmp(arg, "--", 2) == 0 || shortOption)) {
            Arguments.Parameters.emplace_back(arg);
            continue;
        }
        // --name=value or --name value for the options that take one.
        std::string name = arg;
        const char* equals = std::strchr(arg, '=');
        if (equals != nullptr && TakesValue(std::string(arg, equals))) {
            if (int code = TakeOptionWithValue(std::string(arg, equals), equals + 1); code >= 0)
                return code;
            continue;
        }
        if (TakesValue(name)) {
            const char* value = nullptr;
            if (int code = NextValue(name, argc, argv, i, value); code >= 0) return code;
            if (int code = TakeOptionWithValue(name, value); code >= 0) return code;
            continue;
        }
        if (name == "--") {
            options = false;
        } else if (name == "--help" || name == "-h") {
            return PrintHelp() ? 0 : 2;
        } else if (name == "--version" || name == "-V") {
            return DosWriteOutput("vantor " VANTOR_VERSION "\n") ? 0 : 2;
        } else if (name == "--read-only") {
            Arguments.ReadOnly = true;
        } else if (name == "--no-journal") {
            Arguments.NoJournal = true;
        } else if (name == "--no-mouse") {
            Arguments.NoMouse = true;
        } else if (name == "--any-case") {
            Arguments.Options.AnyCase = true;
        } else if (name == "--hex") {
            Arguments.Options.HexNumbers = true;
        } else if (name == "--dump") {
            if (int code = TakeValueOption("--dump", ""); code >= 0) return code;
        } else {
            return UsageError("unrecognized option '" + EscapeControlBytes(arg) + "'");
        }
    }
    // The listing names its one target after the option.
    if (Arguments.ListJournal && !Arguments.Parameters.empty())
        return UsageError("--journal lists one target; '" +
                          EscapeControlBytes(Arguments.Parameters[0]) + "' is one too many");
    // The listing is a run of its own.
    if (Arguments.ListJournal && (Arguments.Options.Batch != BatchAction::None ||
                                  Arguments.Options.Start != StartPlace::None))
        return UsageError("--journal lists the recorded writes alone; it takes no other run's "
                          "options");
    if (int code = CheckOptionsTogether(); code >= 0) return code;
    // A batch run never writes: its target is opened for reading only.
    if (Arguments.Options.Batch != BatchAction::None) Arguments.ReadOnly = true;
    return -1;
}

int CommandLineUsageError(const std::string& problem) {
    return UsageError(problem);
}

[[noreturn]] void DosProgramEnd(int code) {
    DosCloseAll();
    DosPrinterStopJob();
    ActiveBackend.End(code);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}
