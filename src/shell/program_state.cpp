// The program state, the built-in settings, the colour slots and the
// command-line rule.
#include "shell/program_state.h"

#include "custom/settings_block.h"
#include "platform/pc.h"

ProgramState State;

const uint8_t MonochromeAttributes[ColourSlotCount + 1] = {
    0, 0x0F, 0x07, 0x07, 0x0F, 0x07, 0x70, 0x00, 0x8F, 0x07, 0x0F, 0x70,
};

void SetBuiltInSettings() {
    State.Settings = SettingsFromRecord(SettingsRecordImage.data());
}

void SetColours(bool colour) {
    State.ColourMode = colour;
    for (int slot = 1; slot <= ColourSlotCount; ++slot) {
        uint8_t attribute = colour ? State.Settings.Colours[slot - 1] : MonochromeAttributes[slot];
        State.ColorSlots[slot] = attribute;
        State.SlotMarker[slot] = std::string{AttrEscape, static_cast<char>(attribute)};
    }
    WriteColourSelect(AttrBorder());
}

std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void InitState() {
    State.CurrentSector = 0;
    State.RecordLength = 0;
    State.HexDigits = "0123456789ABCDEF";
    State.ShowNonAscii = false;
    State.TargetFromCommandLine = false;
    State.ChoosingAnother = false;
    State.HighlightRecords = false;
    State.TargetIsDisk = false;
    State.TargetReadOnly = false;
    State.QuitRequested = false;
    State.RecordParity = false;
    State.FoundShown = false;
    State.RecoveryOpen = false;
    State.InCustomization = false;
    State.TargetName.clear();
    // The state of the other modules starts afresh as well.
    ResetModuleStates();
    State.Param1 = UpperCase(ParamStr(1));
    State.Param2 = UpperCase(ParamStr(2));
    ForgetWindows();
    State.StartDirectory.clear();
    DosGetCurrentDirectory(State.StartDirectory);
    // A monochrome adapter starts in the monochrome attributes as "/B"
    // does: the colour bytes all look alike there, and its user cannot know
    // of "/B". Ins still gives the colour bytes.
    bool monochrome = State.Param1 == "/B" || State.Param2 == "/B" || BiosVideoMode() == 7;
    SetColours(!monochrome);
}

bool TargetFromCommandLineRule() {
    int count = ParamCount();
    return count == 2 || (count == 1 && State.Param1 != "/B");
}
