// The read-mode command loop and quitting.
#include "shell/command_loop.h"

#include "choose/choose_target.h"
#include "custom/customize.h"
#include "display/main_screen.h"
#include "display/toggles.h"
#include "edit/edit_mode.h"
#include "edit/undo_write.h"
#include "examine/structure_view.h"
#include "examine/value_window.h"
#include "explore/explore.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "print/print_sectors.h"
#include "recovery/recovery_file.h"
#include "search/search.h"
#include "search/seek.h"
#include "target/sector_access.h"
#include "ui/dialogs.h"

namespace {

// F5: the recovery file and what is known of the target's layout belong
// to the target, so they are let go before another target is chosen.
Outcome ChangeTarget(Program& p) {
    CloseRecoveryFile(p);
    ForgetExplored(p);
    return NewTarget(p);
}

// Ctrl-Z: the customisation screen borrows SectorBuffer, so the sector is
// read again; then the whole screen is drawn in the colours it may have
// changed (as Ins would draw it).
Outcome CustomizeAndRefresh(Program& p) {
    Customize(p);
    SectorRead read = ReadSector(p.Target, p.View);
    Outcome colours = SwitchColours(p, true);
    colours.ErrorWord = read.ErrorWord;
    return colours;
}

struct ReadCommand {
    KeyCode Key;
    Outcome (*Command)(Program&);
    // The found-bytes highlight is removed before the command runs.
    bool ClearsFound;
};

const ReadCommand ReadCommands[] = {
    {KeyF1, ToggleRecoveryFile, false},
    {KeyF2, WriteSectorToRecovery, false},
    {KeyF3, EditMode, false},
    {KeyF4, SeekSector, true},
    {KeyF5, ChangeTarget, false},
    {KeyF6, FindHex, true},
    {KeyF7, ToggleNonAscii, false},
    {KeyF8, FindText, true},
    {KeyF9, [](Program& p) { return ConfirmQuit(p, " F9 "); }, false},
    {KeyF10, ShowReadHelp, false},
    {KeyHome, GoFirstSector, true},
    {KeyEnd, GoLastSector, true},
    {KeyPgUp, GoPreviousSector, true},
    {KeyUp, GoPreviousSector, true},
    {KeyLeft, GoPreviousSector, false},
    {KeyShiftTab, GoPreviousSector, false},
    {KeyPgDn, GoNextSector, true},
    {KeyDown, GoNextSector, true},
    {KeyRight, GoNextSector, false},
    {KeyTab, GoNextSector, false},
    // The mouse wheel moves as PgUp and PgDn do.
    {KeyWheelUp, GoPreviousSector, true},
    {KeyWheelDown, GoNextSector, true},
    {KeyIns, [](Program& p) { return SwitchColours(p, true); }, false},
    {KeyDel, [](Program& p) { return SwitchColours(p, false); }, false},
    {KeyShiftF2, SaveRange, false},
    {KeyShiftF4, SeekOffset, true},
    {KeyShiftF7, ToggleHexValues, false},
    {KeyShiftF8, RepeatSearch, true},
    {KeyAltF8, FindTextAnyCase, true},
    {KeyCtrlF8, RepeatSearchBackward, true},
    {KeyAltShiftF8, RepeatSearchBackward, true},
    {KeyCtrlP, PrintSectors, false},
    {KeyCtrlR, ToggleRecordHighlight, false},
    {KeyCtrlU, UndoLastWrite, false},
    {KeyCtrlD, ShowDataAtPlace, false},
    {KeyCtrlT, ShowStructure, false},
    {KeyCtrlZ, CustomizeAndRefresh, false},
    {KeyCtrlW, ShowWhereIs, false},
    {KeyCtrlL, ShowLayoutWindow, true},
    {KeyCtrlG, GoToFile, true},
    {KeyCtrlPgDn, GoNextSectorOfFile, true},
    {KeyCtrlPgUp, GoPreviousSectorOfFile, true},
    {KeyEsc, [](Program& p) { return ConfirmQuit(p, " Esc "); }, false},
    {KeyCtrlBreak, [](Program& p) { return ConfirmQuit(p, " Ctrl-Break "); }, false},
    {KeyCtrlC, [](Program& p) { return ConfirmQuit(p, " Ctrl-C "); }, false},
};

} // namespace

Outcome RunReadCommand(Program& p, KeyCode key) {
    for (const ReadCommand& entry : ReadCommands) {
        if (entry.Key != key) continue;
        if (entry.ClearsFound && p.View.FoundShown) {
            PaintGrid(p.Palette);
            p.View.FoundShown = false;
        }
        Outcome outcome = entry.Command(p);
        if (!outcome.Ends) DrawReadScreen(p, outcome);
        return outcome;
    }
    Beep();
    return Outcome::Done;
}

// An end asked from outside reads as Esc (see EndRequested): it is no key
// of the user's, and no command runs for it.
Outcome CommandLoop(Program& p) {
    for (;;) {
        KeyCode key = ReadCommandKey();
        if (EndRequested()) return Outcome::EndProgram;
        Outcome outcome = RunReadCommand(p, key);
        if (outcome.Ends) return outcome;
        if (EndRequested()) return Outcome::EndProgram;
    }
}

Outcome ConfirmQuit(Program& p, const std::string& interruptKeyName) {
    if (p.Settings.NoConfirm) return Outcome::EndProgram;
    const Palette& palette = p.Palette;
    OpenWindow(p.Windows, 10, 20, 6, 40, AttrDialog(palette), FrameDoubleTop, "Interruption!",
               AttrDialog(palette), true, true);
    WriteMarked(12, 22, AttrFilename(palette),
                interruptKeyName + Marker(palette, SlotDialog) + "has been struck. ");
    WriteAt(14, 23, AttrDialog(palette), "Quit Vantor? ");
    ShowCursor(true);
    PlaceCursor(14, 37);
    KeyCode answer = ReadKeyCode();
    ShowCursor(false);
    CloseWindow(p.Windows);
    return answer == 'Y' || answer == 'y' ? Outcome::EndProgram : Outcome::Done;
}

void ExitProgram(Program& p, int exitStatus) {
    if (!p.Target.TargetIsDisk && DosFileIsOpen(p.Target.TargetFile))
        DosCloseFile(p.Target.TargetFile);
    CloseRecoveryFile(p);
    p.Session.RecoveryOpen = false;
    DosChangeDirectory(p.Session.StartDirectory);
    WriteColourSelect(p.Session.SavedBorder);
    SetCursorShape(p.Session.SavedCursorShape);
    // A cleared screen on a black background, in the text colour found at
    // start, with the cursor top left.
    ConsoleSetTextAttribute(static_cast<uint8_t>(p.Session.SavedTextAttribute & 0x0F));
    ConsoleClearScreen();
    ConsoleGotoXY(1, 1);
    DosProgramEnd(EndRequested() ? EndRequestStatus() : exitStatus);
}
