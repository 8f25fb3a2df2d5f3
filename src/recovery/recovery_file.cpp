// The recovery file.
#include "recovery/recovery_file.h"

#include <algorithm>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "ui/dialogs.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

// Scan codes of the A, O and Esc keys: the Append/Overwrite question is
// read by key, so either case and any shift state count.
constexpr uint16_t ScanA = 0x1E;
constexpr uint16_t ScanO = 0x18;
constexpr uint16_t ScanEsc = 0x01;

// The name field runs to the dialog's right edge and scrolls for a longer
// path: a host path is often longer than the 20 columns a DOS name needed.
constexpr int NameFieldWidth = 29;
// The room for the name in "Sector #N written to NAME" and in the close
// question: their windows stay on the screen.
constexpr size_t MessageBoxTextLimit = 74;
constexpr size_t QuestionTextLimit = 70;
constexpr int RangeFieldWidth = 6;

std::string YesNoMarks(const Palette& palette) {
    return "(" + Marker(palette, SlotFilename) + "Y" + Marker(palette, SlotDialog) + "/" +
           Marker(palette, SlotFilename) + "N" + Marker(palette, SlotDialog) + "):";
}

// The open file shares storage with the target: it is the target file or
// the disk's image or device however named, or a device or file that holds
// the same bytes (a loop device and its image, a partition and its disk).
// Writing records into it would overwrite the sectors being rescued.
bool IsTheTarget(const Target& target, const DosFile& file) {
    return DosFilesShareStorage(file, TargetStorage(target));
}

// Writes SectorBuffer as the next record. On failure the counter goes back,
// so that the next write takes the same place and the file never holds a
// record that no sector was written to.
bool WriteNextRecord(Program& p) {
    RecoveryFileState& recovery = *p.Recovery;
    ++recovery.Record;
    uint64_t offset = static_cast<uint64_t>(recovery.Record) * SectorSize;
    size_t written = 0;
    int result = DosWriteAt(recovery.File, offset, p.View.SectorBuffer, SectorSize, written);
    if (result == DosOk && written == SectorSize) return true;
    --recovery.Record;
    return false;
}

void ShowWriteError(Program& p) {
    MessageBox(p.Windows, "Error writing to Save file", AttrMain(p.Palette), AttrHeading(p.Palette),
               3, 3);
}

// The record that Append writes first: the one after the file's last byte.
// A partial last record is kept whole; the bytes up to the next record
// boundary read as zeros once a record is written there, so the records
// stay aligned and nothing the file held is written over.
int64_t FirstAppendedRecord(uint64_t fileSize) {
    return static_cast<int64_t>((fileSize + SectorSize - 1) / SectorSize);
}

// "File found": A writes after everything the file holds, O writes from
// record 0 again (the file is not shortened), Esc uses the file not at all.
// False for Esc.
bool AskAppendOrOverwrite(Program& p, uint64_t fileSize) {
    const Palette& palette = p.Palette;
    OpenWindow(p.Windows, 10, 15, 4, 50, AttrDialog(palette), FrameDoubleTop, "", 0, true, true);
    Tone(1);
    const std::string& m1 = Marker(palette, SlotFilename);
    const std::string& m2 = Marker(palette, SlotDialog);
    WriteMarked(12, 18, AttrDialog(palette),
                "File found:  <" + m1 + "A" + m2 + ">ppend or <" + m1 + "O" + m2 + ">verwrite? (" +
                    m1 + "A" + m2 + "/" + m1 + "O" + m2 + "):");
    ShowCursor(true);
    PlaceCursor(12, 63);
    // Overwrite destroys records: only a key typed after the question is
    // on the screen answers it.
    DiscardWaitingKeys();
    uint16_t scan = 0, character = 0;
    do {
        ReadScanKey(scan, character);
    } while (scan != ScanA && scan != ScanO && scan != ScanEsc);
    if (scan == ScanA) p.Recovery->Record = FirstAppendedRecord(fileSize) - 1;
    ShowCursor(false);
    CloseWindow(p.Windows);
    return scan != ScanEsc;
}

// Opens the named file, or creates it when none exists. False when it can
// be neither opened nor created, or when it is the target; false too after
// Esc at the Append/Overwrite question, which sets DialogEnded.
bool OpenNamedFile(Program& p) {
    RecoveryFileState& recovery = *p.Recovery;
    recovery.Record = -1;
    DosFile file;
    if (DosOpenFile(recovery.Name, DosAccess::ReadWrite, file) == DosOk) {
        uint64_t size = 0;
        if (IsTheTarget(p.Target, file) || DosFileSize(file, size) != DosOk) {
            DosCloseFile(file);
            return false;
        }
        if (!AskAppendOrOverwrite(p, size)) {
            DosCloseFile(file);
            recovery.DialogEnded = true;
            return false;
        }
        recovery.File = file;
        return true;
    }
    // The create is exclusive: a file that exists but did not open (no
    // permission, not a regular file) is never replaced by an empty one.
    if (DosCreateFile(recovery.Name, file) != DosOk) return false;
    recovery.File = file;
    return true;
}

// The open dialog, until a file is open or Esc.
void OpenRecoveryFile(Program& p) {
    const Palette& palette = p.Palette;
    RecoveryFileState& recovery = *p.Recovery;
    for (;;) {
        OpenWindow(p.Windows, 7, 4, 4, 72, AttrDialog(palette), FrameDoubleTop,
                   "Open a Recovery File", AttrFilename(palette), true, true);
        WriteMarked(9, 6, AttrDialog(palette),
                    "File to use for saving (" + Marker(palette, SlotFilename) + "Esc" +
                        Marker(palette, SlotDialog) + " to close):");
        KeyCode key = 0;
        LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), 9, 45, NameFieldWidth,
                           AttrFilename(palette), recovery.Name, key, {FieldKind::Path});
        CloseWindow(p.Windows);
        if (key == KeyEsc) break;
        if (recovery.Name.empty()) continue;
        recovery.DialogEnded = false;
        if (OpenNamedFile(p)) {
            p.Session.RecoveryOpen = true;
            break;
        }
        if (recovery.DialogEnded) break;
    }
}

// The two fields of "Save a Range". False after Esc.
bool AskRange(Program& p, std::string& first, std::string& last) {
    std::string* fields[2] = {&first, &last};
    int width = NumberFieldWidth(RangeFieldWidth, p.Target.LastSector, p.Settings.HexValues);
    int field = 0;
    for (;;) {
        KeyCode key = 0;
        LineEditorWithHelp(p.Windows, EditingKeysColoursOf(p.Palette), 12 + field, 39, width,
                           AttrFilename(p.Palette), *fields[field], key);
        if (key == KeyEsc) return false;
        if (key == KeyUp) {
            field = 1 - field; // from the first field up to the second
        } else if (field == 1) {
            return true; // Enter or Down in the second field
        } else {
            field = 1;
        }
    }
}

// Copies sectors first to last as the next records, showing each record's
// number. Stops at the first failed write (reported once) and when a key is
// pressed (after the sector in hand).
void WriteRange(Program& p, int64_t first, int64_t last) {
    for (int64_t sector = first; sector <= last; ++sector) {
        WriteAt(14, 44, AttrDialog(p.Palette), PlainDecimal(p.Recovery->Record + 1));
        p.View.CurrentSector = sector;
        ReadCurrentSector(p);
        if (!WriteNextRecord(p)) {
            ShowWriteError(p);
            return;
        }
        if (KeyWaiting()) {
            ReadKeyCode();
            return;
        }
    }
}

// Makes the records reach the disk, then closes the file. False when the
// flush or the close failed.
bool FlushAndClose(Program& p) {
    RecoveryFileState& recovery = *p.Recovery;
    bool done = true;
    if (DosFileIsOpen(recovery.File)) {
        done = DosFlushFile(recovery.File) == DosOk;
        done = DosCloseFile(recovery.File) == DosOk && done;
    }
    recovery.File = DosFile{};
    p.Session.RecoveryOpen = false;
    return done;
}

} // namespace

bool AskYesNo(Program& p, const std::string& question) {
    const Palette& palette = p.Palette;
    int half = MarkedLength(question) / 2;
    int length = MarkedLength(question);
    OpenWindow(p.Windows, 9, 37 - half, 2, length + 8, AttrFilename(palette), FrameSingle,
               "Y" + Marker(palette, SlotDialog) + "es or " + Marker(palette, SlotFilename) + "N" +
                   Marker(palette, SlotDialog) + "o",
               AttrFilename(palette), true, true);
    WriteMarked(10, 40 - half, AttrDialog(palette), question);
    ShowCursor(true);
    PlaceCursor(10, half + 41);
    KeyCode key = ReadKeyCode();
    bool yes = key == 'Y' || key == 'y';
    WriteAtCursor(yes ? "Yes" : "No", AttrDialog(palette));
    ShowCursor(false);
    Delay(150);
    CloseWindow(p.Windows);
    return yes;
}

Outcome ToggleRecoveryFile(Program& p) {
    if (!p.Session.RecoveryOpen) {
        OpenRecoveryFile(p);
        return Outcome::Drawing(RedrawRecoveryIndicator);
    }
    const std::string before = "Do you want to close ";
    const std::string after = "? (Y/N):";
    const size_t room = QuestionTextLimit - before.size() - after.size();
    if (AskYesNo(p, before + ScreenName(p.Recovery->Name, room) + "? " + YesNoMarks(p.Palette))) {
        // A failure to get the records onto the disk is the user's last
        // chance to hear of it.
        if (!FlushAndClose(p)) ShowWriteError(p);
    }
    return Outcome::Drawing(RedrawRecoveryIndicator);
}

Outcome WriteSectorToRecovery(Program& p) {
    RecoveryFileState& recovery = *p.Recovery;
    if (!p.Session.RecoveryOpen) return ToggleRecoveryFile(p);
    if (WriteNextRecord(p)) {
        const std::string written = "Sector #" + PlainDecimal(recovery.Record) + " written to ";
        MessageBox(p.Windows,
                   written + ScreenName(recovery.Name, MessageBoxTextLimit - written.size()),
                   AttrMain(p.Palette), AttrHeading(p.Palette), 2, 0);
    } else {
        ShowWriteError(p);
    }
    return Outcome::Done;
}

Outcome SaveRange(Program& p) {
    const Palette& palette = p.Palette;
    if (!p.Session.RecoveryOpen) {
        Outcome opened = ToggleRecoveryFile(p);
        if (!p.Session.RecoveryOpen) return opened;
        // The indicator shows the file open before the range is asked for.
        DrawReadScreen(p, opened);
    }
    OpenWindow(p.Windows, 10, 15, 5, 50, AttrDialog(palette), FrameDoubleTop, "Save a Range",
               AttrFilename(palette), true, true);
    WriteMarked(12, 18, AttrDialog(palette), "Start with sector:");
    WriteMarked(13, 18, AttrDialog(palette), "Save through sector:");
    std::string firstText, lastText;
    if (!AskRange(p, firstText, lastText)) {
        CloseWindow(p.Windows);
        return Outcome::Done;
    }
    OpenWindow(p.Windows, 12, 20, 4, 40, AttrDialog(palette), FrameSingle, "Writing...",
               AttrFilename(palette), true, true);
    // Sectors past the last one do not exist: the range is cut there, and a
    // range that starts beyond it writes nothing. Nor are there sectors
    // before 0: a negative first sector starts the range at 0.
    int64_t first = std::max<int64_t>(ParseNumber(firstText, p.Settings.HexValues), 0);
    int64_t last = std::min(ParseNumber(lastText, p.Settings.HexValues), p.Target.LastSector);
    int64_t shown = p.View.CurrentSector;
    WriteAt(14, 22, AttrFilename(palette), "Writing save sector #");
    if (first > p.Target.LastSector) {
        Beep();
    } else if (first <= last) {
        WriteRange(p, first, last);
    }
    CloseWindow(p.Windows);
    p.View.CurrentSector = shown;
    ReadCurrentSector(p);
    CloseWindow(p.Windows);
    return Outcome::Done;
}

void CloseRecoveryFile(Program& p) {
    FlushAndClose(p);
}

const std::string& RecoveryName(const Program& p) {
    return p.Recovery->Name;
}
int64_t RecoveryRecord(const Program& p) {
    return p.Recovery->Record;
}
