// Edit mode: changing the current sector in place.
#pragma once

#include <cstdint>

#include "state/program.h"

// What edit mode keeps while it runs.
struct EditState {
    int EditByte = 1; // the byte under the edit cursor, from 1
    bool EditHex = true;
    bool EditLowNibble = false;
    int EditPrevByte = 0; // 0: the cursor has not been drawn yet
    uint8_t EditSavedAttr = 0;
    int64_t EditBase = 0; // absolute offset of the sector's first byte
    bool EditLeave = false;
    // Ctrl-D: the value inspector follows the cursor until Ctrl-D or Esc
    // closes it (that Esc leaves edit mode open).
    bool InspectorOpen = false;

    // Where the label's numbers stand on row 24, set for each edit; the
    // start values are the classic layout.
    int AbsColumn = 32;
    int AbsWidth = 8;
    int SectorColumn = 49;
    int LabelStart = 25; // the cells the label takes, to blank them
    int LabelEnd = 54;
    int SecondStart = 0; // the "Sector:" part when it stands apart, else 0
    int SecondEnd = 0;

    // The bytes the read-mode screen showed on entry, as they were read:
    // slot 3 only matches a buffer that holds them, and a write goes ahead
    // only while the target still holds them.
    uint8_t ShownBytes[SectorSize] = {};
    int ShownLength = 0;
};

// F3: edits the current sector; F4 inside writes it back.
Outcome EditMode(Program& p);
