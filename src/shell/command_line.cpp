// The command line: the GNU options taken out of argv, checked against
// each other, the rest kept as the program's parameters.
#include "shell/command_line.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/pc/cp437.h"
#include "structure/structures.h"

namespace {

// The forms of the command line, as --help shows them first; a usage error
// shows the form of the run it was meant to be.
const char* const InteractiveUsage =
    "vantor [--read-only] [--no-journal] [--no-mouse] [--raw] [TARGET] [/B]\n";
// The layout of these forms is shared by UsageError and PrintHelp. Each one ends with a line break
// because UsageError prints its "Try" hint directly after it. The second lines are indented by 14
// columns: 7 for "Usage: ", or the 7 blanks that PrintHelp puts in its place, and 7 for "vantor ".
const char* const StartPlaceUsage =
    "vantor (--sector N | --offset N) [--read-only] [--no-journal]\n"
    "              [--no-mouse] TARGET [/B]\n";
const char* const CustomiseUsage = "vantor /I\n";
const char* const JournalUsage = "vantor --journal TARGET\n";
const char* const FindUsage =
    "vantor --find TEXT [--any-case] [--hex] [--max-count N] [--sector N[-M]]\n"
    "              [--owners] TARGET\n";
const char* const FindHexUsage =
    "vantor --find-hex \"HH HH ...\" [--hex] [--max-count N] [--sector N[-M]]\n"
    "              [--owners] TARGET\n";
const char* const MapUsage = "vantor --map [--hex] TARGET\n";
const char* const WhoseUsage = "vantor --whose N[-M] [--hex] TARGET\n";
const char* const ExtentsUsage = "vantor --extents PATH|#N [--hex] TARGET\n";
const char* const DumpUsage = "vantor --dump [--sector N[-M] | --offset N] TARGET\n";
const char* const StructUsage = "vantor --struct KIND|auto --sector N [--hex] TARGET\n";
// UsageOfRun does not choose this form or CustomiseUsage, so a usage error never shows them; they
// appear in the help alone.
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
    "  --raw          open an image container as its own bytes (see below)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Image containers open as the disk inside, for reading only: EnCase E01 (and\n"
    "its .E02 ... segments), AFF, VMDK, VHD, VHDX, and the first piece of a raw\n"
    "image split into NAME.001 (or .000, .00, .aa) and the pieces that follow. A\n"
    "file is one only when its extension and its first bytes agree (.E01 and\n"
    "\"EVF\", .vmdk and \"KDMV\" or a descriptor, ...), or, for a split image, when\n"
    "its next piece exists and the pieces but the last are of one size; any\n"
    "other file, and every file with --raw, is its own bytes.\n"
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
    "  --struct KIND     print the disk structure that sector N (--sector N)\n"
    "                    holds, a line for each field: OFFSET, NAME, VALUE and\n"
    "                    notes (a check that holds or fails, the sector a field\n"
    "                    names), separated by tabs; with --hex the offsets in\n"
    "                    hexadecimal. KIND is auto (the kind that the sector's\n"
    "                    place and content choose, as Ctrl-T does) or one of\n"
    "                    mbr gpt gpt-entries fat fat32 fsinfo exfat ntfs ext\n"
    "                    fat-dir iso; exit 2 when the sector holds no such one\n"
    "  --owners          after each match of --find or --find-hex, a tab and what\n"
    "                    owns its sector, as --whose says it\n"
    "A search exits with 0 when it found something, 1 when it found nothing, 2 on\n"
    "an error. On a terminal a search shows its progress on standard error.\n"
    "\n"
    "What the target holds, read from its partition table and file systems:\n"
    "  --map             print FIRST LAST and what lies there (a partition with its\n"
    "                    type, \"Unpartitioned space\", the table's own sectors), a\n"
    "                    tab and the file system found in it, for each region in\n"
    "                    sector order\n"
    "  --whose N[-M]     print SECTOR and what owns it for each sector N (to M): the\n"
    "                    files with the bytes of each that it holds, \"(deleted)\"\n"
    "                    for a deleted one, or what the sector is for (\"inode\n"
    "                    table\", \"content, unallocated\")\n"
    "  --extents PATH    print FIRST LAST for each run of the file's sectors in the\n"
    "                    file's order, then its size in bytes; #N names a file by\n"
    "                    its inode or MFT entry number (deleted files too)\n"
    "These exit with 1 when there is nothing to tell (no table or file system; no\n"
    "file owns the sectors; no such file) and 2 on an error. The numbers are\n"
    "absolute sectors of the target, in hexadecimal with --hex.\n"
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
    "  Ctrl-W    where is this sector: its partition, file system, block and the\n"
    "            files that own it (while a file is followed, that file first)\n"
    "  Ctrl-L    the layout: partitions and gaps; Enter goes to the first sector\n"
    "  Ctrl-G    go to a file (a path in the file system shown, or #N) and follow it\n"
    "  Ctrl-PgDn/Ctrl-PgUp  next/previous sector of the file followed, across its\n"
    "            fragments (also Esc followed at once by PgDn or PgUp)\n"
    "  Ctrl-U    undo the newest write to the target, in this run or an earlier one\n"
    "  Ctrl-D    the data at byte 0 (or at the bytes found) read as numbers,\n"
    "            times, a GUID and texts, until a key\n"
    "  Ctrl-T    the sector read as the disk structure it holds (MBR, GPT, a\n"
    "            boot sector, a superblock, directory entries): Left/Right\n"
    "            another kind, Up/Down a field, Enter goes to the sector a\n"
    "            field names, Esc closes\n"
    "In edit mode (F3) Ctrl-D keeps that window beside the cursor, on its\n"
    "bytes, until Ctrl-D or Esc; Ctrl-T's Enter takes a new value for a numeric\n"
    "field into the sector being edited (and offers a GPT CRC32 that no longer\n"
    "holds); F4 writes them after its question, as any edit.\n"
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

// A command line that cannot be run: the problem, the form of the run it
// was meant to be and where help is; the exit status is 2. Texts from the
// command line inside the problem come escaped (EscapeControlBytes).
int UsageError(const CommandLine& line, const std::string& problem) {
    // line.Usage goes into a %s, so it has to be set before anything can fail. ReadCommandLine
    // does that before it reads the first option.
    std::fprintf(stderr, "vantor: %s\nUsage: %sTry 'vantor --help' for more information.\n",
                 problem.c_str(), line.Usage);
    // Callers return this value straight on. It is 2, and any result of 0 or more ends the
    // reading, while -1 lets it go on.
    return 2;
}

// Gives a digit's value, or -1 for a character that is no digit in the given base. Letters are
// worked out even for base 10 and then refused by the last test: 'a' gives 10, which is not below
// 10.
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
    // The prefix is tested before the suffix, and just one of them is removed. So "1Fh" and "0x1F"
    // both give 31 and "12h" gives 18, but "0x1Fh" fails because the h is left among the digits. A
    // bare "0x" is too short for the prefix rule and fails as decimal at the x.
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        base = 16;
        text.remove_suffix(1);
    }
    if (text.empty()) return false;
    // The limit is the signed maximum although the result is unsigned, because the batch run later
    // casts sectors and offsets to int64_t. A larger number would turn negative there.
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
    uint64_t result = 0;
    for (char c : text) {
        int digit = DigitValue(c, base);
        // The overflow test comes before the multiplication, so result never passes the limit.
        // With 922337203685477580 read so far, a 7 still fits and gives exactly INT64_MAX; for an
        // 8 the quotient is one less, and the number is refused.
        if (digit < 0 || result > (limit - static_cast<uint64_t>(digit)) / base) return false;
        result = result * base + static_cast<uint64_t>(digit);
    }
    // Written on success alone: after a failure the caller's variable still holds what it held
    // before.
    value = result;
    return true;
}

// --sector's value: N, or the ranges N-M and N- of a batch run.
bool ReadSectorValue(std::string_view text, StartPlaceRequest& place) {
    size_t dash = text.find('-');
    // Both flags are set anew on each call, so a second --sector without a dash cancels the range
    // of an earlier one. Last may keep its old value then, but it is read only for a range that
    // has an end.
    place.Range = dash != std::string_view::npos;
    place.RangeToEnd = place.Range && dash + 1 == text.size();
    if (!place.Range) return ReadOptionNumber(text, place.First);
    // The text splits at the first dash. "5-9" gives 5 and 9, "5-" gives 5 with RangeToEnd set and
    // Last untouched. "-9" fails on its empty first number, and "1-2-3" fails because "2-3" is no
    // number.
    if (!ReadOptionNumber(text.substr(0, dash), place.First)) return false;
    return place.RangeToEnd || ReadOptionNumber(text.substr(dash + 1), place.Last);
}

// The text of --find as the F8 field takes typed characters: each its CP437
// code. A byte that is no UTF-8 character stands for itself. False, with
// the character in missing, for a character that CP437 lacks.
bool Cp437Pattern(std::string_view text, std::string& bytes, std::string& missing) {
    // The caller passes the stored pattern itself, so clearing it makes a repeated --find replace
    // the earlier text instead of adding to it.
    bytes.clear();
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        // The call moves i past what it has read, and nothing else in the loop moves it. The start
        // is kept so that the raw byte, or the whole character that cannot be coded, can still be
        // taken from the text.
        int32_t character = NextUtf8Character(text, i);
        if (character < 0) {
            bytes += text[start];
            continue;
        }
        int code = Cp437FromUnicode(static_cast<char32_t>(character));
        if (code < 0) {
            // The character is handed back as it was typed; TakeFind escapes it before it goes
            // into a message.
            missing = std::string(text.substr(start, i - start));
            return false;
        }
        bytes += static_cast<char>(code);
    }
    return true;
}

// Turns a batch action back into its option's text for error messages. The callers ask once an
// action has been chosen, so the empty text is merely the answer for None. A new action needs a
// case here, or its messages would name no option.
const char* BatchOptionName(BatchAction action) {
    switch (action) {
    case BatchAction::Find:
        return "--find";
    case BatchAction::FindHex:
        return "--find-hex";
    case BatchAction::Dump:
        return "--dump";
    case BatchAction::Struct:
        return "--struct";
    case BatchAction::Map:
        return "--map";
    case BatchAction::Whose:
        return "--whose";
    case BatchAction::Extents:
        return "--extents";
    default:
        return "";
    }
}

// The batch run that an option asks for; -1 to go on, or the exit status
// of an error (another batch run asked for already).
int SetBatch(CommandLine& line, BatchAction action, const std::string& name) {
    CommandLineOptions& options = line.Options;
    // The same option may come twice: the action stays and the later value replaces the earlier
    // one. Two different actions are refused, in whichever order they come, so one command line
    // runs one batch action.
    if (options.Batch != BatchAction::None && options.Batch != action)
        return UsageError(line, std::string(BatchOptionName(options.Batch)) + " and " + name +
                                    " exclude each other");
    options.Batch = action;
    return -1;
}

// The start place that an option asks for, as given (shown: escaped).
int SetStart(CommandLine& line, StartPlace place, const std::string& name,
             const std::string& shown) {
    CommandLineOptions& options = line.Options;
    // A repeated --sector passes, and its last value counts. Mixing it with --offset is refused
    // because both store their number in the same field, First.
    if (options.Start != StartPlace::None && options.Start != place)
        return UsageError(line, "--sector and --offset exclude each other");
    options.Start = place;
    // Kept for messages that are made later, such as "--sector 5-9", when the argument itself is
    // no longer at hand. It holds the escaped text, so those messages can print it as it stands.
    options.StartText = name + " " + shown;
    return -1;
}

int TakeFind(CommandLine& line, const std::string& value) {
    std::string missing;
    // Reached by "--find=" and by an empty argument. It is tested before the conversion, which
    // would accept an empty text and leave an empty pattern.
    if (value.empty()) return UsageError(line, "--find: the text is empty");
    if (!Cp437Pattern(value, line.Options.Pattern, missing))
        return UsageError(line, "--find: the character '" + EscapeControlBytes(missing) +
                                    "' is not in the PC character set (--find-hex takes any "
                                    "bytes)");
    return SetBatch(line, BatchAction::Find, "--find");
}

int TakeSector(CommandLine& line, const std::string& value, const std::string& shown) {
    CommandLineOptions& options = line.Options;
    // The start place is settled before the value is parsed, so a clash with --offset is reported
    // first, even when the number is bad as well.
    if (int code = SetStart(line, StartPlace::Sector, "--sector", shown); code >= 0) return code;
    if (!ReadSectorValue(value, options))
        return UsageError(line, "--sector: '" + shown + "' is not a sector number or range");
    // Only a range with both ends can be the wrong way round. One sector given as "5-5" passes,
    // and "5-" is left out of the test because Last was not read for it. Whether the sectors lie
    // inside the target cannot be told here; RunBatch checks that once the target is open.
    if (options.Range && !options.RangeToEnd && options.Last < options.First)
        return UsageError(line, "--sector " + shown + ": the range ends before it starts");
    return -1;
}

int TakeOffset(CommandLine& line, const std::string& value, const std::string& shown) {
    CommandLineOptions& options = line.Options;
    if (int code = SetStart(line, StartPlace::Offset, "--offset", shown); code >= 0) return code;
    // An offset is a single place. CheckOptionsTogether looks at Range without asking which option
    // set it, so the flags must not be left on here.
    options.Range = options.RangeToEnd = false;
    if (!ReadOptionNumber(value, options.First))
        return UsageError(line, "--offset: '" + shown + "' is not a byte offset");
    return -1;
}

// --struct's kind: "auto" or a kind's key.
int TakeStruct(CommandLine& line, const std::string& value, const std::string& shown) {
    // This check is what lets RunStruct use the result of StructureKindFromKey without testing it:
    // any kind but "auto" that gets past here has a key. The list in the message is built from the
    // kinds themselves, so it follows when a kind is added.
    if (value != "auto" && !StructureKindFromKey(value)) {
        std::string keys;
        for (StructureKind kind : AllStructureKinds())
            keys += std::string(" ") + StructureKindKey(kind);
        return UsageError(line, "--struct: '" + shown +
                                    "' is no kind of structure; auto or one of" + keys);
    }
    line.Options.StructKind = value;
    return SetBatch(line, BatchAction::Struct, "--struct");
}

// --whose's sectors: N or N-M.
int TakeWhose(CommandLine& line, const std::string& value, const std::string& shown) {
    CommandLineOptions& options = line.Options;
    if (int code = SetBatch(line, BatchAction::Whose, "--whose"); code >= 0) return code;
    // RunBatch starts its "past the end" message with this text, since the upper bound can be
    // compared only after the target has been opened.
    options.WhoseText = "--whose " + shown;
    const size_t dash = value.find('-');
    const std::string_view text(value);
    // Unlike --sector, this range needs both ends: for "5-" the part after the dash is empty,
    // which is no number, so the value is refused.
    bool read = dash == std::string::npos
                    ? ReadOptionNumber(text, options.WhoseFirst)
                    : ReadOptionNumber(text.substr(0, dash), options.WhoseFirst) &&
                          ReadOptionNumber(text.substr(dash + 1), options.WhoseLast);
    if (!read) return UsageError(line, "--whose: '" + shown + "' is not a sector number or range");
    // A single sector becomes a range of one, so that RunWhose gets a first and a last sector in
    // either case: "--whose 7" stands for 7 to 7.
    if (dash == std::string::npos) options.WhoseLast = options.WhoseFirst;
    if (options.WhoseLast < options.WhoseFirst)
        return UsageError(line, "--whose " + shown + ": the range ends before it starts");
    return -1;
}

int TakeExtents(CommandLine& line, const std::string& value) {
    if (value.empty()) return UsageError(line, "--extents: the path is empty");
    // The path is stored as given, without looking whether it exists: the file system it belongs
    // to is inside the target, which is not open yet. RunExtents receives it later.
    line.Options.FileName = value;
    return SetBatch(line, BatchAction::Extents, "--extents");
}

// --journal's target, named once.
int TakeJournalTarget(CommandLine& line, const std::string& target) {
    // An empty target comes from "--journal=" or from an empty argument; an option with no
    // argument after it has already been refused by NextValue.
    if (target.empty()) return UsageError(line, "option '--journal' needs a target");
    line.ListJournal = true;
    line.JournalTarget = target;
    return -1;
}

// An option that takes a value: its name, the value as given. -1 to go
// on, or the exit status of an error.
int TakeOptionWithValue(CommandLine& line, const std::string& name, const std::string& value) {
    // Two forms of the value go on from here: the raw one is parsed and stored, the escaped one is
    // for messages. Parsing the escaped one would change a pattern or a path that holds control
    // bytes.
    const std::string shown = EscapeControlBytes(value);
    if (name == "--journal") return TakeJournalTarget(line, value);
    if (name == "--find") return TakeFind(line, value);
    if (name == "--find-hex") {
        // The hexadecimal text is kept unparsed. TakePattern in the batch run turns it into bytes
        // and reports a bad entry, so that mistake is not found while the command line is read.
        line.Options.Pattern = value;
        return SetBatch(line, BatchAction::FindHex, name);
    }
    if (name == "--max-count") {
        if (!ReadOptionNumber(value, line.Options.MaxCount))
            return UsageError(line, "--max-count: '" + shown + "' is not a number");
        // The flag tells a count of 0 from no count at all: with "--max-count 0" RunFind returns
        // at once with nothing found, and without the option the search has no limit.
        line.Options.MaxCountGiven = true;
        return -1;
    }
    if (name == "--sector") return TakeSector(line, value, shown);
    if (name == "--struct") return TakeStruct(line, value, shown);
    if (name == "--whose") return TakeWhose(line, value, shown);
    if (name == "--extents") return TakeExtents(line, value);
    // What is left is taken to be --offset without a test. Each other name in TakesValue therefore
    // needs its own branch above; a name added there alone would have its value read as a byte
    // offset.
    return TakeOffset(line, value, shown);
}

// Decides for both spellings whether an option has a value: TakeOption asks it with the part
// before "=" and with the whole argument. The comparison is exact, so "--sector=12" as a whole
// gives false.
bool TakesValue(std::string_view name) {
    return name == "--find" || name == "--find-hex" || name == "--sector" || name == "--offset" ||
           name == "--max-count" || name == "--journal" || name == "--struct" ||
           name == "--whose" || name == "--extents";
}

// The argument is the option, alone or with its value after "=".
bool IsOption(const char* arg, const char* name) {
    size_t length = std::strlen(name);
    // The character after the name decides: "--find-hex" starts with "--find" but goes on with
    // "-", so it does not count as --find. That character can be read because the comparison has
    // just matched the whole name, so the argument is at least that long.
    return std::strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

// The form of the command line that a usage error shows: the run that the
// options ask for, looked for before they are read, so that an error found
// before the option that decides it still shows that run's form.
const char* UsageOfRun(int argc, const char* const* argv) {
    bool journal = false, startPlace = false, searchOption = false;
    // The scan ends at a bare "--", as the options do in ReadCommandLine, so a target named
    // "--dump" after it does not change the form shown.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* arg = argv[i];
        if (IsOption(arg, "--find")) return FindUsage;
        if (IsOption(arg, "--find-hex")) return FindHexUsage;
        if (IsOption(arg, "--dump")) return DumpUsage;
        if (IsOption(arg, "--struct")) return StructUsage;
        if (IsOption(arg, "--map")) return MapUsage;
        if (IsOption(arg, "--whose")) return WhoseUsage;
        if (IsOption(arg, "--extents")) return ExtentsUsage;
        // These options do not settle the run by themselves, so they are only noted while the scan
        // goes on. In "--sector 5 --find x" the start place is seen first, yet the form shown is
        // that of --find.
        journal |= IsOption(arg, "--journal");
        startPlace |= IsOption(arg, "--sector") || IsOption(arg, "--offset");
        searchOption |= IsOption(arg, "--any-case") || IsOption(arg, "--hex") ||
                        IsOption(arg, "--max-count") || IsOption(arg, "--owners");
        // The value of an option is no option of its own.
        if (TakesValue(arg) && i + 1 < argc && argv[i + 1][0] != '-') ++i;
    }
    // The order ranks the noted options when no batch option was found: a journal first, then
    // options that belong to a search, then a start place. "--sector 5 --hex" shows the --find
    // form, for instance.
    if (journal) return JournalUsage;
    if (searchOption) return FindUsage;
    if (startPlace) return StartPlaceUsage;
    return InteractiveUsage;
}

// An option's value given as the next argument. Another option is never
// taken for it (--journal --read-only lists no journal of a file named
// "--read-only"): a value that starts with "-" is given after "=".
int NextValue(const CommandLine& line, const std::string& name, int argc, const char* const* argv,
              int& i, const char*& value) {
    // Only the wording differs by option; the same two checks, no next argument and one that
    // starts with "-", apply to each option that comes here.
    const char* missing = name == "--journal" ? "needs a target" : "requires an argument";
    if (i + 1 >= argc) return UsageError(line, "option '" + name + "' " + missing);
    const std::string next = EscapeControlBytes(argv[i + 1]);
    if (argv[i + 1][0] == '-')
        return UsageError(line, "option '" + name + "' " + missing + "; '" + next +
                                    "' is taken for an option (" + name + "=" + next +
                                    " gives a value that starts with '-')");
    // i is the caller's loop index, moved on through TakeOption. Without this step ReadCommandLine
    // would read the value a second time, as a parameter.
    value = argv[++i];
    return -1;
}

// The help, the forms of the command line first.
bool PrintHelp() {
    // The first form follows "Usage: " and the others follow seven blanks, so that all of them
    // start in the same column. Everything is gathered into one text, so a single result tells
    // whether the output could be written.
    std::string help = std::string("Usage: ") + InteractiveUsage;
    for (const char* form : {StartPlaceUsage, CustomiseUsage, JournalUsage, FindUsage, FindHexUsage,
                             DumpUsage, StructUsage, MapUsage, WhoseUsage, ExtentsUsage, InfoUsage})
        help += std::string("       ") + form;
    help += HelpBody;
    return DosWriteOutput(help);
}

// An option without a value: true when name is one, set in line.
bool TakeFlag(CommandLine& line, const std::string& name) {
    struct Flag {
        const char* Name;
        bool* Set;
    };
    // The table points into the line being filled, so it is built on each call. A new switch needs
    // only a row here and, where it belongs to certain runs, a rule in CheckOptionsTogether.
    const Flag flags[] = {
        {"--read-only", &line.ReadOnly},
        {"--no-journal", &line.NoJournal},
        {"--no-mouse", &line.NoMouse},
        {"--any-case", &line.Options.AnyCase},
        {"--hex", &line.Options.HexNumbers},
        {"--owners", &line.Options.Owners},
        {"--raw", &line.Raw},
    };
    for (const Flag& flag : flags) {
        // The whole argument must match, so a switch takes no value: "--hex=1" is found neither
        // here nor among the options with values, and ends as unrecognized.
        if (name == flag.Name) {
            *flag.Set = true;
            return true;
        }
    }
    // False means only that the name is not a switch; TakeOption then reports it as unrecognized,
    // so this has to stay the last lookup there.
    return false;
}

// One option of argv (argv[i], which starts with "-"), its value taken
// from the next argument where it has one. -1 to go on, or the exit status.
int TakeOption(CommandLine& line, int argc, const char* const* argv, int& i) {
    const char* arg = argv[i];
    const std::string name = arg;
    // --name=value or --name value for the options that take one.
    if (const char* equals = std::strchr(arg, '=');
        equals != nullptr && TakesValue(std::string_view(arg, static_cast<size_t>(equals - arg))))
        return TakeOptionWithValue(line, std::string(arg, equals), equals + 1);
    // An option still without its value gets here, as the form with "=" has returned above. That
    // form splits at the first "=", so "--find=a=b" looks for "a=b".
    if (TakesValue(name)) {
        const char* value = nullptr;
        if (int code = NextValue(line, name, argc, argv, i, value); code >= 0) return code;
        return TakeOptionWithValue(line, name, value);
    }
    // Help and version act as soon as they are met: the arguments after them are not read and
    // CheckRun does not run. A mistake in an earlier argument is still reported instead. The
    // status is 2 when the text could not be written.
    if (name == "--help" || name == "-h") return PrintHelp() ? 0 : 2;
    if (name == "--version" || name == "-V")
        return DosWriteOutput("vantor " VANTOR_VERSION "\n") ? 0 : 2;
    if (name == "--dump") return SetBatch(line, BatchAction::Dump, name);
    if (name == "--map") return SetBatch(line, BatchAction::Map, name);
    if (TakeFlag(line, name)) return -1;
    return UsageError(line, "unrecognized option '" + EscapeControlBytes(arg) + "'");
}

// The options that only make sense together.
int CheckOptionsTogether(const CommandLine& line) {
    // These rules run after the last argument has been read, so the order of the options does not
    // matter: "--hex --find x" is as good as "--find x --hex".
    const CommandLineOptions& options = line.Options;
    bool search = options.Batch == BatchAction::Find || options.Batch == BatchAction::FindHex;
    bool holds = options.Batch == BatchAction::Map || options.Batch == BatchAction::Whose ||
                 options.Batch == BatchAction::Extents;
    if (options.AnyCase && options.Batch != BatchAction::Find)
        return UsageError(line, "--any-case goes with --find");
    const bool structure = options.Batch == BatchAction::Struct;
    if (options.HexNumbers && !search && !holds && !structure)
        return UsageError(line, "--hex goes with --find, --find-hex, --map, --whose, "
                                "--extents and --struct");
    // RunStruct reads options.First alone and takes it for a sector number. An offset, a missing
    // start or any range, even "5-5", is therefore stopped here.
    if (structure && (options.Start != StartPlace::Sector || options.Range))
        return UsageError(line, "--struct decodes one sector: --sector N");
    if (options.Owners && !search)
        return UsageError(line, "--owners goes with --find and --find-hex");
    // These three runs work from the whole target or from their own value and are given no start
    // place, so one is refused rather than ignored.
    if (holds && options.Start != StartPlace::None)
        return UsageError(line, options.StartText +
                                    " goes with --find, --find-hex, --dump and "
                                    "the screen, not with " +
                                    BatchOptionName(options.Batch));
    if (options.MaxCountGiven && !search)
        return UsageError(line, "--max-count goes with --find and --find-hex");
    // With this rule, and those above for the other batch runs, an offset in ChooseSectors can
    // come only from a dump.
    if (search && options.Start == StartPlace::Offset)
        return UsageError(line, "--offset goes with --dump and the screen; a search starts at a "
                                "sector (--sector N)");
    if (options.Range && options.Batch == BatchAction::None)
        return UsageError(line, "a range of sectors goes with --find and --dump; the screen "
                                "opens at one sector");
    // RunBatch takes Parameters[0] without looking at the count, so exactly one parameter has to
    // be ensured before it is called.
    if (options.Batch != BatchAction::None && line.Parameters.size() != 1)
        return UsageError(line, std::string(BatchOptionName(options.Batch)) + " takes one TARGET");
    return -1;
}

// The runs that stand apart: the listing of a journal, and a start place,
// which needs a target named on the command line (not the prompt, not
// "/I").
int CheckRun(const CommandLine& line) {
    const CommandLineOptions& options = line.Options;
    // The listing names its one target after the option.
    if (line.ListJournal && !line.Parameters.empty())
        return UsageError(line, "--journal lists one target; '" +
                                    EscapeControlBytes(line.Parameters[0]) + "' is one too many");
    // The listing is a run of its own.
    if (line.ListJournal &&
        (options.Batch != BatchAction::None || options.Start != StartPlace::None))
        return UsageError(line, "--journal lists the recorded writes alone; it takes no other "
                                "run's options");
    // The journal rules come first, so "--journal x --find y" is told that the listing stands
    // alone, before any rule about single options can speak.
    if (int code = CheckOptionsTogether(line); code >= 0) return code;
    // The order of the tests matters: Parameters[0] is looked at only after the rule has accepted
    // the list. A batch run is left out because its own count of targets has been checked already.
    // The upper case makes "/i" count as "/I".
    if (options.Start != StartPlace::None && options.Batch == BatchAction::None &&
        (!TargetFromCommandLineRule(line.Parameters) || UpperCase(line.Parameters[0]) == "/I"))
        return UsageError(line, options.StartText + ": needs a TARGET");
    return -1;
}

} // namespace

// Fills line from argv and returns -1 when the program is to go on, or the exit status when it is
// to end: 0 after help or version, 2 after an error. On an exit status line may be filled only in
// part.
int ReadCommandLine(int argc, const char* const* argv, CommandLine& line) {
    line = CommandLine{};
    // This has to stand after the reset, which would wipe it, and before the loop, whose errors
    // print it.
    line.Usage = UsageOfRun(argc, argv);
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool shortOption = std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-V") == 0;
        // Only "--" words, -h and -V are options. Anything else, such as "/B" or "-x", is kept as
        // a parameter in the order given, and after a bare "--" so is every argument: "-- --odd"
        // names a target "--odd".
        if (!options || !(std::strncmp(arg, "--", 2) == 0 || shortOption)) {
            line.Parameters.emplace_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (int code = TakeOption(line, argc, argv, i); code >= 0) {
            return code;
        }
    }
    // Checked once the loop is done, because the rules count the parameters and compare options
    // that may stand anywhere on the line.
    if (int code = CheckRun(line); code >= 0) return code;
    // A batch run and a listing never write: their target is opened for
    // reading only.
    if (line.Options.Batch != BatchAction::None || line.ListJournal) line.ReadOnly = true;
    return -1;
}
