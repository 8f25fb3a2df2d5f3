// The colour slots.
#include "state/palette.h"

#include "platform/pc/pc.h"
#include "ui/screen_writer.h"

// Each slot's attribute comes from the settings or from this table and is stored with its
// two-character marker; index 0 is a filler.
const uint8_t MonochromeAttributes[ColourSlotCount + 1] = {
    0, 0x0F, 0x07, 0x07, 0x0F, 0x07, 0x70, 0x00, 0x8F, 0x07, 0x0F, 0x70,
};

void SetColours(Palette& palette, const Settings& settings, bool colour) {
    palette.ColourMode = colour;
    for (int slot = 1; slot <= ColourSlotCount; ++slot) {
        // The settings count colours from 0, the slots from 1.
        uint8_t attribute = colour ? settings.Colours[slot - 1] : MonochromeAttributes[slot];
        palette.ColorSlots[slot] = attribute;
        palette.SlotMarker[slot] = std::string{AttrEscape, static_cast<char>(attribute)};
    }
    WriteColourSelect(AttrBorder(palette));
}
