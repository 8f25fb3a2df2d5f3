// Choosing and opening the target.
#include "target/open_target.h"

#include <algorithm>

#include "display/main_screen.h"
#include "display/status_line.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "target/sector_access.h"
#include "target/target_journal.h"
#include "target/target_prompt.h"
#include "ui/screen_writer.h"

namespace {

void ShowOpenMessage(Program& p, const char* text) {
    MessageBox(p.Windows, text, AttrMain(p.Palette), AttrHeading(p.Palette), 3, 3);
}

// The widest reason that the read-only notice's window holds on the
// screen; a longer one loses its middle.
constexpr size_t ReasonLimit = 72;

// "This is a Read-Only file!", with the line under it that says why when
// the system uses the target ("in use: mounted at /m through /dev/loop3"),
// in the message box's window made one row taller.
void ShowReadOnlyNotice(Program& p, const std::string& reason) {
    const std::string notice = "This is a Read-Only file!";
    if (reason.empty()) {
        ShowOpenMessage(p, notice.c_str());
        return;
    }
    std::string why = ScreenName(reason);
    if (why.size() > ReasonLimit) {
        size_t head = ReasonLimit / 2;
        why = why.substr(0, head) + "~" + why.substr(why.size() - (ReasonLimit - head - 1));
    }
    int width = static_cast<int>(std::max(notice.size(), why.size()));
    OpenWindow(p.Windows, 10, 38 - width / 2, 5, width + 4, AttrMain(p.Palette), FrameDoubleTop, "",
               0, true, true);
    Tone(3);
    WriteAt(12, 40 - static_cast<int>(notice.size()) / 2, AttrHeading(p.Palette), notice);
    WriteAt(13, 40 - static_cast<int>(why.size()) / 2, AttrHeading(p.Palette), why);
    ShowCursor(false);
    WaitSeconds(3);
    ShowCursor(true);
    CloseWindow(p.Windows);
}

// A target named on the command line that cannot be opened ends the
// program before the read-mode screen is drawn: one console line and a
// tone, then the program's exit puts the border and cursor back as they
// were found.
void ShowConsoleError(const std::string& text) {
    ConsoleWriteLine("Vantor Error:  " + text);
    Tone(1);
}

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t DoubleWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The last sector of a disk from its boot sector: its 16-bit total, or the
// 32-bit one of large volumes, less one; the device's own size when the
// sector is no FAT boot sector or gives no total.
int64_t DiskLastSector(const uint8_t* boot, int drive) {
    uint64_t total = 0;
    if (Word(boot + 11) == SectorSize) {
        total = Word(boot + 19);
        if (total == 0) total = DoubleWord(boot + 32);
    }
    if (total == 0) total = DosDriveSectorCount(drive);
    return total == 0 ? 0 : static_cast<int64_t>(total - 1);
}

// Failed: a target named on the command line could not be opened (its
// console line written); the program ends with exit status 1.
enum class OpenResult { Open, TryAgain, Failed };

// The boot sector is read into SectorBuffer.
OpenResult OpenDisk(Program& p, bool fromCommandLine) {
    Target& target = p.Target;
    target.TargetIsDisk = true;
    target.TargetName = UpperCase(target.TargetName);
    char letter = target.TargetName[0];
    bool accepted = false;
    if (letter >= 'A' && letter <= 'Z') {
        target.DriveNumber = letter - 'A';
        // Opened anew, the drive's file is looked at anew: the system may
        // have mounted it since it was last the target.
        DosCloseDrive(target.DriveNumber);
        if (DosDriveExists(target.DriveNumber)) {
            accepted = AbsoluteRead(p.View.SectorBuffer, target.DriveNumber, 1, 0) == 0;
        } else {
            target.DriveNumber = -1;
        }
    } else {
        target.DriveNumber = -1;
    }
    if (!accepted) {
        // Exit code 1: the run failed.
        if (fromCommandLine) {
            ShowConsoleError("Invalid disk letter or disk read error!");
            return OpenResult::Failed;
        }
        target.TargetName.clear();
        ShowOpenMessage(p, "Invalid disk letter:  try again!");
        return OpenResult::TryAgain;
    }
    target.LastSector = DiskLastSector(p.View.SectorBuffer, target.DriveNumber);
    target.LastSectorFull = true;
    // A write-protected image or one that the system uses is shown
    // read-only; a --read-only run says nothing, the user asked for it.
    target.TargetReadOnly = DosDriveReadOnly(target.DriveNumber);
    if (target.TargetReadOnly && !p.Session.ReadOnlyRun)
        ShowReadOnlyNotice(p, DosDriveInUseReason(target.DriveNumber));
    return OpenResult::Open;
}

// The file could not be opened. The prompt comes back with the name that
// failed, for correction. Two causes are told apart from a missing file:
// running out of file handles (the file is there, and another try can open
// it once handles are free) and a directory (which is no file to view; the
// directory browser lists it).
OpenResult CannotOpen(Program& p, int result, bool fromCommandLine) {
    const char* console = "File not found.";
    const char* message = "File not found:  try again!";
    if (result == DosTooManyOpenFiles) {
        console = "Too many open files.";
        message = "Too many open files:  try again!";
    } else if (result == DosAccessDenied && DosIsDirectory(p.Target.TargetName)) {
        console = "Is a directory.";
        message = "Is a directory:  try again!";
    }
    if (fromCommandLine) {
        ShowConsoleError(console);
        return OpenResult::Failed;
    }
    ShowOpenMessage(p, message);
    return OpenResult::TryAgain;
}

OpenResult OpenFile(Program& p, bool fromCommandLine) {
    Target& target = p.Target;
    int result = DosAccessDenied;
    const bool readOnlyRun = p.Session.ReadOnlyRun;
    if (!readOnlyRun)
        result = DosOpenFile(target.TargetName, DosAccess::ReadWrite, target.TargetFile);
    if (result == DosAccessDenied) {
        // The file can still be viewed, searched, copied and printed; every
        // write is refused. A file that the system uses (a mounted image,
        // swap) is told apart by why.
        std::string inUse = readOnlyRun ? std::string() : DosInUseReason();
        result = DosOpenFile(target.TargetName, DosAccess::ReadOnly, target.TargetFile);
        if (result != DosOk) return CannotOpen(p, result, fromCommandLine);
        target.TargetReadOnly = true;
        if (!readOnlyRun) ShowReadOnlyNotice(p, inUse);
    }
    if (result != DosOk) return CannotOpen(p, result, fromCommandLine);
    uint64_t size = 0;
    if (DosFileSize(target.TargetFile, size) != DosOk) {
        DosCloseFile(target.TargetFile);
        return CannotOpen(p, DosGeneralFailure, fromCommandLine);
    }
    TakeTargetSize(target, size);
    return OpenResult::Open;
}

// The target's size in bytes: a file's, or all the sectors of a disk.
uint64_t TargetBytes(const Target& target) {
    if (!target.TargetIsDisk) return target.FileSize;
    uint64_t sectors = static_cast<uint64_t>(target.LastSector) + 1;
    return sectors > UINT64_MAX / SectorSize ? UINT64_MAX : sectors * SectorSize;
}

// A start place past the end of the target is a usage error, found once
// the target is open and before anything is shown: the reason goes to
// standard error and the program ends with exit status 2, never at a place
// it was not asked for. False then.
bool StartPlaceInside(const Target& target, const StartPlaceRequest& start) {
    std::string problem = StartPlaceProblem(target, start);
    if (problem.empty()) return true;
    ConsoleWriteLine("vantor: " + problem);
    return false;
}

} // namespace

std::string StartPlaceProblem(const Target& target, const StartPlaceRequest& options) {
    const uint64_t last = static_cast<uint64_t>(target.LastSector);
    const std::string lastText = "the last sector is " + std::to_string(last);
    if (options.Start == StartPlace::Sector) {
        if (options.First > last) return options.StartText + ": past the end (" + lastText + ")";
        if (options.Range && !options.RangeToEnd && options.Last > last)
            return options.StartText + ": past the end (" + lastText + ")";
    }
    if (options.Start == StartPlace::Offset) {
        uint64_t bytes = TargetBytes(target);
        if (options.First >= bytes)
            return options.StartText + ": past the end (the target holds " + std::to_string(bytes) +
                   " bytes)";
    }
    return {};
}

bool OpenTargetForReading(Target& target, const std::string& name, std::string& problem) {
    target = Target{};
    target.TargetName = name;
    target.TargetReadOnly = true;
    if (IsDiskName(name)) {
        target.TargetIsDisk = true;
        target.TargetName = UpperCase(name);
        char letter = target.TargetName[0];
        target.DriveNumber = letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
        uint8_t boot[SectorSize] = {};
        if (target.DriveNumber < 0 || !DosDriveExists(target.DriveNumber) ||
            AbsoluteRead(boot, target.DriveNumber, 1, 0) != 0) {
            problem = "invalid disk letter or disk read error";
            return false;
        }
        target.LastSector = DiskLastSector(boot, target.DriveNumber);
        target.LastSectorFull = true;
        return true;
    }
    int result = DosOpenFile(name, DosAccess::ReadOnly, target.TargetFile);
    uint64_t size = 0;
    if (result == DosOk && DosFileSize(target.TargetFile, size) != DosOk) {
        DosCloseFile(target.TargetFile);
        result = DosGeneralFailure;
    }
    switch (result) {
    case DosOk:
        TakeTargetSize(target, size);
        return true;
    case DosFileNotFound:
    case DosPathNotFound:
        problem = "file not found";
        break;
    case DosAccessDenied:
        problem = DosIsDirectory(name) ? "is a directory" : "access denied";
        break;
    case DosTooManyOpenFiles:
        problem = "too many open files";
        break;
    default:
        problem = "cannot be read (a target is a file or a block device)";
        break;
    }
    return false;
}

bool IsDiskName(const std::string& name) {
    return name.size() == 2 && name[1] == ':';
}

void ShowBanner(const Program& p, int seconds) {
    const Palette& palette = p.Palette;
    uint8_t textColour = ConsoleTextAttribute() & 0x0F;
    ConsoleSetTextAttribute(static_cast<uint8_t>(textColour | (AttrBorder(palette) & 0x07) << 4));
    ConsoleClearScreen();
    ShowCursor(false);
    DrawBox(p.Windows, 1, 10, 4, 60, AttrFilename(palette), FrameDouble, false);
    WriteMarked(2, 29, AttrFilename(palette),
                "*****  " + Marker(palette, SlotDialog) + "Vantor  " +
                    Marker(palette, SlotFilename) + "*****");
    WriteAt(3, 18, AttrDialog(palette), "Sector viewer and editor  -  the Vantor project");
    WriteAt(4, 23, AttrDialog(palette), "Free software under the MIT licence");
    if (seconds > 0) WaitSeconds(seconds);
}

Outcome OpenTarget(Program& p) {
    Target& target = p.Target;
    for (;;) {
        p.View.CurrentSector = 0;
        if (!target.TargetIsDisk && DosFileIsOpen(target.TargetFile))
            DosCloseFile(target.TargetFile);
        target.TargetIsDisk = false;
        target.TargetReadOnly = p.Session.ReadOnlyRun;

        bool fromCommandLine = p.Session.TargetFromCommandLine && !p.Session.ChoosingAnother;
        if (fromCommandLine) {
            // File names keep the case the user typed.
            target.TargetName = p.Session.Parameters[0];
        } else if (Outcome ended = AskTargetName(p); ended.Ends) {
            return ended;
        }
        OpenResult result = IsDiskName(target.TargetName) ? OpenDisk(p, fromCommandLine)
                                                          : OpenFile(p, fromCommandLine);
        if (result == OpenResult::TryAgain) continue;
        if (result == OpenResult::Failed) return Outcome::EndWith(1);
        if (fromCommandLine && !StartPlaceInside(target, p.Session.StartAt))
            return Outcome::EndWith(2);
        StartTargetJournal(p);
        if (fromCommandLine) ShowBanner(p, 1);
        return Outcome::Done;
    }
}

Outcome ChooseTarget(Program& p) {
    p.Session.TargetFromCommandLine = TargetFromCommandLineRule(p.Session);
    if (Outcome ended = OpenTarget(p); ended.Ends) return ended;
    DrawMainScreen(p);
    ReadCurrentSector(p);
    PaintGrid(p.Palette);
    DrawGrid(p);
    ShowReadKeys(p.Palette);
    return Outcome::Done;
}

Outcome NewTarget(Program& p) {
    // Once set, no failure to open a target ends the program.
    p.Session.ChoosingAnother = true;
    if (Outcome ended = ChooseTarget(p); ended.Ends) return ended;
    p.View.FoundShown = false;
    ShowReadKeys(p.Palette);
    ReadCurrentSector(p);
    DrawGrid(p);
    return Outcome::Done;
}
