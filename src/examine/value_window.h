// The value inspector's window: the bytes from a place in the sector read
// as integers, floating-point numbers, times, a GUID and texts, in a
// window of 38 x 22 cells over the grid's rows, on the half of the screen
// away from the place, so that the place stays in view. Read mode shows it
// for a moment (Ctrl-D); edit mode keeps it beside the cursor.
#pragma once

#include <cstdint>
#include <span>

#include "state/program.h"

enum class InspectorSide : uint8_t { Left, Right };

// The side that leaves the cell at column (1-80) in view: the cell that
// the user looks at or types into.
InspectorSide InspectorSideFor(int column);

// Opens the window on side (it takes a window slot; CloseWindow closes
// it) and writes the values of the bytes from position in the sector whose
// valid bytes are valid. The title names the position in the screen's
// number base.
void OpenInspector(WindowStack& windows, const Palette& palette, InspectorSide side,
                   std::span<const uint8_t> valid, int position, bool hexValues, bool explode);

// Ctrl-D in read mode: the window for the first found byte when a search
// or an offset sought has marked some, else for byte 0, until a key.
Outcome ShowDataAtPlace(Program& p);
