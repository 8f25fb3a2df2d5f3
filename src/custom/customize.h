// The customisation screen: the two switches and the eleven colours, seen
// at once on a miniature of the main screen, saved into the program's own
// file or used for the rest of the run.
#pragma once

#include <cstdint>

#include "state/program.h"

// The whole screen. On leaving it with S or Q the working settings become
// the program's settings (the caller sets the colour slots from them); when
// the file-name prompt is left with Esc nothing changes.
void Customize(Program& p);
// The line loop over the thirteen setting lines; returns on Esc.
void EditSettingLines(Program& p);
// Lets the user pick the attribute of the colour slot on the given line
// (2 to 12) from the 16 x 16 grid; stores it in the working settings.
void ColourPicker(Program& p, int top, int left, uint8_t attribute, int line);
// The miniature main screen in the working colours.
void SettingsPreview(const WindowStack& windows, const Settings& working);
