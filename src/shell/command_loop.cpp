// The read-mode command loop and quitting.
#include "shell/command_loop.h"

#include "platform/dos.h"
#include "platform/pc.h"
#include "shell/program_state.h"

void CommandLoop() {
    State.LastKey = ReadKeyCode();
    if (State.LastKey == KeyEsc) State.QuitRequested = true;
}

void ConfirmQuit(const std::string&) { State.QuitRequested = true; }

void ExitProgram() {
    if (!State.TargetIsDisk && DosFileIsOpen(State.TargetFile)) DosCloseFile(State.TargetFile);
    DosChangeDirectory(State.StartDirectory);
    WriteColourSelect(State.SavedBorder);
    SetCursorShape(State.SavedCursorShape);
    ConsoleSetTextAttribute(static_cast<uint8_t>(State.SavedTextAttribute & 0x0F));
    ConsoleClearScreen();
    ConsoleGotoXY(1, 1);
    DosProgramEnd(0);
}
