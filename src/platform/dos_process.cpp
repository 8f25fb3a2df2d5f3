// The process: the DOS version reported, the program's own path, the
// command line with its GNU options, and the program's end.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/backend.h"
#include "platform/dos.h"
#include "platform/platform_internal.h"

namespace {

// The command line the program was started with: one, as the process has
// one (DOS keeps it in the program segment prefix).
struct CommandLine {
    // Holds the arguments after the program's name, so entry 0 here is what ParamStr(1) returns.
    std::vector<std::string> Parameters; // with the GNU options taken out
    bool ReadOnly = false;               // --read-only
    bool NoJournal = false;              // --no-journal
    // True only together with a non-empty JournalTarget, because SetCommandLine refuses an empty
    // one before it sets either.
    bool ListJournal = false;            // --journal TARGET
    std::string JournalTarget;
};

// Filled by SetCommandLine and only read by the functions below; until that call they report no
// parameters and every option off.
CommandLine Arguments;

// The closing newline matters: the error formats print this text directly before their "Try" line.
const char* const UsageLine = "Usage: vantor [--read-only] [TARGET] [/B] | vantor /I\n";

// The first line repeats UsageLine, so a change to the syntax has to be made in both.
const char* const HelpText =
    "Usage: vantor [--read-only] [TARGET] [/B] | vantor /I\n"
    "Views and edits a file or a disk sector by sector, 512 bytes at a time.\n"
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
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Keys in read mode:\n"
    "  F1        recovery file on/off     F2        copy sector to recovery file\n"
    "  Shift-F2  copy a range of sectors  F3        edit the sector\n"
    "  F4        seek a sector            Shift-F4  seek an offset\n"
    "  F5        another target           F6        find hex bytes\n"
    "  F8        find text                Shift-F8  repeat the search\n"
    "  F7        show/hide non-ASCII      Shift-F7  decimal/hexadecimal numbers\n"
    "  F9, Esc   quit                     F10       help\n"
    "  Home/End  first/last sector\n"
    "  PgUp/PgDn, Up/Down, Left/Right, Tab/Shift-Tab  previous/next sector\n"
    "  Ins/Del   colour/monochrome        Ctrl-P    print\n"
    "  Ctrl-R    record highlighting      Ctrl-Z    customise\n"
    "  Ctrl-U    undo the newest write to the target, in this run or an earlier one\n"
    "Alt+digit (or Esc then a digit) acts as F1-F10 (0 is F10), for terminals\n"
    "that keep the function keys for themselves.\n"
    "\n"
    "LPT1 is the channel named by VANTOR_LPT1: a file or device path, or\n"
    "\"|command\" that takes the printed text on its standard input.\n"
    "\n"
    "Before a sector is written, the bytes it held are saved in the target's\n"
    "write journal in $XDG_STATE_HOME/vantor/journal (by default\n"
    "~/.local/state/vantor/journal), so that Ctrl-U can put them back.\n";

} // namespace

int DosVersionMajor() {
    return 5;
}

// Gives an empty string when the link cannot be read, and the unresolved path when the link can be
// read but realpath fails.
std::string ProgramPathFromLink(const std::string& link) {
    std::string target(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = readlink(link.c_str(), target.data(), target.size());
        if (n < 0) return {};
        // readlink cuts a long path without an error and adds no terminator, so only a count below
        // the buffer size proves the path complete. A result of 4096 bytes in a 4096-byte buffer
        // leads to another try with 8192.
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
    // For the /proc link, stat reaches the running file itself even after its name is gone, so
    // equal device and inode numbers show that the path still names it. A program whose real name
    // ends in " (deleted)" therefore keeps that ending.
    bool same = stat(link.c_str(), &running) == 0 && stat(target.c_str(), &named) == 0 &&
                running.st_dev == named.st_dev && running.st_ino == named.st_ino;
    const std::string deleted = " (deleted)";
    // The suffix is 10 characters long: "/opt/vantor (deleted)" has 21 and is cut to the 11 of
    // "/opt/vantor". The strict comparison keeps at least one character.
    if (!same && target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    // With a null second argument realpath allocates the result, which is copied and then freed
    // here. It fails when nothing exists at the path any more.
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

// Counts from 1; index 0 gives an empty string like any other index out of range, not the
// program's path.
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

// The target is overwritten even when the result is false; it is then empty.
bool JournalToList(std::string& target) {
    target = Arguments.JournalTarget;
    return Arguments.ListJournal;
}

void DosWriteOutput(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void DosWriteErrorLine(const std::string& text) {
    std::fprintf(stderr, "vantor: %s\n", EscapeControlBytes(text).c_str());
    std::fflush(stderr);
}

namespace {

// A command line that cannot be run: the message, the usage line, exit 2.
int UsageError(const std::string& message) {
    // The message can quote an argument, so it is escaped; UsageLine is printed as it stands to
    // keep its line break.
    std::fprintf(stderr, "vantor: %s\n%sTry 'vantor --help' for more information.\n",
                 EscapeControlBytes(message).c_str(), UsageLine);
    return 2;
}

} // namespace

// Returns -1 when the program should go on, otherwise the exit status: 0 after help or version, 2
// after an error. Arguments are handled from left to right and the first one that settles the
// matter wins: "--help --bogus" shows the help and gives 0, "--bogus --help" gives 2.
int SetCommandLine(int argc, const char* const* argv) {
    // Starts from the defaults, so nothing from an earlier call remains.
    Arguments = CommandLine{};
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool shortOption = std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-V") == 0;
        // Only "-h", "-V" and words starting with "--" count as options; "/B" or "-x" passes
        // through as a parameter. After a bare "--" everything does, so "-- --read-only" names a
        // target called "--read-only".
        if (options && (std::strncmp(arg, "--", 2) == 0 || shortOption)) {
            if (std::strcmp(arg, "--") == 0) {
                options = false;
            } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                std::fputs(HelpText, stdout);
                std::fflush(stdout);
                return 0;
            } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
                std::fputs("vantor " VANTOR_VERSION "\n", stdout);
                std::fflush(stdout);
                return 0;
            } else if (std::strcmp(arg, "--read-only") == 0) {
                Arguments.ReadOnly = true;
            } else if (std::strcmp(arg, "--no-journal") == 0) {
                Arguments.NoJournal = true;
            } else if (std::strcmp(arg, "--journal") == 0 ||
                       std::strncmp(arg, "--journal=", 10) == 0) {
                // The target as the next argument, or after "=".
                const char* target = arg[9] == '=' ? arg + 10 : i + 1 < argc ? argv[++i] : "";
                // "--journal" is 9 characters long, so arg[9] is either its terminator or the "=".
                // An empty target is refused in each form: "--journal=", "--journal" as the last
                // word, or an empty next argument. The next argument is taken whatever it looks
                // like, even if it starts with "--".
                if (*target == '\0') return UsageError("option '--journal' needs a target");
                Arguments.ListJournal = true;
                // When the option is repeated, the last target replaces the earlier ones.
                Arguments.JournalTarget = target;
            } else {
                std::fprintf(stderr,
                             "vantor: unrecognized option '%s'\n%sTry 'vantor --help' for more "
                             "information.\n",
                             EscapeControlBytes(arg).c_str(), UsageLine);
                return 2;
            }
            continue;
        }
        Arguments.Parameters.emplace_back(arg);
    }
    // The listing names its one target after the option.
    if (Arguments.ListJournal && !Arguments.Parameters.empty())
        return UsageError("--journal lists one target; '" + Arguments.Parameters[0] +
                          "' is one too many");
    return -1;
}

// Files are closed and the print job stopped on both ways out. A headless run then leaves by an
// exception carrying the code, which unwinds the callers; otherwise std::exit ends the process,
// and destructors of the callers' local objects do not run.
[[noreturn]] void DosProgramEnd(int code) {
    DosCloseAll();
    DosPrinterStopJob();
    if (HeadlessActive()) throw ProgramEnded{code};
    ActiveBackend.Stop();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}
