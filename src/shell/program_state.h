// The program state: the one Program of the run, its start values, the
// built-in settings and the colour slots.
#pragma once

#include <cstdint>
#include <string>

#include "state/program.h"

extern Program State;

inline uint8_t SlotAttr(int slot) {
    return SlotAttr(State.Palette, slot);
}
inline uint8_t AttrFilename() {
    return AttrFilename(State.Palette);
}
inline uint8_t AttrDialog() {
    return AttrDialog(State.Palette);
}
inline uint8_t AttrHeading() {
    return AttrHeading(State.Palette);
}
inline uint8_t AttrMain() {
    return AttrMain(State.Palette);
}
inline uint8_t AttrWait() {
    return AttrWait(State.Palette);
}
inline uint8_t AttrChanged() {
    return AttrChanged(State.Palette);
}
inline uint8_t AttrBorder() {
    return AttrBorder(State.Palette);
}
inline uint8_t AttrFound() {
    return AttrFound(State.Palette);
}
inline uint8_t AttrHelp() {
    return AttrHelp(State.Palette);
}
inline uint8_t AttrHelpBright() {
    return AttrHelpBright(State.Palette);
}
inline uint8_t AttrEditCursor() {
    return AttrEditCursor(State.Palette);
}
inline const std::string& Marker(int slot) {
    return Marker(State.Palette, slot);
}

void InitState();
inline void SetColours(bool colour) {
    SetColours(State.Palette, State.Settings, colour);
}
inline bool TargetFromCommandLineRule() {
    return TargetFromCommandLineRule(State.Session);
}

// The program's entry after the platform is started; ends through
// ExitProgram.
void StartUp();

// Gives the state of every module that keeps its own (prompt entries, the
// last search, the recovery file name) its start values.
void ResetModuleStates();
