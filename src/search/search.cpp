// Search: F6 (hexadecimal values), F8 (text) and Shift-F8 (repeat).
//
// A scan visits the sectors from the start sector on, as if each were read
// with ReadCurrentSector (which redraws the status line and the gauge) and
// searched, with a test for a waiting key before each. To run at the speed
// of the disk the sectors are read in blocks of many at once and searched
// there; the status line is drawn only when the screen can be shown (just
// before a key test) and at the end, each time exactly as the sector by
// sector steps would have left it. Keys are tested every few milliseconds,
// not for every sector; the sector whose pass noticed the key is still
// searched.
#include "search/search.h"

#include <algorithm>
#include <cstring>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "platform/dos.h"
#include "platform/dos_readahead.h"
#include "platform/pc.h"
#include "search/hex_entry.h"
#include "search/scanner.h"
#include "search/seek.h"
#include "target/sector_access.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

constexpr int StartFieldColumn = 32;
constexpr int StartFieldWidth = 5;
constexpr int HexFieldWidth = 50;
constexpr int TextFieldWidth = 25;

// Blocks grow from a few sectors to 256 KiB while they are quick to read,
// and shrink on a slow device, so that a key is noticed soon either way.
constexpr int FirstBlockSectors = 16;
constexpr uint64_t PollIntervalMs = 2;
constexpr uint64_t SlowBlockMs = 20;

// What ReadCurrentSector leaves for a sector of the block, without drawing.
void TakeFromBlock(Program& p, int64_t first, int64_t sector) {
    std::memcpy(p.View.SectorBuffer, p.Search->Block->Bytes + (sector - first) * SectorSize,
                SectorSize);
    p.View.SectorLength = ValidLength(p.Target, sector);
}

// One pass exactly as the steps give it: read, step on, search.
void ReadAndSearchOne(Program& p) {
    ReadCurrentSector(p);
    ++p.View.CurrentSector;
    ScanSector(p);
}

int64_t StartSector(const Program& p) {
    const std::string& entry = p.Seek->NumberEntry;
    if (entry.empty()) return 0;
    int64_t v = ParseNumber(entry, p.Settings.HexValues);
    if (v < 1) return 0;
    if (v > p.Target.LastSector) return p.Target.LastSector;
    return v;
}

// "Start at sector:" under the pattern's prompt; false after Esc. The
// entry is the one the sector seek offers.
bool AskStartSector(Program& p, int row) {
    const Palette& palette = p.Palette;
    WriteAt(row, 12, AttrDialog(palette), "Start at sector:");
    KeyCode exitKey = 0;
    LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), row, StartFieldColumn,
                       NumberFieldWidth(StartFieldWidth, p.Target.LastSector, p.Settings.HexValues),
                       AttrFilename(palette), p.Seek->NumberEntry, exitKey);
    return exitKey != KeyEsc;
}

void ScanAndReport(Program& p, SearchKind kind) {
    p.View.CurrentSector = StartSector(p);
    p.Search->LastSearchKind = kind;
    CloseWindow(p.Windows);
    ScanTarget(p);
    ReportSearch(p);
}

// A scan in progress.
struct Scan {
    ScanPattern Pattern;
    int BlockSectors = FirstBlockSectors;
    // Sectors before this one are taken one by one (a block of them could
    // not be read whole; each read reports its own error).
    int64_t SinglyUntil = -1;
    // The status line still shows an earlier sector than the last one read.
    bool StatusBehind = false;
    bool Polled = false;
    uint64_t LastPoll = 0;
};

// The status line as the sector-by-sector steps leave it: that of the last
// sector read.
void CatchUpStatusLine(Program& p, Scan& scan) {
    if (scan.StatusBehind) ShowStatusLine(p, p.View.CurrentSector - 1);
    scan.StatusBehind = false;
}

// The test for a waiting key that starts a pass, made every few
// milliseconds; the screen it may show is brought up to date first. A key
// stops the scan and stays in the keyboard buffer.
void PollForKey(Program& p, Scan& scan) {
    uint64_t now = MillisecondsNow();
    if (scan.Polled && now - scan.LastPoll < PollIntervalMs) return;
    CatchUpStatusLine(p, scan);
    scan.Polled = true;
    scan.LastPoll = now;
    if (KeyWaiting()) p.Search->Aborted = true;
}

// Blocks that were slow to read halve, quick ones double.
void AdaptBlockSize(Scan& scan, uint64_t tookMs) {
    if (tookMs >= SlowBlockMs && scan.BlockSectors > 1) {
        scan.BlockSectors /= 2;
    } else if (tookMs < PollIntervalMs && scan.BlockSectors < MaxBlockSectors) {
        scan.BlockSectors *= 2;
    }
}

// Reads the next block of sectors and searches it up to the first sector
// that holds the pattern. False when the block could not be read whole:
// nothing was searched, and its sectors are taken one by one.
bool ScanBlock(Program& p, Scan& scan) {
    int64_t first = p.View.CurrentSector;
    int count =
        static_cast<int>(std::min<int64_t>(scan.BlockSectors, p.Target.LastSector - first + 1));
    uint8_t* block = p.Search->Block->Bytes;
    uint64_t started = MillisecondsNow();
    if (!ReadTargetSectors(p.Target, first, count, block)) {
        scan.SinglyUntil = first + count;
        return false;
    }
    int64_t hit = FirstSectorHolding(block, static_cast<size_t>(count),
                                     ValidLength(p.Target, first + count - 1), scan.Pattern);
    // The passes up to this sector found nothing; it is the last read.
    int64_t through = hit >= 0 ? first + hit : first + count - 1;
    TakeFromBlock(p, first, through);
    p.View.CurrentSector = through + 1;
    if (hit >= 0) {
        ShowStatusLine(p, through);
        ScanSector(p);
    } else {
        scan.StatusBehind = true;
    }
    AdaptBlockSize(scan, MillisecondsNow() - started);
    return true;
}

// One pass onward from CurrentSector: a block of sectors, or a single
// sector where blocks could not be read whole or a key has stopped the
// scan. False when a block could not be read (nothing was searched).
bool ReadAndSearchOnward(Program& p, Scan& scan) {
    if (p.Search->Aborted || p.View.CurrentSector < scan.SinglyUntil) {
        // A failed read pauses with its error word on the screen: the
        // status line under it must be that of the sector before.
        CatchUpStatusLine(p, scan);
        ReadAndSearchOne(p);
        return true;
    }
    return ScanBlock(p, scan);
}

bool ScanEnded(const Program& p) {
    return p.Search->Found || p.Search->Aborted || p.View.CurrentSector > p.Target.LastSector;
}

} // namespace

Outcome FindHex(Program& p) {
    const Palette& palette = p.Palette;
    SearchState& search = *p.Search;
    search.SearchOrigin = p.View.CurrentSector;
    OpenWindow(p.Windows, 9, 10, 9, 60, AttrDialog(palette), FrameDoubleTop, "Find Hex Sequence",
               AttrDialog(palette), true, true);
    WriteAt(11, 12, AttrDialog(palette), "Enter the sequence of hexadecimal values you wish to");
    WriteAt(12, 12, AttrDialog(palette), "find.  Each must be 2 characters long (0A 1F 3B, etc.):");
    if (search.LastSearchKind != SearchKind::Hex) search.SearchEcho.clear();
    const std::string echoBefore = search.SearchEcho;
    bool refused = false;
    KeyCode exitKey = 0;
    for (;;) {
        LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), 14, 12, HexFieldWidth,
                           AttrFilename(palette), search.SearchEcho, exitKey);
        if (search.SearchEcho.empty() || exitKey == KeyEsc) {
            // Esc after a refused entry leaves the echo of the pattern that
            // Shift-F8 still looks for, not the entry that was refused.
            if (refused && exitKey == KeyEsc) search.SearchEcho = echoBefore;
            p.View.FoundShown = false;
            CloseWindow(p.Windows);
            return Outcome::Done;
        }
        search.SearchEcho = UpperCase(search.SearchEcho);
        if (ParseHexEntry(search.SearchEcho, search.SearchPattern)) break;
        // Not a series of two-digit values: the entry stays for correction
        // and nothing is searched.
        Beep();
        refused = true;
    }
    if (!AskStartSector(p, 16)) {
        // The new sequence is kept for Shift-F8.
        CloseWindow(p.Windows);
        return Outcome::Done;
    }
    ScanAndReport(p, SearchKind::Hex);
    return Outcome::Done;
}

Outcome FindText(Program& p) {
    const Palette& palette = p.Palette;
    SearchState& search = *p.Search;
    search.SearchOrigin = p.View.CurrentSector;
    OpenWindow(p.Windows, 10, 10, 6, 60, AttrDialog(palette), FrameDoubleTop, "Find Text String",
               AttrDialog(palette), true, true);
    WriteAt(12, 12, AttrDialog(palette), "Enter text to find: ");
    if (search.LastSearchKind != SearchKind::Text) search.SearchPattern.clear();
    KeyCode exitKey = 0;
    // The typed characters are the bytes searched for: case counts.
    LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), 12, 32, TextFieldWidth,
                       AttrFilename(palette), search.SearchPattern, exitKey);
    search.SearchEcho = search.SearchPattern;
    if (search.SearchPattern.empty() || exitKey == KeyEsc) {
        p.View.FoundShown = false;
        CloseWindow(p.Windows);
        return Outcome::Done;
    }
    if (!AskStartSector(p, 14)) {
        CloseWindow(p.Windows);
        return Outcome::Done;
    }
    ScanAndReport(p, SearchKind::Text);
    return Outcome::Done;
}

Outcome RepeatSearch(Program& p) {
    if (p.View.CurrentSector >= p.Target.LastSector || p.Search->SearchPattern.empty()) {
        Beep();
        return Outcome::Done;
    }
    p.Search->SearchOrigin = p.View.CurrentSector;
    ++p.View.CurrentSector;
    ScanTarget(p);
    ReportSearch(p);
    return Outcome::Done;
}

void ForgetSearchPattern(SearchState& search) {
    search.SearchPattern.clear();
}

void ScanTarget(Program& p) {
    SearchState& search = *p.Search;
    search.Found = false;
    search.Aborted = false;
    int n = static_cast<int>(search.SearchEcho.size());
    OpenWindow(p.Windows, 9, 39 - (n + 16) / 2, 2, n + 18, AttrDialog(p.Palette), FrameSingle,
               "Scanning...", AttrDialog(p.Palette), true, true);
    WriteAt(10, 40 - (n + 13) / 2, AttrFilename(p.Palette), "Searching for " + search.SearchEcho);

    if (!p.Target.TargetIsDisk) DosAdviseSequential(p.Target.TargetFile);
    if (!search.Block) search.Block = std::make_unique_for_overwrite<ScanBlockBytes>();
    Scan scan;
    scan.Pattern = PrepareScanPattern(search.SearchPattern);
    for (;;) {
        PollForKey(p, scan);
        if (ReadAndSearchOnward(p, scan) && ScanEnded(p)) break;
    }
    CatchUpStatusLine(p, scan);
    // When something was found ScanSector has closed the window.
    if (!search.Found) CloseWindow(p.Windows);
    if (p.View.CurrentSector > p.Target.LastSector) p.View.CurrentSector = p.View.CurrentSector - 1;
    ShowStatusLine(p, p.View.CurrentSector);
}

bool ScanSector(Program& p) {
    SearchState& search = *p.Search;
    SectorView& view = p.View;
    bool found = false;
    ForEachMatch(view.SectorBuffer, view.SectorLength, search.SearchPattern, [&](int i) {
        if (!found) {
            CloseWindow(p.Windows);
            // The sector in the buffer is shown.
            --view.CurrentSector;
            DrawGrid(p);
            found = true;
        }
        view.FoundPos = i;
        view.FoundShown = true;
        ShowFound(view, p.Palette, i, search.SearchPattern);
    });
    if (found) search.Found = true;
    return found;
}

void ReportSearch(Program& p) {
    SearchState& search = *p.Search;
    const char* message =
        search.Aborted ? "Search ABORTED.  Press any key:" : "Text NOT found.  Press any key:";
    if (search.Found) return;
    p.View.CurrentSector = search.SearchOrigin;
    // The key that stopped the scan is taken away first: another one
    // closes the box.
    MessageBox(p.Windows, message, AttrDialog(p.Palette), AttrFilename(p.Palette), 20, 1);
    ShowCursor(false);
    ReadCurrentSector(p);
    DrawGrid(p);
}
