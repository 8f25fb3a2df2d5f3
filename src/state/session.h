// The run itself: the command line, the start directory, and the screen
// state found at start, given back at exit.
#pragma once

#include <cstdint>
#include <string>

#include "ui/screen_writer.h"

struct Session {
    // The first and second command-line parameters, upper-cased.
    std::string Param1, Param2;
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
// Upper-cases a text character by character (the command line, disk names).
std::string UpperCase(std::string text);
