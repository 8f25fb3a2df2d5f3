// The persisted settings: the two switches and the colour byte of each
// colour slot, as the settings block in the program's file carries them.
#pragma once

#include <cstdint>

inline constexpr int ColourSlotCount = 11;

struct Settings {
    bool NoConfirm = false;
    bool HexValues = false;
    uint8_t Colours[ColourSlotCount] = {};
};
