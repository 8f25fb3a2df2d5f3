// The run itself: what the command line asked of it, the start directory,
// and the screen state found at start, given back at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/screen_writer.h"

// Where a run starts: --sector N (a range N-M or N- for a batch run) or
// --offset N.
enum class StartPlace { None, Sector, Offset };

struct StartPlaceRequest {
    StartPlace Start = StartPlace::None;
    uint64_t First = 0;      // the sector, the first of a range, or the offset
    bool Range = false;      // --sector N-M or N-
    bool RangeToEnd = false; // N-: up to the last sector
    uint64_t Last = 0;       // M
    std::string StartText;   // the option as given ("--sector 0x1F"), for messages
};

struct Session {
    // The command line's parameters (the GNU options taken out) as typed:
    // file names keep their case.
    std::vector<std::string> Parameters;
    // The first and second of them, upper-cased.
    std::string Param1, Param2;
    // --read-only: every target of the run is opened for reading only.
    bool ReadOnlyRun = false;
    // --no-journal: the run's writes are not recorded in the write journal.
    bool NoJournalRun = false;
    // --sector or --offset: where the target named on the command line
    // opens.
    StartPlaceRequest StartAt;
    // The first parameter names the target (TargetFromCommandLineRule).
    bool TargetFromCommandLine = false;
    // Set for good the first time the user asks for another target (F5):
    // from then on no failure to open a target ends the program.
    bool ChoosingAnother = false;
    // Made the current directory again at exit.
    std::string StartDirectory;
    // A recovery file is open (the recovery file's commands open and close
    // it; the main screen shows it).
    bool RecoveryOpen = false;

    // The colour-select register's value found at start (AND C0h), the
    // cursor shape and the console text attribute: put back at exit.
    uint8_t SavedBorder = 0;
    uint16_t SavedCursorShape = 0;
    uint8_t SavedTextAttribute = 0x07;
};

// True when the program has exactly two parameters, or exactly one that is
// not "/B": the first parameter then names the target.
bool TargetFromCommandLineRule(const Session& session);
// The same rule over the parameters as typed.
bool TargetFromCommandLineRule(const std::vector<std::string>& parameters);
// Upper-cases a text character by character (the command line, disk names).
std::string UpperCase(std::string text);
