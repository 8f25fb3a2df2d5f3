// The recovery file.
#include "recovery/recovery_file.h"

#include <algorithm>

#include "display/number_forms.h"
#include "display/status_line.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "shell/program_state.h"
#include "target/open_target.h"
#include "target/sector_access.h"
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

struct RecoveryFileState {
    DosFile File;
    // Kept as typed: file names are case-sensitive here.
    std::string Name;
    // The record last written; record n starts at byte 512 x n. 64-bit, so
    // a file of any number of records is written in its right places.
    int64_t Record = -1;
    // Esc at the Append/Overwrite question: the open dialog ends.
    bool DialogEnded = false;
};
RecoveryFileState Recovery;

std::string YesNoMarks() {
    return "(" + Marker(SlotFilename) + "Y" + Marker(SlotDialog) + "/" + Marker(SlotFilename) +
           "N" + Marker(SlotDialog) + "):";
}

// The open file shares storage with the target: it is the target file or
// the disk's image or device however named, or a device or file that holds
// the same bytes (a loop device and its image, a partition and its disk).
// Writing records into it would overwrite the sectors being rescued.
bool IsTheTarget(const DosFile& file) {
    return DosFilesShareStorage(file, TargetStorage(State.Target));
}

// Writes SectorBuffer as the next record. On failure the counter goes back,
// so that the next write takes the same place and the file never holds a
// record that no sector was written to.
bool WriteNextRecord() {
    ++Recovery.Record;
    uint64_t offset = static_cast<uint64_t>(Recovery.Record) * SectorSize;
    size_t written = 0;
    int result = DosWriteAt(Recovery.File, offset, State.View.SectorBuffer, SectorSize, written);
    if (result == DosOk && written == SectorSize) return true;
    --Recovery.Record;
    return false;
}

void ShowWriteError() {
    MessageBox(State.Windows, "Error writing to Save file", AttrMain(), AttrHeading(), 3, 3);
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
bool AskAppendOrOverwrite(uint64_t fileSize) {
    OpenWindow(State.Windows, 10, 15, 4, 50, AttrDialog(), FrameDoubleTop, "", 0, true, true);
    Tone(1);
    const std::string& m1 = Marker(SlotFilename);
    const std::string& m2 = Marker(SlotDialog);
    WriteMarked(12, 18, AttrDialog(),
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
    if (scan == ScanA) Recovery.Record = FirstAppendedRecord(fileSize) - 1;
    ShowCursor(false);
    CloseWindow(State.Windows);
    return scan != ScanEsc;
}

// Opens the named file, or creates it when none exists. False when it can
// be neither opened nor created, or when it is the target; false too after
// Esc at the Append/Overwrite question, which sets DialogEnded.
bool OpenNamedFile() {
    Recovery.Record = -1;
    DosFile file;
    if (DosOpenFile(Recovery.Name, DosAccess::ReadWrite, file) == DosOk) {
        uint64_t size = 0;
        if (IsTheTarget(file) || DosFileSize(file, size) != DosOk) {
            DosCloseFile(file);
            return false;
        }
        if (!AskAppendOrOverwrite(size)) {
            DosCloseFile(file);
            Recovery.DialogEnded = true;
            return false;
        }
        Recovery.File = file;
        return true;
    }
    // The create is exclusive: a file that exists but did not open (no
    // permission, not a regular file) is never replaced by an empty one.
    if (DosCreateFile(Recovery.Name, file) != DosOk) return false;
    Recovery.File = file;
    return true;
}

// The open dialog, until a file is open or Esc.
void OpenRecoveryFile() {
    for (;;) {
        OpenWindow(State.Windows, 7, 4, 4, 72, AttrDialog(), FrameDoubleTop, "Open a Recovery File",
                   AttrFilename(), true, true);
        WriteMarked(9, 6, AttrDialog(),
                    "File to use for saving (" + Marker(SlotFilename) + "Esc" + Marker(SlotDialog) +
                        " to close):");
        KeyCode key = 0;
        LineEditorWithHelp(State.Windows, EditingKeysColoursOf(State.Palette), 9, 45,
                           NameFieldWidth, AttrFilename(), Recovery.Name, key, {FieldKind::Path});
        CloseWindow(State.Windows);
        if (key == KeyEsc) break;
        if (Recovery.Name.empty()) continue;
        Recovery.DialogEnded = false;
        if (OpenNamedFile()) {
            State.Session.RecoveryOpen = true;
            break;
        }
        if (Recovery.DialogEnded) break;
    }
    ShowRecoveryIndicator();
}

// The two fields of "Save a Range". False after Esc.
bool AskRange(std::string& first, std::string& last) {
    std::string* fields[2] = {&first, &last};
    int width =
        NumberFieldWidth(RangeFieldWidth, State.Target.LastSector, State.Settings.HexValues);
    int field = 0;
    for (;;) {
        KeyCode key = 0;
        LineEditorWithHelp(State.Windows, EditingKeysColoursOf(State.Palette), 12 + field, 39,
                           width, AttrFilename(), *fields[field], key);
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
void WriteRange(int64_t first, int64_t last) {
    for (int64_t sector = first; sector <= last; ++sector) {
        WriteAt(14, 44, AttrDialog(), PlainDecimal(Recovery.Record + 1));
        State.View.CurrentSector = sector;
        ReadCurrentSector(State);
        if (!WriteNextRecord()) {
            ShowWriteError();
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
bool FlushAndClose() {
    bool done = true;
    if (DosFileIsOpen(Recovery.File)) {
        done = DosFlushFile(Recovery.File) == DosOk;
        done = DosCloseFile(Recovery.File) == DosOk && done;
    }
    Recovery.File = DosFile{};
    State.Session.RecoveryOpen = false;
    return done;
}

} // namespace

void ShowRecoveryIndicator() {
    if (State.Session.RecoveryOpen) {
        WriteMarked(2, 76, AttrDialog(),
                    "[" + Marker(SlotFilename) + "S" + Marker(SlotDialog) + "]");
    } else {
        WriteAt(2, 76, AttrFilename(), "   ");
    }
}

bool AskYesNo(const std::string& question) {
    int half = MarkedLength(question) / 2;
    int length = MarkedLength(question);
    OpenWindow(State.Windows, 9, 37 - half, 2, length + 8, AttrFilename(), FrameSingle,
               "Y" + Marker(SlotDialog) + "es or " + Marker(SlotFilename) + "N" +
                   Marker(SlotDialog) + "o",
               AttrFilename(), true, true);
    WriteMarked(10, 40 - half, AttrDialog(), question);
    ShowCursor(true);
    PlaceCursor(10, half + 41);
    KeyCode key = ReadKeyCode();
    bool yes = key == 'Y' || key == 'y';
    WriteAtCursor(yes ? "Yes" : "No", AttrDialog());
    ShowCursor(false);
    Delay(150);
    CloseWindow(State.Windows);
    return yes;
}

void ToggleRecoveryFile() {
    if (!State.Session.RecoveryOpen) {
        OpenRecoveryFile();
        return;
    }
    const std::string before = "Do you want to close ";
    const std::string after = "? (Y/N):";
    const size_t room = QuestionTextLimit - before.size() - after.size();
    if (AskYesNo(before + ScreenName(Recovery.Name, room) + "? " + YesNoMarks())) {
        // A failure to get the records onto the disk is the user's last
        // chance to hear of it.
        if (!FlushAndClose()) ShowWriteError();
    }
    ShowRecoveryIndicator();
}

void WriteSectorToRecovery() {
    if (!State.Session.RecoveryOpen) {
        ToggleRecoveryFile();
        return;
    }
    if (WriteNextRecord()) {
        const std::string written = "Sector #" + PlainDecimal(Recovery.Record) + " written to ";
        MessageBox(State.Windows,
                   written + ScreenName(Recovery.Name, MessageBoxTextLimit - written.size()),
                   AttrMain(), AttrHeading(), 2, 0);
    } else {
        ShowWriteError();
    }
}

void SaveRange() {
    if (!State.Session.RecoveryOpen) {
        ToggleRecoveryFile();
        if (!State.Session.RecoveryOpen) return;
    }
    OpenWindow(State.Windows, 10, 15, 5, 50, AttrDialog(), FrameDoubleTop, "Save a Range",
               AttrFilename(), true, true);
    WriteMarked(12, 18, AttrDialog(), "Start with sector:");
    WriteMarked(13, 18, AttrDialog(), "Save through sector:");
    std::string firstText, lastText;
    if (!AskRange(firstText, lastText)) {
        CloseWindow(State.Windows);
        return;
    }
    OpenWindow(State.Windows, 12, 20, 4, 40, AttrDialog(), FrameSingle, "Writing...",
               AttrFilename(), true, true);
    // Sectors past the last one do not exist: the range is cut there, and a
    // range that starts beyond it writes nothing. Nor are there sectors
    // before 0: a negative first sector starts the range at 0.
    int64_t first = std::max<int64_t>(ParseNumber(firstText, State.Settings.HexValues), 0);
    int64_t last =
        std::min(ParseNumber(lastText, State.Settings.HexValues), State.Target.LastSector);
    int64_t shown = State.View.CurrentSector;
    WriteAt(14, 22, AttrFilename(), "Writing save sector #");
    if (first > State.Target.LastSector) {
        Beep();
    } else if (first <= last) {
        WriteRange(first, last);
    }
    CloseWindow(State.Windows);
    State.View.CurrentSector = shown;
    ReadCurrentSector(State);
    CloseWindow(State.Windows);
}

void CloseRecoveryFile() {
    FlushAndClose();
}

void ResetRecoveryState() {
    CloseRecoveryFile();
    Recovery.Name.clear();
    Recovery.Record = -1;
}

const std::string& RecoveryName() {
    return Recovery.Name;
}
int64_t RecoveryRecord() {
    return Recovery.Record;
}
