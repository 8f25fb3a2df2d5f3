// The command line: read once, by main, into one value that main passes
// on (to the batch run, the journal's listing, or start-up and from there
// into the Session). GNU options are taken out before the parameters (the
// target, "/B", "/I") are counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/session.h"

// What a run without the screen does: --find, --find-hex, --dump,
// --struct, and what the target holds: --map, --whose, --extents.
enum class BatchAction { None, Find, FindHex, Dump, Struct, Map, Whose, Extents };

// The options beyond --read-only, read and checked against each other:
// the start place (--sector, --offset), and what a batch run does. Numbers
// are read as they are given: decimal, or hexadecimal with 0x before them
// or h after them.
struct CommandLineOptions : StartPlaceRequest {
    BatchAction Batch = BatchAction::None;
    // --find: the text's characters as their CP437 codes; --find-hex: the
    // entry as given.
    std::string Pattern;
    bool AnyCase = false;    // --any-case
    bool HexNumbers = false; // --hex
    bool MaxCountGiven = false;
    uint64_t MaxCount = 0; // --max-count
    // --struct: a structure kind's key ("mbr", "fat32"), or "auto" for the
    // kind that the sector's place and content choose.
    std::string StructKind;
    bool Owners = false; // --owners: each match with what owns its sector
    // --whose N or N-M: the sectors, first to last.
    uint64_t WhoseFirst = 0;
    uint64_t WhoseLast = 0;
    std::string WhoseText; // as given, for messages
    // --extents: a path in the target's file systems, or "#N".
    std::string FileName;
};

struct CommandLine {
    std::vector<std::string> Parameters; // with the GNU options taken out
    bool ReadOnly = false;               // --read-only, a batch run, or a listing
    bool NoJournal = false;              // --no-journal
    bool ListJournal = false;            // --journal TARGET
    std::string JournalTarget;
    bool NoMouse = false; // --no-mouse
    bool Raw = false;     // --raw: image containers are their own bytes
    CommandLineOptions Options;
    // The form of the command line that a usage error shows: that of the
    // run the options ask for.
    const char* Usage = "";
};

// Reads argv (argv[0], the program's name, left out) into line. -1 to go
// on; otherwise the exit status after --help or --version (their text on
// standard output, 0, or 2 when it cannot be written) or after a usage
// error (the problem, the form of the run and where help is, on standard
// error: 2). Every usage error of the command line alone is found here,
// before anything looks at the terminal: an option whose value would be
// another option, options that exclude each other, a start place with no
// target named.
int ReadCommandLine(int argc, const char* const* argv, CommandLine& line);
