// Sector access and navigation.
#include "target/sector_access.h"

#include <cstring>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "platform/dos.h"
#include "target/target_journal.h"
#include "ui/screen_writer.h"

namespace {

constexpr int ErrorRow = 2;
constexpr int ErrorColumn = 64;

uint8_t BlinkingAttribute(const Palette& palette) {
    return static_cast<uint8_t>((AttrFilename(palette) + 128) & 0xFF);
}

} // namespace

// The error words blink on row 2 for three seconds (a key ends the wait);
// the status line drawn next covers them again.
bool ShowErrorWord(const Palette& palette, const char* word) {
    WriteAt(ErrorRow, ErrorColumn, BlinkingAttribute(palette), word);
    return WaitSeconds(3);
}

// A failed write happens inside edit mode, whose row 2 is not redrawn by a
// sector read: the cells under the error word are put back after it.
void ShowWriteError(const Palette& palette) {
    constexpr int length = 12; // "Write Error!"
    uint8_t characters[length], attributes[length];
    for (int i = 0; i < length; ++i) {
        characters[i] = CellCharacter(ErrorRow, ErrorColumn + i);
        attributes[i] = CellAttribute(ErrorRow, ErrorColumn + i);
    }
    ShowErrorWord(palette, "Write Error!");
    for (int i = 0; i < length; ++i)
        FillRegion(ErrorRow, ErrorColumn + i, 1, 1, attributes[i], characters[i]);
}

void ShowReadOnlyRefusal(Program& p) {
    MessageBox(p.Windows, "This is a Read-Only file!", AttrMain(p.Palette), AttrHeading(p.Palette),
               3, 3);
}

bool AskWriteQuestion(Program& p, const std::string& title, const std::vector<std::string>& lines) {
    const Palette& palette = p.Palette;
    OpenWindow(p.Windows, 10, 20, 10, 40, AttrDialog(palette), FrameDoubleTop, title,
               AttrDialog(palette), true, true);
    // Three lines a row apart; more (up to five) on rows of their own.
    int step = lines.size() <= 3 ? 2 : 1;
    for (size_t i = 0; i < lines.size() && i < 5; ++i)
        WriteAt(12 + step * static_cast<int>(i), 26, AttrFilename(palette), lines[i]);
    WriteMarked(18, 26, AttrFilename(palette),
                "<" + Marker(palette, SlotDialog) + "Y" + Marker(palette, SlotFilename) +
                    ">es or <" + Marker(palette, SlotDialog) + "N" + Marker(palette, SlotFilename) +
                    ">o:");
    ShowCursor(true);
    PlaceCursor(18, 41);
    // Only a key typed after the question is on the screen answers it: a Y
    // typed ahead with the edit would write unseen.
    DiscardWaitingKeys();
    p.Session.LastKey = ReadKeyCode();
    ShowCursor(false);
    CloseWindow(p.Windows);
    return p.Session.LastKey == 'Y' || p.Session.LastKey == 'y';
}

namespace {

// The yes/no question of a write: the window, one key, Y or y is yes.
bool ConfirmWrite(Program& p) {
    if (p.Settings.NoConfirm) {
        p.Session.LastKey = 'Y';
        return true;
    }
    return AskWriteQuestion(
        p, "WRITE the Sector",
        {"ARE YOU SURE you want to", "make these changes to sector",
         "number " + WordText(p.View.CurrentSector, p.Settings.HexValues) + "?"});
}

enum class TargetSector { Unchanged, Changed, Unreadable };

// Reads the current sector again, into a buffer of its own and without a
// word on the screen, and compares it with the bytes the edit started from.
// All 512 bytes count: the zeros past the valid bytes of a file's last
// sector stand for bytes the file did not hold, so a file that has grown
// into that sector has changed it too.
// The bytes read are left in now.
TargetSector CompareWithTarget(const Program& p, const uint8_t* asRead, uint8_t* now) {
    std::memset(now, 0, SectorSize);
    if (!ReadTargetSector(p.Target, p.View.CurrentSector, now)) return TargetSector::Unreadable;
    return std::memcmp(now, asRead, SectorSize) == 0 ? TargetSector::Unchanged
                                                     : TargetSector::Changed;
}

void ShowSectorChanged(Program& p) {
    MessageBox(p.Windows, "Sector changed on the target since it was read: nothing written",
               AttrMain(p.Palette), AttrHeading(p.Palette), 3, 3);
}

// Another program may have written the sector since it was read: its bytes
// are not silently put back to what this program read. False (and the
// reason shown) when the target no longer holds asRead; its bytes are left
// in now.
bool TargetStillHoldsAsRead(Program& p, const uint8_t* asRead, uint8_t* now) {
    switch (CompareWithTarget(p, asRead, now)) {
    case TargetSector::Unchanged:
        return true;
    case TargetSector::Changed:
        ShowSectorChanged(p);
        return false;
    case TargetSector::Unreadable:
        ShowWriteError(p.Palette);
        return false;
    }
    return false;
}

} // namespace

bool ReadCurrentSector(Program& p) {
    std::memset(p.View.SectorBuffer, 0, SectorSize);
    const bool keyed = p.Target.TargetIsDisk ? ReadDiskSector(p) : ReadFileSector(p);
    ShowStatusLine(p, p.View.CurrentSector);
    return keyed;
}

// Another program may have made the file longer or shorter since its size
// was last taken: its new end becomes the last sector, so that the status
// line, the navigation and the writes follow the file as it is.
bool FollowTargetSize(Program& p) {
    if (!FollowFileSize(p.Target)) return false;
    ShowStatusLine(p, p.View.CurrentSector);
    return true;
}

bool ReadFileSector(Program& p) {
    SectorView& view = p.View;
    bool keyed = false;
    // A sector before the start, or one whose offset does not fit a file
    // position, cannot be sought.
    constexpr int64_t LastSeekable = INT64_MAX / SectorSize;
    if (view.CurrentSector < 0 || view.CurrentSector > LastSeekable) {
        keyed = ShowErrorWord(p.Palette, "Seek Error!");
    } else {
        uint64_t offset = static_cast<uint64_t>(view.CurrentSector) * SectorSize;
        size_t got = 0;
        // Fewer bytes because the file ends is no error.
        if (DosReadAt(p.Target.TargetFile, offset, view.SectorBuffer, SectorSize, got) != DosOk) {
            keyed = ShowErrorWord(p.Palette, "Read Error!");
        } else if (got < static_cast<size_t>(FileSectorLength(p.Target, view.CurrentSector))) {
            FollowFileSize(p.Target);
        }
    }
    view.SectorLength = FileSectorLength(p.Target, view.CurrentSector);
    return keyed;
}

bool ReadDiskSector(Program& p) {
    SectorView& view = p.View;
    bool keyed = false;
    if (AbsoluteRead(view.SectorBuffer, p.Target.DriveNumber, 1, view.CurrentSector) != 0) {
        // A failed read shows an empty sector, never the part of it that
        // was read before the failure (the partial end of an image).
        std::memset(view.SectorBuffer, 0, SectorSize);
        keyed = ShowErrorWord(p.Palette, "Read Error!");
    }
    view.SectorLength = SectorSize;
    return keyed;
}

void WriteCurrentSector(Program& p, const uint8_t* asRead) {
    if (p.Target.TargetReadOnly) {
        ShowReadOnlyRefusal(p);
        return;
    }
    // An empty file has no byte to write.
    if (!p.Target.TargetIsDisk && FileSectorLength(p.Target, p.View.CurrentSector) == 0) {
        Beep();
        return;
    }
    if (!ConfirmWrite(p)) return;
    uint8_t now[SectorSize];
    if (!TargetStillHoldsAsRead(p, asRead, now)) return;
    // The journal keeps the bytes the sector holds now, as just read, and
    // those that replace them; when it cannot, the user decides.
    size_t length = static_cast<size_t>(ValidLength(p.Target, p.View.CurrentSector));
    switch (JournalSectorWrite(p, p.View.CurrentSector, now, p.View.SectorBuffer, length)) {
    case JournalEntry::Recorded:
        break;
    case JournalEntry::WithoutRecord:
        if (!TargetStillHoldsAsRead(p, asRead, now)) return;
        break;
    case JournalEntry::Refused:
        return;
    }
    if (!WriteTargetSector(p.Target, p.View.CurrentSector, p.View.SectorBuffer)) {
        // Edit mode keeps the changes, so the user can try again.
        ShowWriteError(p.Palette);
        return;
    }
    p.View.SectorWritten = true;
}

namespace {

void ShowSector(Program& p, int64_t sector) {
    p.View.CurrentSector = sector;
    ReadCurrentSector(p);
    DrawGrid(p);
}

} // namespace

// Each move first takes the file's size as it is now, so that End and the
// refusals at either end follow a file that another program changes. PgDn
// is pressed thousands of times in a row: the size query is its one system
// call besides the read.
Outcome GoFirstSector(Program& p) {
    FollowTargetSize(p);
    if (p.View.CurrentSector != 0) {
        ShowSector(p, 0);
    } else {
        Beep();
    }
    return Outcome::Done;
}

Outcome GoLastSector(Program& p) {
    FollowTargetSize(p);
    if (p.View.CurrentSector != p.Target.LastSector) {
        ShowSector(p, p.Target.LastSector);
    } else {
        Beep();
    }
    return Outcome::Done;
}

Outcome GoNextSector(Program& p) {
    FollowTargetSize(p);
    if (p.View.CurrentSector < p.Target.LastSector) {
        ShowSector(p, p.View.CurrentSector + 1);
    } else {
        Beep();
    }
    return Outcome::Done;
}

Outcome GoPreviousSector(Program& p) {
    FollowTargetSize(p);
    if (p.View.CurrentSector > p.Target.LastSector) {
        // The file has been cut short below the sector shown: the sector
        // before it is the file's last one.
        ShowSector(p, p.Target.LastSector);
    } else if (p.View.CurrentSector > 0) {
        ShowSector(p, p.View.CurrentSector - 1);
    } else {
        Beep();
    }
    return Outcome::Done;
}
