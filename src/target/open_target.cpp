// Choosing and opening the target.
#include "target/open_target.h"

#include "display/main_screen.h"
#include "display/status_line.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "recovery/recovery_file.h"
#include "shell/program_state.h"
#include "target/sector_access.h"
#include "target/target_prompt.h"
#include "ui/screen_writer.h"

namespace {

void ShowOpenMessage(const char* text) {
    MessageBox(State.Windows, text, AttrMain(), AttrHeading(), 3, 3);
}

// A target named on the command line that cannot be opened ends the
// program before the read-mode screen is drawn: one console line, the
// border and cursor as they were found.
[[noreturn]] void EndWithConsoleError(const std::string& text, int code) {
    ConsoleWriteLine("Vantor Error:  " + text);
    Tone(1);
    WriteColourSelect(State.Session.SavedBorder);
    SetCursorShape(State.Session.SavedCursorShape);
    DosProgramEnd(code);
}

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t DoubleWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The last sector of a disk whose boot sector is in SectorBuffer: its
// 16-bit total, or the 32-bit one of large volumes, less one; the device's
// own size when the sector is no FAT boot sector or gives no total.
int64_t DiskLastSector(int drive) {
    const uint8_t* boot = State.View.SectorBuffer;
    uint64_t total = 0;
    if (Word(boot + 11) == SectorSize) {
        total = Word(boot + 19);
        if (total == 0) total = DoubleWord(boot + 32);
    }
    if (total == 0) total = DosDriveSectorCount(drive);
    return total == 0 ? 0 : static_cast<int64_t>(total - 1);
}

enum class OpenResult { Open, TryAgain };

OpenResult OpenDisk(bool fromCommandLine) {
    State.Target.TargetIsDisk = true;
    State.Target.TargetName = UpperCase(State.Target.TargetName);
    char letter = State.Target.TargetName[0];
    bool accepted = false;
    if (letter >= 'A' && letter <= 'Z') {
        State.Target.DriveNumber = letter - 'A';
        if (DosDriveExists(State.Target.DriveNumber)) {
            accepted = AbsoluteRead(State.View.SectorBuffer, State.Target.DriveNumber, 1, 0) == 0;
        } else {
            State.Target.DriveNumber = -1;
        }
    } else {
        State.Target.DriveNumber = -1;
    }
    if (!accepted) {
        // Exit code 1: the run failed.
        if (fromCommandLine) EndWithConsoleError("Invalid disk letter or disk read error!", 1);
        State.Target.TargetName.clear();
        ShowOpenMessage("Invalid disk letter:  try again!");
        return OpenResult::TryAgain;
    }
    State.Target.LastSector = DiskLastSector(State.Target.DriveNumber);
    State.Target.LastSectorFull = true;
    // A write-protected image or a device in use is shown read-only; a
    // --read-only run says nothing, the user asked for it.
    State.Target.TargetReadOnly = DosDriveReadOnly(State.Target.DriveNumber);
    if (State.Target.TargetReadOnly && !ReadOnlyRun()) ShowOpenMessage("This is a Read-Only file!");
    return OpenResult::Open;
}

// The file could not be opened. The prompt comes back with the name that
// failed, for correction. Running out of file handles is told apart: the
// file is there, and another try can open it once handles are free.
OpenResult CannotOpen(int result, bool fromCommandLine) {
    bool tooMany = result == DosTooManyOpenFiles;
    if (fromCommandLine)
        EndWithConsoleError(tooMany ? "Too many open files." : "File not found.", 1);
    ShowOpenMessage(tooMany ? "Too many open files:  try again!" : "File not found:  try again!");
    return OpenResult::TryAgain;
}

OpenResult OpenFile(bool fromCommandLine) {
    int result = DosAccessDenied;
    if (!ReadOnlyRun())
        result =
            DosOpenFile(State.Target.TargetName, DosAccess::ReadWrite, State.Target.TargetFile);
    if (result == DosAccessDenied) {
        // The file can still be viewed, searched, copied and printed; every
        // write is refused.
        result = DosOpenFile(State.Target.TargetName, DosAccess::ReadOnly, State.Target.TargetFile);
        if (result != DosOk) return CannotOpen(result, fromCommandLine);
        State.Target.TargetReadOnly = true;
        if (!ReadOnlyRun()) ShowOpenMessage("This is a Read-Only file!");
    }
    if (result != DosOk) return CannotOpen(result, fromCommandLine);
    uint64_t size = 0;
    if (DosFileSize(State.Target.TargetFile, size) != DosOk) {
        DosCloseFile(State.Target.TargetFile);
        return CannotOpen(DosGeneralFailure, fromCommandLine);
    }
    TakeTargetSize(State.Target, size);
    return OpenResult::Open;
}

} // namespace

bool IsDiskName(const std::string& name) {
    return name.size() == 2 && name[1] == ':';
}

void ShowBanner(int seconds) {
    uint8_t textColour = ConsoleTextAttribute() & 0x0F;
    ConsoleSetTextAttribute(static_cast<uint8_t>(textColour | (AttrBorder() & 0x07) << 4));
    ConsoleClearScreen();
    ShowCursor(false);
    DrawBox(State.Windows, 1, 10, 4, 60, AttrFilename(), FrameDouble, false);
    WriteMarked(2, 29, AttrFilename(),
                "*****  " + Marker(SlotDialog) + "Vantor  " + Marker(SlotFilename) + "*****");
    WriteAt(3, 18, AttrDialog(), "Sector viewer and editor  -  the Vantor project");
    WriteAt(4, 23, AttrDialog(), "Free software under the MIT licence");
    if (seconds > 0) WaitSeconds(seconds);
}

void OpenTarget() {
    for (;;) {
        State.View.CurrentSector = 0;
        if (!State.Target.TargetIsDisk && DosFileIsOpen(State.Target.TargetFile))
            DosCloseFile(State.Target.TargetFile);
        State.Target.TargetIsDisk = false;
        State.Target.TargetReadOnly = ReadOnlyRun();
        CloseRecoveryFile();
        State.Session.RecoveryOpen = false;

        bool fromCommandLine =
            State.Session.TargetFromCommandLine && !State.Session.ChoosingAnother;
        if (fromCommandLine) {
            // File names keep the case the user typed.
            State.Target.TargetName = ParamStr(1);
        } else {
            AskTargetName();
        }
        OpenResult result = IsDiskName(State.Target.TargetName) ? OpenDisk(fromCommandLine)
                                                                : OpenFile(fromCommandLine);
        if (result == OpenResult::TryAgain) continue;
        if (fromCommandLine) ShowBanner(1);
        return;
    }
}

void ChooseTarget() {
    State.Session.TargetFromCommandLine = TargetFromCommandLineRule();
    OpenTarget();
    DrawMainScreen(State);
    ReadCurrentSector();
    PaintGrid(State.Palette);
    DrawGrid(State);
    ShowReadKeys(State.Palette);
}

void NewTarget() {
    // Once set, no failure to open a target ends the program.
    State.Session.ChoosingAnother = true;
    ChooseTarget();
    State.View.FoundShown = false;
    ShowReadKeys(State.Palette);
    ReadCurrentSector();
    DrawGrid(State);
}
