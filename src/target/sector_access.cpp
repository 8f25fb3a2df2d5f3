// Sector access and navigation.
#include "target/sector_access.h"

#include <cstring>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "platform/dos.h"
#include "shell/program_state.h"
#include "ui/screen_writer.h"

namespace {

constexpr int ErrorRow = 2;
constexpr int ErrorColumn = 64;

uint8_t BlinkingAttribute() {
    return static_cast<uint8_t>((AttrFilename() + 128) & 0xFF);
}

// The error words blink on row 2 for three seconds (a key ends the wait);
// the status line drawn next covers them again.
void ShowErrorWord(const char* word) {
    WriteAt(ErrorRow, ErrorColumn, BlinkingAttribute(), word);
    WaitSeconds(3);
}

// A failed write happens inside edit mode, whose row 2 is not redrawn by a
// sector read: the cells under the error word are put back after it.
void ShowWriteError() {
    constexpr int length = 12; // "Write Error!"
    uint8_t characters[length], attributes[length];
    for (int i = 0; i < length; ++i) {
        characters[i] = CellCharacter(ErrorRow, ErrorColumn + i);
        attributes[i] = CellAttribute(ErrorRow, ErrorColumn + i);
    }
    ShowErrorWord("Write Error!");
    for (int i = 0; i < length; ++i)
        FillRegion(ErrorRow, ErrorColumn + i, 1, 1, attributes[i], characters[i]);
}

void ShowReadOnlyRefusal() {
    MessageBox(State.Windows, "This is a Read-Only file!", AttrMain(), AttrHeading(), 3, 3);
}

// The yes/no question of a write: the window, one key, Y or y is yes.
bool ConfirmWrite() {
    if (State.Settings.NoConfirm) {
        State.Session.LastKey = 'Y';
        return true;
    }
    OpenWindow(State.Windows, 10, 20, 10, 40, AttrDialog(), FrameDoubleTop, "WRITE the Sector",
               AttrDialog(), true, true);
    WriteAt(12, 26, AttrFilename(), "ARE YOU SURE you want to");
    WriteAt(14, 26, AttrFilename(), "make these changes to sector");
    WriteAt(16, 26, AttrFilename(),
            "number " + WordText(State.View.CurrentSector, State.Settings.HexValues) + "?");
    WriteMarked(18, 26, AttrFilename(),
                "<" + Marker(SlotDialog) + "Y" + Marker(SlotFilename) + ">es or <" +
                    Marker(SlotDialog) + "N" + Marker(SlotFilename) + ">o:");
    ShowCursor(true);
    PlaceCursor(18, 41);
    // Only a key typed after the question is on the screen answers it: a Y
    // typed ahead with the edit would write unseen.
    DiscardWaitingKeys();
    State.Session.LastKey = ReadKeyCode();
    ShowCursor(false);
    CloseWindow(State.Windows);
    return State.Session.LastKey == 'Y' || State.Session.LastKey == 'y';
}

enum class TargetSector { Unchanged, Changed, Unreadable };

// Reads the current sector again, into a buffer of its own and without a
// word on the screen, and compares it with the bytes the edit started from.
// All 512 bytes count: the zeros past the valid bytes of a file's last
// sector stand for bytes the file did not hold, so a file that has grown
// into that sector has changed it too.
TargetSector CompareWithTarget(const uint8_t* asRead) {
    uint8_t now[SectorSize] = {};
    if (!ReadTargetSector(State.Target, State.View.CurrentSector, now))
        return TargetSector::Unreadable;
    return std::memcmp(now, asRead, SectorSize) == 0 ? TargetSector::Unchanged
                                                     : TargetSector::Changed;
}

void ShowSectorChanged() {
    MessageBox(State.Windows, "Sector changed on the target since it was read: nothing written",
               AttrMain(), AttrHeading(), 3, 3);
}

} // namespace

void ReadCurrentSector() {
    std::memset(State.View.SectorBuffer, 0, SectorSize);
    if (State.Target.TargetIsDisk) {
        ReadDiskSector();
    } else {
        ReadFileSector();
    }
    ShowStatusLine(State, State.View.CurrentSector);
}

// Another program may have made the file longer or shorter since its size
// was last taken: its new end becomes the last sector, so that the status
// line, the navigation and the writes follow the file as it is.
bool FollowTargetSize() {
    if (!FollowFileSize(State.Target)) return false;
    ShowStatusLine(State, State.View.CurrentSector);
    return true;
}

void ReadFileSector() {
    // A sector before the start, or one whose offset does not fit a file
    // position, cannot be sought.
    constexpr int64_t LastSeekable = INT64_MAX / SectorSize;
    if (State.View.CurrentSector < 0 || State.View.CurrentSector > LastSeekable) {
        ShowErrorWord("Seek Error!");
    } else {
        uint64_t offset = static_cast<uint64_t>(State.View.CurrentSector) * SectorSize;
        size_t got = 0;
        // Fewer bytes because the file ends is no error.
        if (DosReadAt(State.Target.TargetFile, offset, State.View.SectorBuffer, SectorSize, got) !=
            DosOk) {
            ShowErrorWord("Read Error!");
        } else if (got <
                   static_cast<size_t>(FileSectorLength(State.Target, State.View.CurrentSector))) {
            FollowFileSize(State.Target);
        }
    }
    State.View.SectorLength = FileSectorLength(State.Target, State.View.CurrentSector);
}

void ReadDiskSector() {
    if (AbsoluteRead(State.View.SectorBuffer, State.Target.DriveNumber, 1,
                     State.View.CurrentSector) != 0) {
        // A failed read shows an empty sector, never the part of it that
        // was read before the failure (the partial end of an image).
        std::memset(State.View.SectorBuffer, 0, SectorSize);
        ShowErrorWord("Read Error!");
    }
    State.View.SectorLength = SectorSize;
}

void WriteCurrentSector(const uint8_t* asRead) {
    if (State.Target.TargetReadOnly) {
        ShowReadOnlyRefusal();
        return;
    }
    // An empty file has no byte to write.
    if (!State.Target.TargetIsDisk &&
        FileSectorLength(State.Target, State.View.CurrentSector) == 0) {
        Beep();
        return;
    }
    if (!ConfirmWrite()) return;
    // Another program may have written the sector since it was read: its
    // bytes are not silently put back to what this program read.
    switch (CompareWithTarget(asRead)) {
    case TargetSector::Unchanged:
        break;
    case TargetSector::Changed:
        ShowSectorChanged();
        return;
    case TargetSector::Unreadable:
        ShowWriteError();
        return;
    }
    bool written =
        WriteTargetSector(State.Target, State.View.CurrentSector, State.View.SectorBuffer);
    if (!written) {
        // Edit mode keeps the changes, so the user can try again.
        ShowWriteError();
        return;
    }
    State.View.SectorWritten = true;
}

namespace {

void ShowSector(int64_t sector) {
    State.View.CurrentSector = sector;
    ReadCurrentSector();
    DrawGrid(State);
}

} // namespace

// Each move first takes the file's size as it is now, so that End and the
// refusals at either end follow a file that another program changes. PgDn
// is pressed thousands of times in a row: the size query is its one system
// call besides the read.
void GoFirstSector() {
    FollowTargetSize();
    if (State.View.CurrentSector != 0) {
        ShowSector(0);
    } else {
        Beep();
    }
}

void GoLastSector() {
    FollowTargetSize();
    if (State.View.CurrentSector != State.Target.LastSector) {
        ShowSector(State.Target.LastSector);
    } else {
        Beep();
    }
}

void GoNextSector() {
    FollowTargetSize();
    if (State.View.CurrentSector < State.Target.LastSector) {
        ShowSector(State.View.CurrentSector + 1);
    } else {
        Beep();
    }
}

void GoPreviousSector() {
    FollowTargetSize();
    if (State.View.CurrentSector > State.Target.LastSector) {
        // The file has been cut short below the sector shown: the sector
        // before it is the file's last one.
        ShowSector(State.Target.LastSector);
    } else if (State.View.CurrentSector > 0) {
        ShowSector(State.View.CurrentSector - 1);
    } else {
        Beep();
    }
}
