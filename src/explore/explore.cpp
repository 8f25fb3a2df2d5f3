// Where is this sector, the layout window, going to a file and following
// it: windows over the layout module's answers.
#include "explore/explore.h"

#include <algorithm>

#include "display/number_forms.h"
#include "explore/explore_state.h"
#include "explore/place_words.h"
#include "layout/layout.h"
#include "platform/pc/pc.h"
#include "target/sector_access.h"
#include "ui/dialogs.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

// The windows of this module: as wide as the screen allows with the
// shadow, from row 3 down to row 23 at most (the shadow on row 24).
constexpr int WindowTop = 3;
constexpr int WindowColumn = 3;
// The width counts to the far edge of the frame, so 3 + 75 puts the right edge on column 78.
constexpr int WindowWidth = 75;
constexpr int TextColumn = WindowColumn + 2;
constexpr int TextCells = WindowWidth - 3; // columns 5 to 76
constexpr int MostTextRows = 18;

// The progress window of an index being built.
constexpr int ProgressRow = 10;
constexpr int ProgressColumn = 20;
// An index built in less than this shows no progress window.
constexpr int QuietWaitMs = 300;
// Each turn of the progress loop waits at most this long for the index before it looks at the
// keyboard again, so Esc is answered promptly.
constexpr int ProgressStepMs = 50;

// The path field of Ctrl-G.
constexpr int FieldWindowRow = 10;
constexpr int FieldWindowColumn = 5;
constexpr int FieldRow = 12;
constexpr int FieldPromptColumn = 7;
constexpr int FieldColumn = 24;
constexpr int FieldWidth = 49;

const char* const NothingFound = "No partition table or file system found";

// Made again at each use, so the words and numbers of a window follow the number base set at that
// moment.
WordsForm ScreenForm(const Program& p) {
    return WordsForm{p.Settings.HexValues, true};
}

void ShowMessage(Program& p, const std::string& text) {
    MessageBox(p.Windows, text, AttrDialog(p.Palette), AttrFilename(p.Palette), 20, 1);
    ShowCursor(false);
}

// The layout of the target, read on first need; false (after saying so)
// when the target cannot be read at all.
bool LayoutAtHand(Program& p) {
    if (ReadLayout(*p.Layout, p.Target)) return true;
    ShowMessage(p, "The target cannot be read");
    return false;
}

// The text cut to cells at its end.
std::string Fitted(const std::string& text, size_t cells) {
    // One byte counts as one cell. A shorter text comes back as it is, without padding.
    return text.size() <= cells ? text : text.substr(0, cells);
}

// Lines of at most TextCells made of the pieces, broken between pieces.
void AddPieces(std::vector<std::string>& lines, const LinePieces& pieces) {
    // With 60 characters in the line, the piece ", sector 1234 of it" (19) would make 79, over the
    // 72 cells; the line is finished and the next becomes "  sector 1234 of it", indented to show
    // that it goes on.
    std::string line;
    for (const std::string& piece : pieces) {
        if (!line.empty() && line.size() + piece.size() > static_cast<size_t>(TextCells)) {
            lines.push_back(line);
            line = "  ";
            // The separator in front of a piece starts no line.
            size_t start = piece.find_first_not_of(", ");
            // A piece made of nothing but commas and spaces has no start to find and is taken
            // whole.
            line += piece.substr(start == std::string::npos ? 0 : start);
        } else {
            line += piece;
        }
    }
    if (!line.empty()) lines.push_back(Fitted(line, TextCells));
}

// A name (a path from the disk) with what follows it: the name shows its
// end after "~" where both do not fit one line.
void AddNamed(std::vector<std::string>& lines, const std::string& lead, const std::string& name,
              const std::string& detail) {
    // The lead must be shorter than TextCells, or this unsigned subtraction wraps; the callers
    // pass "Following " and "File ".
    const size_t room = static_cast<size_t>(TextCells) - lead.size();
    // The name keeps at least 12 cells on a shared line. After "File " the room is 67, so a detail
    // of up to 55 characters stays beside the name, while one of 56 goes to a line of its own and
    // leaves the name all 67.
    if (detail.size() + 12 <= room) {
        lines.push_back(lead + ScreenName(name, room - detail.size()) + detail);
        return;
    }
    lines.push_back(lead + ScreenName(name, room));
    lines.push_back(Fitted("  " + detail, TextCells));
}

// Builds the region's owner index, showing how far it has come after a
// short while; Esc gives up. What became of it.
IndexState BuildOwnerIndex(Program& p, int region) {
    LayoutState& layout = *p.Layout;
    // An index that is already settled, ready or failed, comes back at once here, with no wait and
    // no window.
    IndexState state = StartOwnerIndex(layout, region);
    if (state != IndexState::Building) return state;
    // The first wait is made without a window, so that a small file system does not make one flash
    // up and vanish.
    state = WaitForOwnerIndex(layout, region, QuietWaitMs);
    if (state != IndexState::Building) return state;
    const Palette& palette = p.Palette;
    OpenWindow(p.Windows, ProgressRow, ProgressColumn, 5, 40, AttrDialog(palette), FrameDoubleTop,
               "", AttrDialog(palette), true, false);
    WriteMarked(ProgressRow + 3, ProgressColumn + 2, AttrDialog(palette),
                Marker(palette, SlotFilename) + "Esc" + Marker(palette, SlotDialog) + " gives up");
    ShowCursor(false);
    while (state == IndexState::Building) {
        double fraction = 0;
        OwnerIndexProgress(layout, region, fraction);
        // Held at 99 because the index is still being built while this loop runs, even when the
        // fraction has reached 1.
        int percent = std::clamp(static_cast<int>(fraction * 100), 0, 99);
        WriteAt(ProgressRow + 1, ProgressColumn + 2, AttrDialog(palette),
                "Reading the file system: " + std::to_string(percent) + "%  ");
        // KeyWaiting comes first because reading a key with none there would hold up the progress
        // display. Keys other than Esc are taken and dropped. A request to end the program gives
        // up the index just as Esc does.
        if (EndRequested() || (KeyWaiting() && ReadCommandKey() == KeyEsc)) {
            GiveUpOwnerIndex(layout, region);
            state = IndexState::GaveUp;
            break;
        }
        state = WaitForOwnerIndex(layout, region, ProgressStepMs);
    }
    // Finishing, failing and giving up all leave the loop by this way, so the progress window is
    // closed in each case.
    CloseWindow(p.Windows);
    return state;
}

// The file followed, found again when a write may have moved its
// sectors; false (after saying so) when it is gone.
bool FollowedFileAtHand(Program& p) {
    FollowedFile& followed = p.Explore->Followed;
    LayoutState& layout = *p.Layout;
    // When the layout cannot be read this returns false without a message, and the file stays
    // followed for a later try.
    if (!ReadLayout(layout, p.Target)) return false;
    // StructureWrites is compared with its value at the last lookup: while they are equal, the
    // stored sector runs still stand and no search is made.
    if (followed.FoundAfterWrites == layout.StructureWrites) return true;
    // Looked up into a separate object, since the path searched for is part of the one it replaces
    // and must stay intact during the search.
    FileExtents again;
    // Whatever result is not Found ends the following, a file system that cannot be read included.
    if (FindFile(layout, followed.Region, followed.File.Path, again) != FileLookup::Found) {
        followed.Active = false;
        ShowMessage(p, "The file followed is no longer there");
        return false;
    }
    followed.File = std::move(again);
    followed.FoundAfterWrites = layout.StructureWrites;
    return true;
}

// The first line of the where-is window while a file is followed.
void AddFollowedLines(Program& p, std::vector<std::string>& lines, uint64_t sector) {
    FollowedFile& followed = p.Explore->Followed;
    if (!followed.Active || !FollowedFileAtHand(p)) return;
    const FileExtents& file = followed.File;
    uint64_t offset = 0;
    // The offset has a meaning only when the sector belongs to the file, so it is put into words
    // in that case alone.
    std::string detail = FileOffsetOfSector(file, sector, offset)
                             ? ": " + FileBytesText(offset, file.Size, ScreenForm(p))
                             : ": not in this sector";
    AddNamed(lines, "Following ", file.Path, detail);
}

void AddOwnerLines(Program& p, std::vector<std::string>& lines,
                   const SectorDescription& description) {
    const WordsForm form = ScreenForm(p);
    // Only Ready goes on to the list of owners; in the other states an empty list would wrongly
    // read as "No file owns it", so they put one line of explanation and return.
    switch (description.OwnersState) {
    case IndexState::Ready:
        break;
    case IndexState::GaveUp:
    case IndexState::None:
        lines.push_back("Owners: not known (the reading of the file system was given up)");
        return;
    case IndexState::Failed:
        lines.push_back("Owners: not known (the file system could not be read)");
        return;
    case IndexState::Building:
        lines.push_back("Owners: the file system is still being read");
        return;
    }
    if (description.Owners.empty()) lines.push_back("No file owns it");
    // One row is kept back for the count of owners left out. With 3 lines already there and 20
    // owners of one line each, 14 are listed, the lines reach 17, and the 18th says "and 6 more
    // owners".
    const size_t room = MostTextRows - 1;
    for (size_t i = 0; i < description.Owners.size(); ++i) {
        if (lines.size() >= room) {
            lines.push_back("and " + std::to_string(description.Owners.size() - i) +
                            " more owners (vantor --whose lists them all)");
            break;
        }
        const SectorOwner& owner = description.Owners[i];
        AddNamed(lines, "File ", OwnerPath(owner), OwnerDetailText(owner, form));
    }
    if (!description.OwnersComplete)
        lines.push_back("The file system is damaged or too large: owners may be missing");
}

// The lines of the where-is window.
std::vector<std::string> WhereIsLines(Program& p, uint64_t sector) {
    // A target that cannot be read, or a disk with nothing recognised on it, gives a single line
    // for the window instead of a message box.
    std::vector<std::string> lines;
    LayoutState& layout = *p.Layout;
    if (!ReadLayout(layout, p.Target)) return {"The target cannot be read"};
    if (layout.Layout.Unknown()) return {NothingFound};
    SectorDescription description = DescribeSector(layout, sector);
    // A reference into description: when description is assigned again below, place shows the new
    // answer too.
    const SectorPlace& place = description.Place;
    // Described again after the index: ready, failed or given up.
    if (place.InFileSystem && description.OwnersState != IndexState::Ready) {
        // The state returned is not needed, as the description made next carries it in
        // OwnersState. An index given up or failed earlier is asked for again whenever the window
        // is opened on such a sector.
        BuildOwnerIndex(p, place.Region);
        description = DescribeSector(layout, sector);
    }
    AddFollowedLines(p, lines, sector);
    const WordsForm form = ScreenForm(p);
    AddPieces(lines, RegionLine(layout.Layout, place, form));
    AddPieces(lines, FileSystemLine(layout.Layout, place, form));
    if (place.InFileSystem) AddOwnerLines(p, lines, description);
    // Cut from the end, so the followed file, the region and the file system stay when there are
    // too many lines.
    if (lines.size() > static_cast<size_t>(MostTextRows)) lines.resize(MostTextRows);
    return lines;
}

// The rows of the layout window, and its head.
struct LayoutRows {
    std::string Head;
    // In the order of the layout's regions, one row for each: the index of the row chosen is used
    // as the index of the region.
    std::vector<std::string> Rows;
};

std::string RightAlignedText(const std::string& text, size_t width) {
    // A text wider than the column is left whole, which also keeps the unsigned subtraction from
    // wrapping.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

LayoutRows LayoutWindowRows(const Program& p, const DiskLayout& layout) {
    const WordsForm form = ScreenForm(p);
    size_t width = 5; // "First"
    // Both number columns take the width of the longest number in either. A last sector of
    // 976773167 makes them 9 wide, and the heads are moved right to match.
    for (const LayoutRegion& region : layout.Regions)
        width = std::max({width, PlaceNumberText(region.First, form).size(),
                          PlaceNumberText(region.Last, form).size()});
    LayoutRows rows;
    rows.Head = RightAlignedText("First", width) + " " + RightAlignedText("Last", width) + "  " +
                RightAlignedText("Size", 9) + "  What, file system";
    for (const LayoutRegion& region : layout.Regions) {
        // Last belongs to the region, hence the 1 added for the size: sectors 2048 to 4095 are
        // 2048 sectors, or 1048576 bytes.
        std::string row = RightAlignedText(PlaceNumberText(region.First, form), width) + " " +
                          RightAlignedText(PlaceNumberText(region.Last, form), width) + "  " +
                          RightAlignedText(SizeText((region.Last - region.First + 1) * 512), 9) +
                          "  " + RegionWhatText(layout, region, form);
        std::string fileSystem = FileSystemText(region.FileSystem, form);
        if (!fileSystem.empty()) row += ", " + fileSystem;
        // The cut is needed by the drawing too: ShowLayoutWindow pads a row with TextCells less
        // its length, which would wrap for a longer row.
        rows.Rows.push_back(Fitted(row, TextCells));
    }
    return rows;
}

// The region whose file system Ctrl-G looks in: that of the sector shown,
// or the only one; -1 (after saying why) when there is none to choose.
int FileSystemRegion(Program& p) {
    LayoutState& layout = *p.Layout;
    const DiskLayout& disk = layout.Layout;
    if (disk.Unknown()) {
        ShowMessage(p, NothingFound);
        return -1;
    }
    SectorDescription shown = DescribeSector(layout, static_cast<uint64_t>(p.View.CurrentSector));
    const int here = shown.Place.Region;
    // The region of the sector shown wins even when other regions hold file systems; a negative
    // index means that the sector lies in no region.
    if (here >= 0 && disk.Regions[static_cast<size_t>(here)].FileSystem.Found) return here;
    // only ends up as the last region with a file system, so it may be used just when count is 1.
    int only = -1, count = 0;
    for (size_t i = 0; i < disk.Regions.size(); ++i) {
        if (!disk.Regions[i].FileSystem.Found) continue;
        only = static_cast<int>(i);
        ++count;
    }
    if (count == 1) return only;
    ShowMessage(p, count == 0 ? "No file system found"
                              : "Show a sector of the partition that holds the file first");
    return -1;
}

// Called after a lookup that did not succeed, so the default case stands for a failed read.
std::string FileLookupProblem(FileLookup lookup, const std::string& entry) {
    switch (lookup) {
    case FileLookup::NotFound:
        return "Not found: " + ScreenName(entry, 50);
    case FileLookup::NoFileSystem:
        return "No file system found";
    default:
        return "The file system could not be read";
    }
}

// Moves to another sector of the file followed, a beep where there is none.
Outcome StepThroughFile(Program& p, bool forward) {
    FollowedFile& followed = p.Explore->Followed;
    if (!followed.Active) return Outcome::Refusing();
    // Done rather than a refusal: a file that is gone has already been reported, and a beep would
    // add nothing.
    if (!FollowedFileAtHand(p)) return Outcome::Done;
    const auto shown = static_cast<uint64_t>(p.View.CurrentSector);
    uint64_t offset = 0;
    // A look elsewhere does not lose the place. If sector 5000 of the file was shown last and the
    // user has since gone to sector 63 outside it, the next step starts from 5000.
    const uint64_t from =
        FileOffsetOfSector(followed.File, shown, offset) ? shown : followed.LastShown;
    uint64_t to = 0;
    bool moved = forward ? NextSectorOfFile(followed.File, from, to)
                         : PreviousSectorOfFile(followed.File, from, to);
    // LastShown is still unchanged here, so a refused step at either end of the file, or past the
    // target's end, leaves the place as it was.
    if (!moved || to > static_cast<uint64_t>(p.Target.LastSector)) return Outcome::Refusing();
    followed.LastShown = to;
    return MoveToSector(p, static_cast<int64_t>(to));
}

} // namespace

Outcome ShowWhereIs(Program& p) {
    const int64_t sector = p.View.CurrentSector;
    // Gathered before the window opens, because the height depends on their number and because
    // this may put up a progress window or a message of its own.
    std::vector<std::string> lines = WhereIsLines(p, static_cast<uint64_t>(sector));
    // The container that holds the disk, when the target is an image of one.
    if (!p.Target.ContainerText.empty()) {
        lines.insert(lines.begin(), ScreenName(p.Target.ContainerText, TextCells));
        // The container's line may be one too many; the last line then gives way to it.
        if (lines.size() > static_cast<size_t>(MostTextRows)) lines.resize(MostTextRows);
    }
    const Palette& palette = p.Palette;
    // Five lines give a height of 8: the frame's top on row 3, a blank row, the text on rows 5 to
    // 9, a blank row and the bottom edge on row 11.
    const int height = static_cast<int>(lines.size()) + 3;
    OpenWindow(p.Windows, WindowTop, WindowColumn, height, WindowWidth, AttrDialog(palette),
               FrameDoubleTop, "Sector " + SectorNumberText(sector, p.Settings.HexValues),
               AttrDialog(palette), true, false);
    for (size_t i = 0; i < lines.size(); ++i)
        WriteAt(WindowTop + 2 + static_cast<int>(i), TextColumn, AttrDialog(palette), lines[i]);
    ShowCursor(false);
    ReadKeyCode();
    CloseWindow(p.Windows);
    return Outcome::Done;
}

Outcome ShowLayoutWindow(Program& p) {
    if (!LayoutAtHand(p)) return Outcome::Done;
    const DiskLayout& layout = p.Layout->Layout;
    if (layout.Unknown()) {
        ShowMessage(p, NothingFound);
        return Outcome::Done;
    }
    const LayoutRows rows = LayoutWindowRows(p, layout);
    const Palette& palette = p.Palette;
    const int count = static_cast<int>(rows.Rows.size());
    // At most 16 regions are in view at once, two of the text rows being left for the head and the
    // keys; the others are reached by scrolling.
    const int shown = std::min(count, MostTextRows - 2);
    const int height = shown + 4;
    OpenWindow(p.Windows, WindowTop, WindowColumn, height, WindowWidth, AttrDialog(palette),
               FrameDoubleTop, "Layout", AttrDialog(palette), true, false);
    WriteAt(WindowTop + 1, TextColumn, AttrHeading(palette), Fitted(rows.Head, TextCells));
    WriteMarked(WindowTop + height - 1, TextColumn, AttrDialog(palette),
                Marker(palette, SlotFilename) + "Up/Down" + Marker(palette, SlotDialog) +
                    " choose  " + Marker(palette, SlotFilename) + "Enter" +
                    Marker(palette, SlotDialog) + " go to its first sector  " +
                    Marker(palette, SlotFilename) + "Esc" + Marker(palette, SlotDialog) + " close");
    ShowCursor(false);
    // The region of the sector shown is chosen first.
    int chosen = std::max(
        0, DescribeSector(*p.Layout, static_cast<uint64_t>(p.View.CurrentSector)).Place.Region);
    chosen = std::min(chosen, count - 1);
    int top = 0;
    for (;;) {
        // Scrolls no further than needed to keep the chosen row in view. With 16 rows shown and
        // row 20 chosen, top must lie between 5 and 20, so it moves from 0 to 5; going back up to
        // row 3 brings it to 3.
        top = std::clamp(top, std::max(0, chosen - shown + 1), chosen);
        for (int i = 0; i < shown; ++i) {
            const std::string& row = rows.Rows[static_cast<size_t>(top + i)];
            const uint8_t attribute =
                top + i == chosen ? AttrFilename(palette) : AttrDialog(palette);
            PaintRegion(WindowTop + 2 + i, TextColumn, 1, TextCells, attribute);
            WriteAt(WindowTop + 2 + i, TextColumn, attribute,
                    row + std::string(static_cast<size_t>(TextCells) - row.size(), ' '));
        }
        KeyCode key = ReadKeyCode();
        // Up on the first row and Down on the last fail their conditions and fall through to the
        // beep at the end.
        if (key == KeyUp && chosen > 0)
            --chosen;
        else if (key == KeyDown && chosen + 1 < count)
            ++chosen;
        else if (key == KeyHome)
            chosen = 0;
        else if (key == KeyEnd)
            chosen = count - 1;
        else if (key == KeyEsc || key == KeyEnter) {
            CloseWindow(p.Windows);
            if (key == KeyEsc) return Outcome::Done;
            // A region that starts past the target's end, as when an image is cut short, leads to
            // the last sector instead.
            const uint64_t first =
                rows.Rows.empty() ? 0 : layout.Regions[static_cast<size_t>(chosen)].First;
            // As F4 goes to a sector; the command table has cleared the
            // found marks first, as it does for F4.
            return MoveToSector(p, std::min(static_cast<int64_t>(first), p.Target.LastSector));
        } else {
            Beep();
        }
    }
}

Outcome GoToFile(Program& p) {
    if (!LayoutAtHand(p)) return Outcome::Done;
    // Settled before the path is asked for, so the user does not type one that there is no file
    // system to look in.
    const int region = FileSystemRegion(p);
    if (region < 0) return Outcome::Done;
    const Palette& palette = p.Palette;
    // A reference to the kept entry: the editor works on it directly, and it is there again the
    // next time the field opens.
    std::string& entry = p.Explore->PathEntry;
    OpenWindow(p.Windows, FieldWindowRow, FieldWindowColumn, 4, 70, AttrDialog(palette),
               FrameDoubleTop, "GO to a file", AttrDialog(palette), true, true);
    WriteAt(FieldRow, FieldPromptColumn, AttrDialog(palette), "Path or #number: ");
    KeyCode exitKey = 0;
    LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), FieldRow, FieldColumn, FieldWidth,
                       AttrFilename(palette), entry, exitKey, {FieldKind::Path});
    CloseWindow(p.Windows);
    ShowCursor(false);
    // Apart from Esc, whatever key ends the editor goes on to the lookup.
    if (entry.empty() || exitKey == KeyEsc) return Outcome::Done;
    FileExtents file;
    FileLookup lookup = FindFile(*p.Layout, region, entry, file);
    if (lookup != FileLookup::Found) {
        ShowMessage(p, FileLookupProblem(lookup, entry));
        return Outcome::Done;
    }
    // Must come before Runs.front() below, which needs at least one run.
    if (file.Runs.empty()) {
        ShowMessage(p, "The file holds no sector: it is empty");
        return Outcome::Done;
    }
    const uint64_t first = file.Runs.front().First;
    if (first > static_cast<uint64_t>(p.Target.LastSector)) {
        ShowMessage(p, "The file's first sector lies past the end of the target");
        return Outcome::Done;
    }
    // Set only after the checks above have passed, so a failed attempt leaves the file followed
    // before in place.
    FollowedFile& followed = p.Explore->Followed;
    followed.Active = true;
    followed.Region = region;
    followed.File = std::move(file);
    followed.LastShown = first;
    // Marks the runs as current, so that stepping does not look the file up again until a write
    // changes the count.
    followed.FoundAfterWrites = p.Layout->StructureWrites;
    return MoveToSector(p, static_cast<int64_t>(first));
}

Outcome GoNextSectorOfFile(Program& p) {
    return StepThroughFile(p, true);
}

Outcome GoPreviousSectorOfFile(Program& p) {
    return StepThroughFile(p, false);
}

void ForgetExplored(Program& p) {
    // The layout and the followed file go together: the file's region number and write count refer
    // to this layout and would mean nothing for the next one. The path last typed is kept.
    ForgetLayout(*p.Layout);
    p.Explore->Followed = FollowedFile{};
}
