// The read-mode command loop and quitting.
#include "shell/command_loop.h"

#include "custom/customize.h"
#include "display/main_screen.h"
#include "display/status_line.h"
#include "display/toggles.h"
#include "edit/edit_mode.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "print/print_sectors.h"
#include "recovery/recovery_file.h"
#include "search/search.h"
#include "search/seek.h"
#include "shell/program_state.h"
#include "target/open_target.h"
#include "target/sector_access.h"

namespace {

// Ctrl-Z: the customisation screen borrows SectorBuffer, so the sector is
// read again; then the screen is redrawn in the colours it may have changed.
void CustomizeAndRefresh() {
    if (Customize(State) == Outcome::EndProgram) ExitProgram();
    ReadCurrentSector(State);
    SwitchColours(State, true);
    ShowStatusLine(State, State.View.CurrentSector);
}

struct ReadCommand {
    KeyCode Key;
    void (*Command)();
    // The found-bytes highlight is removed before the command runs.
    bool ClearsFound;
};

const ReadCommand ReadCommands[] = {
    {KeyF1, [] { ToggleRecoveryFile(State); }, false},
    {KeyF2, [] { WriteSectorToRecovery(State); }, false},
    {KeyF3, [] { EditMode(State); }, false},
    {KeyF4, [] { SeekSector(State); }, true},
    {KeyF5,
     [] {
         // The recovery file belongs to the target: it is closed before
         // another target is chosen.
         CloseRecoveryFile(State);
         if (NewTarget(State) == Outcome::EndProgram) ExitProgram();
     },
     false},
    {KeyF6, [] { FindHex(State); }, true},
    {KeyF7, [] { ToggleNonAscii(State); }, false},
    {KeyF8, [] { FindText(State); }, true},
    {KeyF9, [] { ConfirmQuit(" F9 "); }, false},
    {KeyF10, [] { ShowReadHelp(State); }, false},
    {KeyHome, [] { GoFirstSector(State); }, true},
    {KeyEnd, [] { GoLastSector(State); }, true},
    {KeyPgUp, [] { GoPreviousSector(State); }, true},
    {KeyUp, [] { GoPreviousSector(State); }, true},
    {KeyLeft, [] { GoPreviousSector(State); }, false},
    {KeyShiftTab, [] { GoPreviousSector(State); }, false},
    {KeyPgDn, [] { GoNextSector(State); }, true},
    {KeyDown, [] { GoNextSector(State); }, true},
    {KeyRight, [] { GoNextSector(State); }, false},
    {KeyTab, [] { GoNextSector(State); }, false},
    {KeyIns, [] { SwitchColours(State, true); }, false},
    {KeyDel, [] { SwitchColours(State, false); }, false},
    {KeyShiftF2, [] { SaveRange(State); }, false},
    {KeyShiftF4, [] { SeekOffset(State); }, true},
    {KeyShiftF7, [] { ToggleHexValues(State); }, false},
    {KeyShiftF8, [] { RepeatSearch(State); }, true},
    {KeyCtrlP, [] { PrintSectors(State); }, false},
    {KeyCtrlR, [] { ToggleRecordHighlight(State); }, false},
    {KeyCtrlZ, CustomizeAndRefresh, false},
    {KeyEsc, [] { ConfirmQuit(" Esc "); }, false},
    {KeyCtrlBreak, [] { ConfirmQuit(" Ctrl-Break "); }, false},
    {KeyCtrlC, [] { ConfirmQuit(" Ctrl-C "); }, false},
};

} // namespace

void RunReadCommand(KeyCode key) {
    for (const ReadCommand& entry : ReadCommands) {
        if (entry.Key != key) continue;
        if (entry.ClearsFound && State.View.FoundShown) {
            PaintGrid(State.Palette);
            State.View.FoundShown = false;
        }
        entry.Command();
        return;
    }
    Beep();
}

void CommandLoop() {
    do {
        State.Session.LastKey = ReadKeyCode();
        RunReadCommand(State.Session.LastKey);
    } while (!State.Session.QuitRequested);
}

void ConfirmQuit(const std::string& interruptKeyName) {
    if (State.Settings.NoConfirm) {
        State.Session.QuitRequested = true;
        return;
    }
    OpenWindow(State.Windows, 10, 20, 6, 40, AttrDialog(), FrameDoubleTop, "Interruption!",
               AttrDialog(), true, true);
    WriteMarked(12, 22, AttrFilename(),
                interruptKeyName + Marker(SlotDialog) + "has been struck. ");
    WriteAt(14, 23, AttrDialog(), "Quit Vantor? ");
    ShowCursor(true);
    PlaceCursor(14, 37);
    State.Session.LastKey = ReadKeyCode();
    ShowCursor(false);
    if (State.Session.LastKey == 'Y' || State.Session.LastKey == 'y')
        State.Session.QuitRequested = true;
    CloseWindow(State.Windows);
}

void ExitProgram() {
    if (!State.Target.TargetIsDisk && DosFileIsOpen(State.Target.TargetFile))
        DosCloseFile(State.Target.TargetFile);
    CloseRecoveryFile(State);
    State.Session.RecoveryOpen = false;
    DosChangeDirectory(State.Session.StartDirectory);
    WriteColourSelect(State.Session.SavedBorder);
    SetCursorShape(State.Session.SavedCursorShape);
    // A cleared screen on a black background, in the text colour found at
    // start, with the cursor top left.
    ConsoleSetTextAttribute(static_cast<uint8_t>(State.Session.SavedTextAttribute & 0x0F));
    ConsoleClearScreen();
    ConsoleGotoXY(1, 1);
    DosProgramEnd(0);
}
