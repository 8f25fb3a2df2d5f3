// What the customisation screen keeps while it runs and between its runs.
#pragma once

#include <cstdint>
#include <string>

#include "state/settings.h"

struct CustomState {
    // The customisation screen is running.
    bool InCustomization = false;
    // The settings the screen changes; the running program takes them over
    // only when the screen is left.
    Settings WorkingSettings;
    // The program file found by FindProgramFile.
    std::string ProgramFileName;
    // Tests: the file to use as the program's own (empty: the running
    // program's file).
    std::string ProgramFileForTest;
    // Where the record read by this pass of the screen starts in the file;
    // -1 when no record was read whole.
    int64_t RecordOffset = -1;
    // The current setting line: 0 and 1 are the switches, 2 to 12 the
    // colour slots 1 to 11. Line n stands on row n + 4.
    int SettingsLine = 0;
    int PointerLine = 0; // where the pointer was last drawn
};
