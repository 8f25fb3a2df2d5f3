// The program's own file: finding it, and reading and writing the record
// that holds the settings block.
#pragma once

#include <string>

#include "custom/custom_state.h"
#include "state/program.h"

enum class ProgramFileSearch {
    Found,
    Escaped, // the user left the file-name prompt with Esc
};

// Determines ProgramFileName: the running program's own file, or, once that
// could not be opened, the name the user gives at the file-name prompt.
// Checks that the file can be read and replaced.
ProgramFileSearch FindProgramFile(CustomState& custom);
// Reads the settings record into SectorBuffer and starts working from the
// settings in use (the attributes of the colour slots, so monochrome ones
// after /B or Del). False when the record could not be read whole; then
// nothing that it would hold is used, and it is never written back.
bool ReadSettingsRecord(Program& p, Settings& working);
// working := the settings the record in SectorBuffer holds, which a fresh
// start of the program would use. False, and nothing changed, when no
// record was read.
bool ReadStoredSettings(const Program& p, Settings& working);
// Puts working into the record in SectorBuffer and replaces the record in
// the program file. False when it was not saved: no record was read, the
// file has changed meanwhile, or it could not be replaced.
bool SaveSettingsRecord(Program& p, const Settings& working);

// Tests: the file to use as the program's own (empty: the running program).
void SetProgramFileForTest(Program& p, const std::string& path);
