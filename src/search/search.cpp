// Search: F6 (hexadecimal values), F8 (text), Alt-F8 (text in any case),
// Shift-F8 (repeat) and Ctrl-F8 (repeat backwards).
//
// A scan visits the sectors from the start sector on (or, backwards, down
// to sector 0), as if each were read with ReadCurrentSector (which redraws
// the status line and the gauge) and searched, with a test for a waiting
// key before each. To run at the speed of the disk the sectors are read in
// blocks of many at once by the platform's read-ahead, which also searches
// each block where it reads it; the status line is drawn only when the
// screen can be shown (just before a key test) and at the end, each time
// exactly as the sector by sector steps would have left it. Keys are
// tested every few milliseconds, not for every sector; the sector whose
// pass noticed the key is still searched.
#include "search/search.h"

#include <algorithm>
#include <cstring>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_readahead.h"
#include "platform/pc/pc.h"
#include "search/block_search.h"
#include "search/hex_entry.h"
#include "search/scanner.h"
#include "search/seek.h"
#include "target/sector_access.h"
#include "ui/dialogs.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

constexpr int StartFieldColumn = 32;
constexpr int StartFieldWidth = 5;
constexpr int HexFieldWidth = 50;
constexpr int TextFieldWidth = 25;

// Blocks grow from a few sectors, so that a match near the start is shown
// soon, to 256 KiB while larger blocks read as quickly.
constexpr ReadAheadSizes BlockSizes{16, MaxBlockSectors};
constexpr uint64_t PollIntervalMs = 2;
// How long a pass waits for the next block before it tests for a key again.
constexpr int BlockWaitMs = 2;
// How long the pass in which a key was noticed waits for its sector.
constexpr int AbortedPassWaitMs = 100;

bool Backward(ScanDirection direction) {
    return direction == ScanDirection::Backward;
}

// The step from one sector to the next in the scan's order.
int64_t Step(ScanDirection direction) {
    return Backward(direction) ? -1 : 1;
}

// Whether the sector in SectorBuffer, sector inBuffer, holds the pattern;
// every occurrence is marked when it does, and inBuffer is shown.
bool MarkMatches(Program& p, int64_t inBuffer, const ScanPattern& pattern) {
    SearchState& search = *p.Search;
    SectorView& view = p.View;
    bool found = false;
    ForEachMatch(view.SectorBuffer, view.SectorLength, pattern, [&](int i) {
        if (!found) {
            CloseWindow(p.Windows);
            view.CurrentSector = inBuffer;
            DrawReadScreen(p, Outcome::Drawing(RedrawGrid));
            found = true;
        }
        view.FoundPos = i;
        view.FoundShown = true;
        // The bytes as the sector holds them: in any case they may differ
        // from the pattern's.
        ShowFound(view, p.Palette, i,
                  std::string(reinterpret_cast<const char*>(view.SectorBuffer + i),
                              pattern.Bytes.size()));
    });
    if (found) search.Found = true;
    return found;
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

Outcome ScanAndReport(Program& p, SearchKind kind) {
    // The file may have grown or shrunk while the entries were typed.
    FollowTargetSize(p);
    p.View.CurrentSector = StartSector(p);
    p.Search->LastSearchKind = kind;
    CloseWindow(p.Windows);
    ScanTarget(p);
    return ReportSearch(p);
}

// A scan in progress.
struct Scan {
    // The direction, the pattern and the target as the reading began.
    BlockSearch Blocks;
    DosReadAhead Reading;
    bool ReadingStarted = false;
    // Sectors still to be read one by one on this thread (after a file's
    // block came up short, or where the reading could not start); each read
    // reports its own error.
    int64_t SinglyLeft = 0;
    // A block that could not be read whole, its sectors taken one a pass:
    // Split holds it while SplitLeft of them remain.
    ReadAheadBlock Split;
    int SplitLeft = 0;
    // The status line still shows an earlier sector than the last one read.
    bool StatusBehind = false;
    bool Polled = false;
    uint64_t LastPoll = 0;
};

// The sector read last: the one before CurrentSector in the scan's order.
int64_t LastRead(const Program& p, const Scan& scan) {
    return p.View.CurrentSector - Step(scan.Blocks.Direction);
}

// One pass exactly as the steps give it: read, step on, search. A key that
// ends the wait of a read's error word also stops the scan.
void ReadAndSearchOne(Program& p, const Scan& scan) {
    const int64_t sector = p.View.CurrentSector;
    if (ReadCurrentSector(p)) p.Search->Aborted = true;
    p.View.CurrentSector += Step(scan.Blocks.Direction);
    MarkMatches(p, sector, scan.Blocks.Pattern);
}

// The status line as the sector-by-sector steps leave it: that of the last
// sector read.
void CatchUpStatusLine(Program& p, Scan& scan) {
    if (scan.StatusBehind) ShowStatusLine(p, LastRead(p, scan));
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

// Starts reading the sectors still to scan, from CurrentSector on in the
// scan's order. False when the reading cannot start: the sectors are then
// taken one by one.
bool StartReading(Program& p, Scan& scan) {
    const Target& target = p.Target;
    const int64_t at = p.View.CurrentSector;
    const bool backward = Backward(scan.Blocks.Direction);
    const uint64_t from = backward ? 0 : static_cast<uint64_t>(at);
    const uint64_t to =
        backward ? static_cast<uint64_t>(at) + 1 : static_cast<uint64_t>(target.LastSector) + 1;
    const ReadAheadDirection direction =
        backward ? ReadAheadDirection::Backward : ReadAheadDirection::Forward;
    // No reading runs now: the threads take the record from here.
    scan.Blocks.Source = target;
    const ReadAheadExaminer examiner = BlockSearchExaminer(scan.Blocks);
    scan.ReadingStarted =
        target.TargetIsDisk
            ? scan.Reading.StartDrive(target.DriveNumber, from, to, direction, BlockSizes, examiner)
            : scan.Reading.StartFile(target.TargetFile, target.FileSize, from, to, direction,
                                     BlockSizes, examiner);
    return scan.ReadingStarted;
}

// Stops at once: a read still under way ends on its own thread.
void StopReading(Scan& scan) {
    scan.Reading.Stop();
    scan.ReadingStarted = false;
    scan.SplitLeft = 0;
}

// The sectors from CurrentSector to the end of the scan.
int64_t SectorsLeft(const Program& p, const Scan& scan) {
    return Backward(scan.Blocks.Direction) ? p.View.CurrentSector + 1
                                           : p.Target.LastSector - p.View.CurrentSector + 1;
}

// The sector of a block that comes first in the scan's order.
int64_t FirstInOrder(const ReadAheadBlock& block, ScanDirection direction) {
    const int64_t first = static_cast<int64_t>(block.FirstSector);
    return Backward(direction) ? first + block.Sectors - 1 : first;
}

// What ReadCurrentSector leaves for a sector of the block, without drawing.
void TakeFromBlock(Program& p, const ReadAheadBlock& block, int64_t sector) {
    const uint64_t index = static_cast<uint64_t>(sector) - block.FirstSector;
    std::memcpy(p.View.SectorBuffer, block.Bytes + index * SectorSize, SectorSize);
    p.View.SectorLength = ValidLength(p.Target, sector);
}

// The pass of the next sector of a block that could not be read whole, as
// the sector-by-sector steps make it: an unreadable sector shows its error
// word (a key during its wait stops the scan) and its empty buffer is
// searched; a readable one is searched as it was read.
void TakeSplitSector(Program& p, Scan& scan) {
    const ReadAheadBlock& block = scan.Split;
    const int64_t sector = p.View.CurrentSector;
    const auto index = static_cast<size_t>(static_cast<uint64_t>(sector) - block.FirstSector);
    --scan.SplitLeft;
    p.View.CurrentSector += Step(scan.Blocks.Direction);
    if (block.Unreadable[index] != 0) {
        // The status line under the error word is that of the sector before.
        p.View.CurrentSector -= Step(scan.Blocks.Direction);
        CatchUpStatusLine(p, scan);
        p.View.CurrentSector += Step(scan.Blocks.Direction);
        std::memset(p.View.SectorBuffer, 0, SectorSize);
        p.View.SectorLength = ValidLength(p.Target, sector);
        if (ShowErrorWord(p.Palette, "Read Error!")) p.Search->Aborted = true;
        ShowStatusLine(p, sector);
        MarkMatches(p, sector, scan.Blocks.Pattern);
        return;
    }
    TakeFromBlock(p, block, sector);
    if (MarkMatches(p, sector, scan.Blocks.Pattern)) {
        ShowStatusLine(p, sector);
    } else {
        scan.StatusBehind = true;
    }
}

// Takes a block given by the read-ahead, its first sector in the scan's
// order being CurrentSector: a quiet run or a block searched where it was
// read up to the first sector (in the scan's order) that holds the
// pattern. A block that could not be read whole is taken sector by sector;
// after a file's block that came up short (the file has shrunk) the
// reading starts again from there once those sectors have been read at
// the file's new end.
void TakeBlock(Program& p, Scan& scan, const ReadAheadBlock& block) {
    if (block.Failed) {
        scan.Split = block;
        scan.SplitLeft = block.Sectors;
        TakeSplitSector(p, scan);
        return;
    }
    if (block.Short) {
        StopReading(scan);
        scan.SinglyLeft = block.Sectors;
        ReadAndSearchOne(p, scan);
        --scan.SinglyLeft;
        return;
    }
    const int64_t first = static_cast<int64_t>(block.FirstSector);
    const bool backward = Backward(scan.Blocks.Direction);
    if (block.Quiet) {
        // The passes over these sectors found nothing.
        p.View.CurrentSector = backward ? first - 1 : first + block.Sectors;
        scan.StatusBehind = true;
        return;
    }
    // The passes up to the sector that holds the pattern found nothing.
    const int64_t through = first + block.Result;
    TakeFromBlock(p, block, through);
    p.View.CurrentSector = through + Step(scan.Blocks.Direction);
    ShowStatusLine(p, through);
    MarkMatches(p, through, scan.Blocks.Pattern);
}

// Whether a block the read-ahead gives is the next in the scan. When it is
// not (the reading has ended before the scan: the target has grown since),
// the rest is read one by one.
bool NextInScan(Program& p, Scan& scan, ReadAheadWait wait, const ReadAheadBlock& block) {
    if (wait == ReadAheadWait::Ready &&
        FirstInOrder(block, scan.Blocks.Direction) == p.View.CurrentSector)
        return true;
    StopReading(scan);
    scan.SinglyLeft = SectorsLeft(p, scan);
    return false;
}

// One pass onward from CurrentSector: a block of sectors, a sector of a
// block that could not be read whole, or a single sector read here.
void ReadAndSearchOnward(Program& p, Scan& scan) {
    if (scan.SplitLeft > 0) {
        TakeSplitSector(p, scan);
        return;
    }
    if (scan.SinglyLeft > 0) {
        // A failed read pauses with its error word on the screen: the
        // status line under it must be that of the sector before.
        CatchUpStatusLine(p, scan);
        ReadAndSearchOne(p, scan);
        --scan.SinglyLeft;
        return;
    }
    if (!scan.ReadingStarted && !StartReading(p, scan)) {
        scan.SinglyLeft = SectorsLeft(p, scan);
        return;
    }
    ReadAheadBlock block;
    ReadAheadWait wait = scan.Reading.Next(BlockWaitMs, block);
    if (wait == ReadAheadWait::NotYet) return;
    if (NextInScan(p, scan, wait, block)) TakeBlock(p, scan, block);
}

// The pass in which a key was noticed: its sector is still searched when
// its bytes are at hand or come at once, and the scan ends with it. A read
// that the storage is slow to give is not waited for, and an unreadable
// sector ends the scan without its error word: the key asked to stop.
void FinishAbortedPass(Program& p, Scan& scan) {
    CatchUpStatusLine(p, scan);
    const int64_t sector = p.View.CurrentSector;
    if (scan.SplitLeft > 0) {
        const auto index =
            static_cast<size_t>(static_cast<uint64_t>(sector) - scan.Split.FirstSector);
        if (scan.Split.Unreadable[index] == 0) TakeSplitSector(p, scan);
        return;
    }
    if (scan.SinglyLeft > 0 || (!scan.ReadingStarted && !StartReading(p, scan))) return;
    ReadAheadBlock block;
    ReadAheadWait wait = scan.Reading.Next(AbortedPassWaitMs, block);
    if (wait != ReadAheadWait::Ready || FirstInOrder(block, scan.Blocks.Direction) != sector)
        return;
    if (block.Quiet) {
        p.View.CurrentSector = sector + Step(scan.Blocks.Direction);
        ShowStatusLine(p, sector);
        return;
    }
    if (block.Short ||
        (block.Failed &&
         block.Unreadable[static_cast<size_t>(sector - static_cast<int64_t>(block.FirstSector))] !=
             0))
        return;
    TakeFromBlock(p, block, sector);
    p.View.CurrentSector = sector + Step(scan.Blocks.Direction);
    ShowStatusLine(p, sector);
    MarkMatches(p, sector, scan.Blocks.Pattern);
}

bool ScanEnded(const Program& p, const Scan& scan) {
    if (p.Search->Found || p.Search->Aborted) return true;
    return Backward(scan.Blocks.Direction) ? p.View.CurrentSector < 0
                                           : p.View.CurrentSector > p.Target.LastSector;
}

// The text prompt of F8 and Alt-F8: the typed characters are the bytes
// searched for, a character the screen's character set has as its code.
Outcome FindTextIn(Program& p, const char* title, LetterCase letterCase) {
    const Palette& palette = p.Palette;
    SearchState& search = *p.Search;
    FollowTargetSize(p);
    search.SearchOrigin = p.View.CurrentSector;
    OpenWindow(p.Windows, 10, 10, 6, 60, AttrDialog(palette), FrameDoubleTop, title,
               AttrDialog(palette), true, true);
    WriteAt(12, 12, AttrDialog(palette), "Enter text to find: ");
    if (search.LastSearchKind != SearchKind::Text) search.SearchPattern.clear();
    KeyCode exitKey = 0;
    LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), 12, 32, TextFieldWidth,
                       AttrFilename(palette), search.SearchPattern, exitKey, {FieldKind::Text});
    search.SearchEcho = search.SearchPattern;
    if (search.SearchPattern.empty() || exitKey == KeyEsc) {
        p.View.FoundShown = false;
        CloseWindow(p.Windows);
        return Outcome::Done;
    }
    // Shift-F8 repeats the text as it was asked for, also after Esc below.
    search.PatternCase = letterCase;
    if (!AskStartSector(p, 14)) {
        CloseWindow(p.Windows);
        return Outcome::Done;
    }
    return ScanAndReport(p, SearchKind::Text);
}

// Shift-F8 and Ctrl-F8: the last search again, from the next sector in
// the direction given.
Outcome RepeatSearchTowards(Program& p, ScanDirection direction) {
    // As every move does: a file that has grown is searched to its new end.
    FollowTargetSize(p);
    const bool backward = Backward(direction);
    const int64_t current = p.View.CurrentSector;
    const bool atEnd = backward ? current <= 0 : current >= p.Target.LastSector;
    if (atEnd || p.Search->SearchPattern.empty()) return Outcome::Refusing();
    p.Search->SearchOrigin = current;
    // Backwards from a sector past the end of a file that has shrunk: the
    // sectors it no longer has hold nothing.
    p.View.CurrentSector = backward ? std::min(current - 1, p.Target.LastSector) : current + 1;
    ScanTarget(p, direction);
    return ReportSearch(p);
}

} // namespace

Outcome FindHex(Program& p) {
    const Palette& palette = p.Palette;
    SearchState& search = *p.Search;
    FollowTargetSize(p);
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
        if (ParseHexEntry(search.SearchEcho, search.SearchPattern)) {
            search.PatternCase = LetterCase::Exact;
            break;
        }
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
    return ScanAndReport(p, SearchKind::Hex);
}

Outcome FindText(Program& p) {
    return FindTextIn(p, "Find Text String", LetterCase::Exact);
}

Outcome FindTextAnyCase(Program& p) {
    return FindTextIn(p, "Find Text, Any Case", LetterCase::AnyCase);
}

Outcome RepeatSearch(Program& p) {
    return RepeatSearchTowards(p, ScanDirection::Forward);
}

Outcome RepeatSearchBackward(Program& p) {
    return RepeatSearchTowards(p, ScanDirection::Backward);
}

void ScanTarget(Program& p, ScanDirection direction) {
    SearchState& search = *p.Search;
    search.Found = false;
    search.Aborted = false;
    int n = static_cast<int>(search.SearchEcho.size());
    OpenWindow(p.Windows, 9, 39 - (n + 16) / 2, 2, n + 18, AttrDialog(p.Palette), FrameSingle,
               "Scanning...", AttrDialog(p.Palette), true, true);
    WriteAt(10, 40 - (n + 13) / 2, AttrFilename(p.Palette), "Searching for " + search.SearchEcho);

    Scan scan;
    scan.Blocks.Pattern = PrepareScanPattern(search.SearchPattern, search.PatternCase);
    scan.Blocks.Direction = direction;
    do {
        PollForKey(p, scan);
        if (search.Aborted) {
            FinishAbortedPass(p, scan);
            break;
        }
        ReadAndSearchOnward(p, scan);
    } while (!ScanEnded(p, scan));
    StopReading(scan);
    CatchUpStatusLine(p, scan);
    // When something was found MarkMatches has closed the window.
    if (!search.Found) CloseWindow(p.Windows);
    if (Backward(direction)) {
        if (p.View.CurrentSector < 0) p.View.CurrentSector = 0;
    } else if (p.View.CurrentSector > p.Target.LastSector) {
        p.View.CurrentSector = p.View.CurrentSector - 1;
    }
    DrawReadScreen(p, Outcome::Drawing(RedrawStatusLine));
}

Outcome ReportSearch(Program& p) {
    SearchState& search = *p.Search;
    const char* message =
        search.Aborted ? "Search ABORTED.  Press any key:" : "Text NOT found.  Press any key:";
    if (search.Found) return Outcome::Done;
    p.View.CurrentSector = search.SearchOrigin;
    // The key that stopped the scan is taken away first: another one
    // closes the box.
    MessageBox(p.Windows, message, AttrDialog(p.Palette), AttrFilename(p.Palette), 20, 1);
    ShowCursor(false);
    SectorRead read = ReadSector(p.Target, p.View);
    return Outcome::Drawing(RedrawStatusLine | RedrawGrid, read.ErrorWord);
}
