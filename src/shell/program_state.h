// The program state: the fields that several modules share (the target,
// the sector shown, the display switches, the settings, the colour slots and
// the saved screen state). A module's own state lives in that module.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "ui/screen_writer.h"

inline constexpr int SectorSize = 512;
inline constexpr int ColourSlotCount = 11;

// The persisted settings: two switches and the colour byte of each slot.
struct Settings {
    bool NoConfirm = false;
    bool HexValues = false;
    uint8_t Colours[ColourSlotCount] = {};
};

struct ProgramState {
    // Target and current sector. Sector numbers are 64-bit: every sector of
    // any file or device can be reached.
    std::string TargetName;
    bool TargetIsDisk = false;
    DosFile TargetFile;
    int DriveNumber = 0; // 0 = A:; -1 marks a rejected letter
    // The target could only be opened for reading (or the run is
    // --read-only): every write is refused.
    bool TargetReadOnly = false;
    int64_t CurrentSector = 0;
    int64_t LastSector = 0;
    uint8_t SectorBuffer[SectorSize] = {};
    int SectorLength = 0;
    bool LastSectorFull = false;
    bool SectorWritten = false;
    int64_t ShownSector = 0;
    bool TargetFromCommandLine = false;
    bool ChoosingAnother = false;
    std::string StartDirectory;
    bool RecoveryOpen = false;
    bool InCustomization = false;

    // Display switches.
    bool ShowNonAscii = false;
    bool FoundShown = false;
    bool HighlightRecords = false;
    int RecordLength = 0;
    bool RecordParity = false;
    std::string HexDigits = "0123456789ABCDEF";
    // Colour attributes are in use (false: monochrome, after /B or Del).
    bool ColourMode = true;

    ::Settings Settings;

    // Keyboard and loop.
    KeyCode LastKey = 0;
    bool QuitRequested = false;
    std::string Param1, Param2;

    // Saved platform state.
    uint8_t SavedBorder = 0;
    uint16_t SavedCursorShape = 0;
    // The console text attribute found at start (for the cleared screen at exit).
    uint8_t SavedTextAttribute = 0x07;

    // Colour slots 1 to 11 (index 0 unused) and their markers: FFh followed
    // by the slot's attribute.
    uint16_t ColorSlots[ColourSlotCount + 1] = {};
    std::string SlotMarker[ColourSlotCount + 1];
};

extern ProgramState State;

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

inline uint8_t SlotAttr(int slot) {
    return static_cast<uint8_t>(State.ColorSlots[slot] & 0xFF);
}
inline uint8_t AttrFilename() {
    return SlotAttr(SlotFilename);
}
inline uint8_t AttrDialog() {
    return SlotAttr(SlotDialog);
}
inline uint8_t AttrHeading() {
    return SlotAttr(SlotHeading);
}
inline uint8_t AttrMain() {
    return SlotAttr(SlotMain);
}
inline uint8_t AttrWait() {
    return SlotAttr(SlotWait);
}
inline uint8_t AttrChanged() {
    return SlotAttr(SlotChanged);
}
inline uint8_t AttrBorder() {
    return SlotAttr(SlotBorder);
}
inline uint8_t AttrFound() {
    return SlotAttr(SlotFound);
}
inline uint8_t AttrHelp() {
    return SlotAttr(SlotHelp);
}
inline uint8_t AttrHelpBright() {
    return SlotAttr(SlotHelpBright);
}
inline uint8_t AttrEditCursor() {
    return SlotAttr(SlotEditCursor);
}
// The marker of a slot, to switch colour inside a marked text.
inline const std::string& Marker(int slot) {
    return State.SlotMarker[slot];
}

// The attribute of each slot on a monochrome display.
extern const uint8_t MonochromeAttributes[ColourSlotCount + 1];

void SetBuiltInSettings();
void InitState();
void SetColours(bool colour);
bool TargetFromCommandLineRule();
// Upper-cases a text character by character (the command line, disk names).
std::string UpperCase(std::string text);

// The program's entry after the platform is started; ends through
// ExitProgram.
void StartUp();

// Gives the state of every module that keeps its own (prompt entries, the
// last search, the recovery file name) its start values.
void ResetModuleStates();
