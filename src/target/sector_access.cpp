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

struct SectorAccessState {
    uint64_t FileSize = 0;
};
SectorAccessState Access;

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
    MessageBox("This is a Read-Only file!", AttrMain(), AttrHeading(), 3, 3);
}

// The yes/no question of a write: the window, one key, Y or y is yes.
bool ConfirmWrite() {
    if (State.Settings.NoConfirm) {
        State.LastKey = 'Y';
        return true;
    }
    OpenWindow(10, 20, 10, 40, AttrDialog(), FrameDoubleTop, "WRITE the Sector", AttrDialog(), true,
               true);
    WriteAt(12, 26, AttrFilename(), "ARE YOU SURE you want to");
    WriteAt(14, 26, AttrFilename(), "make these changes to sector");
    WriteAt(16, 26, AttrFilename(), "number " + WordText(State.CurrentSector) + "?");
    WriteMarked(18, 26, AttrFilename(),
                "<" + Marker(SlotDialog) + "Y" + Marker(SlotFilename) + ">es or <" +
                    Marker(SlotDialog) + "N" + Marker(SlotFilename) + ">o:");
    ShowCursor(true);
    PlaceCursor(18, 41);
    // Only a key typed after the question is on the screen answers it: a Y
    // typed ahead with the edit would write unseen.
    DiscardWaitingKeys();
    State.LastKey = ReadKeyCode();
    ShowCursor(false);
    CloseWindow();
    return State.LastKey == 'Y' || State.LastKey == 'y';
}

enum class TargetSector { Unchanged, Changed, Unreadable };

// Reads the current sector again, into a buffer of its own and without a
// word on the screen, and compares it with the bytes the edit started from.
// All 512 bytes count: the zeros past the valid bytes of a file's last
// sector stand for bytes the file did not hold, so a file that has grown
// into that sector has changed it too.
TargetSector CompareWithTarget(const uint8_t* asRead) {
    uint8_t now[SectorSize] = {};
    if (State.TargetIsDisk) {
        if (AbsoluteRead(now, State.DriveNumber, 1, State.CurrentSector) != 0)
            return TargetSector::Unreadable;
    } else {
        uint64_t offset = static_cast<uint64_t>(State.CurrentSector) * SectorSize;
        size_t got = 0;
        if (DosReadAt(State.TargetFile, offset, now, SectorSize, got) != DosOk)
            return TargetSector::Unreadable;
    }
    return std::memcmp(now, asRead, SectorSize) == 0 ? TargetSector::Unchanged
                                                     : TargetSector::Changed;
}

void ShowSectorChanged() {
    MessageBox("Sector changed on the target since it was read: nothing written", AttrMain(),
               AttrHeading(), 3, 3);
}

// Writes the valid bytes of the current sector to the file and makes them
// reach the device. The file never grows: a sector that the file no longer
// holds whole (another program has shortened it since it was read) is not
// written.
bool WriteFileSector() {
    size_t length = static_cast<size_t>(FileSectorLength(State.CurrentSector));
    uint64_t offset = static_cast<uint64_t>(State.CurrentSector) * SectorSize;
    uint64_t size = 0;
    if (DosFileSize(State.TargetFile, size) != DosOk || offset + length > size) return false;
    size_t written = 0;
    if (DosWriteAt(State.TargetFile, offset, State.SectorBuffer, length, written) != DosOk)
        return false;
    if (written != length) return false;
    return DosFlushFile(State.TargetFile) == DosOk;
}

} // namespace

void SetTargetFileSize(uint64_t size) {
    Access.FileSize = size;
}
uint64_t TargetFileSize() {
    return Access.FileSize;
}

// Sectors past the last one exist only after the file was shortened under
// the program: they hold nothing.
int FileSectorLength(int64_t sector) {
    if (sector > State.LastSector) return 0;
    if (sector != State.LastSector) return SectorSize;
    if (State.LastSectorFull) return SectorSize;
    return static_cast<int>(Access.FileSize % SectorSize);
}

uint16_t AbsoluteRead(uint8_t* data, int drive, int count, int64_t sector) {
    if (sector < 0) return 0x0408; // sector not found
    int result = AbsoluteDiskReadSectors(drive, static_cast<uint64_t>(sector), count, data);
    if (result != 0) return (result & 0xFFFF) != 0 ? static_cast<uint16_t>(result) : 0xFFFF;
    return 0;
}

uint16_t AbsoluteWrite(const uint8_t* data, int drive, int count, int64_t sector) {
    if (sector < 0) return 0x0408;
    for (int k = 0; k < count; ++k) {
        int result =
            AbsoluteDiskWrite(drive, static_cast<uint64_t>(sector + k), data + k * SectorSize);
        if (result != 0) return (result & 0xFFFF) != 0 ? static_cast<uint16_t>(result) : 0xFFFF;
    }
    return 0;
}

void ReadCurrentSector() {
    std::memset(State.SectorBuffer, 0, SectorSize);
    if (State.TargetIsDisk) {
        ReadDiskSector();
    } else {
        ReadFileSector();
    }
    ShowStatusLine();
}

namespace {

// Another program has made the file longer or shorter since its size was
// last taken: its new end becomes the last sector, so that the status line,
// the navigation and the writes follow the file as it is. One size query;
// true when the size changed. A disk keeps its size.
bool TakeFileSize() {
    if (State.TargetIsDisk) return false;
    uint64_t size = 0;
    if (DosFileSize(State.TargetFile, size) != DosOk || size == Access.FileSize) return false;
    Access.FileSize = size;
    State.LastSectorFull = size > 0 && size % SectorSize == 0;
    int64_t sectors = static_cast<int64_t>(size / SectorSize);
    State.LastSector = State.LastSectorFull ? sectors - 1 : sectors;
    return true;
}

} // namespace

bool FollowTargetSize() {
    if (!TakeFileSize()) return false;
    ShowStatusLine();
    return true;
}

void ReadFileSector() {
    // A sector before the start, or one whose offset does not fit a file
    // position, cannot be sought.
    constexpr int64_t LastSeekable = INT64_MAX / SectorSize;
    if (State.CurrentSector < 0 || State.CurrentSector > LastSeekable) {
        ShowErrorWord("Seek Error!");
    } else {
        uint64_t offset = static_cast<uint64_t>(State.CurrentSector) * SectorSize;
        size_t got = 0;
        // Fewer bytes because the file ends is no error.
        if (DosReadAt(State.TargetFile, offset, State.SectorBuffer, SectorSize, got) != DosOk) {
            ShowErrorWord("Read Error!");
        } else if (got < static_cast<size_t>(FileSectorLength(State.CurrentSector))) {
            TakeFileSize();
        }
    }
    State.SectorLength = FileSectorLength(State.CurrentSector);
}

void ReadDiskSector() {
    if (AbsoluteRead(State.SectorBuffer, State.DriveNumber, 1, State.CurrentSector) != 0) {
        // A failed read shows an empty sector, never the part of it that
        // was read before the failure (the partial end of an image).
        std::memset(State.SectorBuffer, 0, SectorSize);
        ShowErrorWord("Read Error!");
    }
    State.SectorLength = SectorSize;
}

void WriteCurrentSector(const uint8_t* asRead) {
    if (State.TargetReadOnly) {
        ShowReadOnlyRefusal();
        return;
    }
    // An empty file has no byte to write.
    if (!State.TargetIsDisk && FileSectorLength(State.CurrentSector) == 0) {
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
    bool written = State.TargetIsDisk ? AbsoluteWrite(State.SectorBuffer, State.DriveNumber, 1,
                                                      State.CurrentSector) == 0
                                      : WriteFileSector();
    if (!written) {
        // Edit mode keeps the changes, so the user can try again.
        ShowWriteError();
        return;
    }
    State.SectorWritten = true;
}

namespace {

void ShowSector(int64_t sector) {
    State.CurrentSector = sector;
    ReadCurrentSector();
    DrawGrid();
}

} // namespace

// Each move first takes the file's size as it is now, so that End and the
// refusals at either end follow a file that another program changes. PgDn
// is pressed thousands of times in a row: the size query is its one system
// call besides the read.
void GoFirstSector() {
    FollowTargetSize();
    if (State.CurrentSector != 0) {
        ShowSector(0);
    } else {
        Beep();
    }
}

void GoLastSector() {
    FollowTargetSize();
    if (State.CurrentSector != State.LastSector) {
        ShowSector(State.LastSector);
    } else {
        Beep();
    }
}

void GoNextSector() {
    FollowTargetSize();
    if (State.CurrentSector < State.LastSector) {
        ShowSector(State.CurrentSector + 1);
    } else {
        Beep();
    }
}

void GoPreviousSector() {
    FollowTargetSize();
    if (State.CurrentSector > State.LastSector) {
        // The file has been cut short below the sector shown: the sector
        // before it is the file's last one.
        ShowSector(State.LastSector);
    } else if (State.CurrentSector > 0) {
        ShowSector(State.CurrentSector - 1);
    } else {
        Beep();
    }
}
