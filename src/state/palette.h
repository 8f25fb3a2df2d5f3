// The colour slots in use: the attribute of each slot and its marker, the
// two characters that switch to that attribute inside a marked text.
#pragma once

#include <cstdint>
#include <string>

#include "state/settings.h"
#include "ui/dialogs.h"
#include "ui/line_editor.h"

// Colour slots by name.
enum : int {
    SlotFilename = 1,
    SlotDialog,
    SlotHeading,
    SlotMain,
    SlotWait,
    SlotChanged,
    SlotBorder,
    SlotFound,
    SlotHelp,
    SlotHelpBright,
    SlotEditCursor,
};

struct Palette {
    // Colour slots 1 to 11 (index 0 unused) and their markers: FFh followed
    // by the slot's attribute.
    uint16_t ColorSlots[ColourSlotCount + 1] = {};
    std::string SlotMarker[ColourSlotCount + 1];
    // Colour attributes are in use (false: monochrome, after /B or Del).
    bool ColourMode = true;
};

inline uint8_t SlotAttr(const Palette& palette, int slot) {
    return static_cast<uint8_t>(palette.ColorSlots[slot] & 0xFF);
}
inline uint8_t AttrFilename(const Palette& palette) {
    return SlotAttr(palette, SlotFilename);
}
inline uint8_t AttrDialog(const Palette& palette) {
    return SlotAttr(palette, SlotDialog);
}
inline uint8_t AttrHeading(const Palette& palette) {
    return SlotAttr(palette, SlotHeading);
}
inline uint8_t AttrMain(const Palette& palette) {
    return SlotAttr(palette, SlotMain);
}
inline uint8_t AttrWait(const Palette& palette) {
    return SlotAttr(palette, SlotWait);
}
inline uint8_t AttrChanged(const Palette& palette) {
    return SlotAttr(palette, SlotChanged);
}
inline uint8_t AttrBorder(const Palette& palette) {
    return SlotAttr(palette, SlotBorder);
}
inline uint8_t AttrFound(const Palette& palette) {
    return SlotAttr(palette, SlotFound);
}
inline uint8_t AttrHelp(const Palette& palette) {
    return SlotAttr(palette, SlotHelp);
}
inline uint8_t AttrHelpBright(const Palette& palette) {
    return SlotAttr(palette, SlotHelpBright);
}
inline uint8_t AttrEditCursor(const Palette& palette) {
    return SlotAttr(palette, SlotEditCursor);
}
// The marker of a slot, to switch colour inside a marked text.
inline const std::string& Marker(const Palette& palette, int slot) {
    return palette.SlotMarker[slot];
}

// The "Editing Keys" window in the dialog colour, its key names in the
// filename colour.
inline EditingKeysColours EditingKeysColoursOf(const Palette& palette) {
    return {AttrDialog(palette), AttrFilename(palette)};
}
// A write's question in the dialog colour, its lines and keys in the
// filename colour.
inline QuestionColours QuestionColoursOf(const Palette& palette) {
    return {AttrDialog(palette), AttrFilename(palette)};
}

// The attribute of each slot on a monochrome display.
extern const uint8_t MonochromeAttributes[ColourSlotCount + 1];

// Fills the slots and their markers from the colour bytes of settings
// (colour) or the monochrome attributes, then sets the border from slot 7.
void SetColours(Palette& palette, const Settings& settings, bool colour);
