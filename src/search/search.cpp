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
#include "shell/program_state.h"
#include "target/sector_access.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

SearchState Search;

namespace {

constexpr int StartFieldColumn = 32;
constexpr int StartFieldWidth = 5;
constexpr int HexFieldWidth = 50;
constexpr int TextFieldWidth = 25;

// Blocks grow from a few sectors to 256 KiB while they are quick to read,
// and shrink on a slow device, so that a key is noticed soon either way.
constexpr int FirstBlockSectors = 16;
constexpr int MaxBlockSectors = 512;
constexpr uint64_t PollIntervalMs = 2;
constexpr uint64_t SlowBlockMs = 20;

alignas(64) uint8_t BlockBytes[MaxBlockSectors * SectorSize];

// Reads count sectors from first into BlockBytes (see ReadTargetSectors).
bool ReadBlock(int64_t first, int count) {
    return ReadTargetSectors(State.Target, first, count, BlockBytes);
}

// What ReadCurrentSector leaves for a sector of the block, without drawing.
void TakeFromBlock(int64_t first, int64_t sector) {
    std::memcpy(State.View.SectorBuffer, BlockBytes + (sector - first) * SectorSize, SectorSize);
    State.View.SectorLength = ValidLength(State.Target, sector);
}

// The status line as ReadCurrentSector draws it for sector.
void ShowStatusFor(int64_t sector) {
    int64_t current = State.View.CurrentSector;
    State.View.CurrentSector = sector;
    ShowStatusLine(State, State.View.CurrentSector);
    State.View.CurrentSector = current;
}

// One pass exactly as the steps give it: read, step on, search.
void ReadAndSearchOne() {
    ReadCurrentSector(State);
    ++State.View.CurrentSector;
    ScanSector();
}

int64_t StartSector() {
    if (Seek.NumberEntry.empty()) return 0;
    int64_t v = ParseNumber(Seek.NumberEntry, State.Settings.HexValues);
    if (v < 1) return 0;
    if (v > State.Target.LastSector) return State.Target.LastSector;
    return v;
}

// "Start at sector:" under the pattern's prompt; false after Esc.
bool AskStartSector(int row) {
    WriteAt(row, 12, AttrDialog(), "Start at sector:");
    KeyCode exitKey = 0;
    LineEditorWithHelp(
        State.Windows, EditingKeysColoursOf(State.Palette), row, StartFieldColumn,
        NumberFieldWidth(StartFieldWidth, State.Target.LastSector, State.Settings.HexValues),
        AttrFilename(), Seek.NumberEntry, exitKey);
    return exitKey != KeyEsc;
}

void ScanAndReport(SearchKind kind) {
    State.View.CurrentSector = StartSector();
    Search.LastSearchKind = kind;
    CloseWindow(State.Windows);
    ScanTarget();
    ReportSearch();
}

} // namespace

void FindHex() {
    Search.SearchOrigin = State.View.CurrentSector;
    OpenWindow(State.Windows, 9, 10, 9, 60, AttrDialog(), FrameDoubleTop, "Find Hex Sequence",
               AttrDialog(), true, true);
    WriteAt(11, 12, AttrDialog(), "Enter the sequence of hexadecimal values you wish to");
    WriteAt(12, 12, AttrDialog(), "find.  Each must be 2 characters long (0A 1F 3B, etc.):");
    if (Search.LastSearchKind != SearchKind::Hex) Search.SearchEcho.clear();
    const std::string echoBefore = Search.SearchEcho;
    bool refused = false;
    KeyCode exitKey = 0;
    for (;;) {
        LineEditorWithHelp(State.Windows, EditingKeysColoursOf(State.Palette), 14, 12,
                           HexFieldWidth, AttrFilename(), Search.SearchEcho, exitKey);
        if (Search.SearchEcho.empty() || exitKey == KeyEsc) {
            // Esc after a refused entry leaves the echo of the pattern that
            // Shift-F8 still looks for, not the entry that was refused.
            if (refused && exitKey == KeyEsc) Search.SearchEcho = echoBefore;
            State.View.FoundShown = false;
            CloseWindow(State.Windows);
            return;
        }
        Search.SearchEcho = UpperCase(Search.SearchEcho);
        if (ParseHexEntry(Search.SearchEcho, Seek.SearchPattern)) break;
        // Not a series of two-digit values: the entry stays for correction
        // and nothing is searched.
        Beep();
        refused = true;
    }
    if (!AskStartSector(16)) {
        // The new sequence is kept for Shift-F8.
        CloseWindow(State.Windows);
        return;
    }
    ScanAndReport(SearchKind::Hex);
}

void FindText() {
    Search.SearchOrigin = State.View.CurrentSector;
    OpenWindow(State.Windows, 10, 10, 6, 60, AttrDialog(), FrameDoubleTop, "Find Text String",
               AttrDialog(), true, true);
    WriteAt(12, 12, AttrDialog(), "Enter text to find: ");
    if (Search.LastSearchKind != SearchKind::Text) Seek.SearchPattern.clear();
    KeyCode exitKey = 0;
    // The typed characters are the bytes searched for: case counts.
    LineEditorWithHelp(State.Windows, EditingKeysColoursOf(State.Palette), 12, 32, TextFieldWidth,
                       AttrFilename(), Seek.SearchPattern, exitKey);
    Search.SearchEcho = Seek.SearchPattern;
    if (Seek.SearchPattern.empty() || exitKey == KeyEsc) {
        State.View.FoundShown = false;
        CloseWindow(State.Windows);
        return;
    }
    if (!AskStartSector(14)) {
        CloseWindow(State.Windows);
        return;
    }
    ScanAndReport(SearchKind::Text);
}

void RepeatSearch() {
    if (State.View.CurrentSector >= State.Target.LastSector || Seek.SearchPattern.empty()) {
        Beep();
        return;
    }
    Search.SearchOrigin = State.View.CurrentSector;
    ++State.View.CurrentSector;
    ScanTarget();
    ReportSearch();
}

void ScanTarget() {
    Search.Found = false;
    Search.Aborted = false;
    int n = static_cast<int>(Search.SearchEcho.size());
    OpenWindow(State.Windows, 9, 39 - (n + 16) / 2, 2, n + 18, AttrDialog(), FrameSingle,
               "Scanning...", AttrDialog(), true, true);
    WriteAt(10, 40 - (n + 13) / 2, AttrFilename(), "Searching for " + Search.SearchEcho);

    if (!State.Target.TargetIsDisk) DosAdviseSequential(State.Target.TargetFile);
    const ScanPattern pattern = PrepareScanPattern(Seek.SearchPattern);
    int blockSectors = FirstBlockSectors;
    // Sectors before this one are taken one by one (a block of them could
    // not be read whole; each read reports its own error).
    int64_t singlyUntil = -1;
    // The status line still shows an earlier sector than the last one read.
    bool statusBehind = false;
    bool polled = false;
    uint64_t lastPoll = 0;
    for (;;) {
        // The test for a waiting key that starts a pass, made every few
        // milliseconds; the screen it may show is brought up to date first.
        uint64_t now = MillisecondsNow();
        if (!polled || now - lastPoll >= PollIntervalMs) {
            if (statusBehind) ShowStatusFor(State.View.CurrentSector - 1);
            statusBehind = false;
            polled = true;
            lastPoll = now;
            if (KeyWaiting()) Search.Aborted = true; // the key stays
        }
        if (Search.Aborted || State.View.CurrentSector < singlyUntil) {
            // A failed read pauses with its error word on the screen: the
            // status line under it must be that of the sector before.
            if (statusBehind) ShowStatusFor(State.View.CurrentSector - 1);
            ReadAndSearchOne();
            statusBehind = false;
        } else {
            int64_t first = State.View.CurrentSector;
            int count = static_cast<int>(
                std::min<int64_t>(blockSectors, State.Target.LastSector - first + 1));
            uint64_t started = MillisecondsNow();
            if (!ReadBlock(first, count)) {
                singlyUntil = first + count;
                continue;
            }
            int64_t hit = FirstSectorHolding(BlockBytes, static_cast<size_t>(count),
                                             ValidLength(State.Target, first + count - 1), pattern);
            // The passes up to this sector found nothing; it is the last read.
            int64_t through = hit >= 0 ? first + hit : first + count - 1;
            TakeFromBlock(first, through);
            State.View.CurrentSector = through + 1;
            if (hit >= 0) {
                ShowStatusFor(through);
                ScanSector();
            } else {
                statusBehind = true;
            }
            uint64_t took = MillisecondsNow() - started;
            if (took >= SlowBlockMs && blockSectors > 1) {
                blockSectors /= 2;
            } else if (took < PollIntervalMs && blockSectors < MaxBlockSectors) {
                blockSectors *= 2;
            }
        }
        if (Search.Found || Search.Aborted || State.View.CurrentSector > State.Target.LastSector)
            break;
    }
    if (statusBehind) ShowStatusFor(State.View.CurrentSector - 1);
    // When something was found ScanSector has closed the window.
    if (!Search.Found) CloseWindow(State.Windows);
    if (State.View.CurrentSector > State.Target.LastSector)
        State.View.CurrentSector = State.View.CurrentSector - 1;
    ShowStatusLine(State, State.View.CurrentSector);
}

bool ScanSector() {
    bool found = false;
    ForEachMatch(State.View.SectorBuffer, State.View.SectorLength, Seek.SearchPattern, [&](int i) {
        if (!found) {
            CloseWindow(State.Windows);
            // The sector in the buffer is shown.
            --State.View.CurrentSector;
            DrawGrid(State);
            found = true;
        }
        State.View.FoundPos = i;
        State.View.FoundShown = true;
        ShowFound(i, Seek.SearchPattern);
    });
    if (found) Search.Found = true;
    return found;
}

void ReportSearch() {
    const char* message =
        Search.Aborted ? "Search ABORTED.  Press any key:" : "Text NOT found.  Press any key:";
    if (Search.Found) return;
    State.View.CurrentSector = Search.SearchOrigin;
    // The key that stopped the scan is taken away first: another one
    // closes the box.
    MessageBox(State.Windows, message, AttrDialog(), AttrFilename(), 20, 1);
    ShowCursor(false);
    ReadCurrentSector(State);
    DrawGrid(State);
}

void ResetSearchState() {
    Search = SearchState{};
}
