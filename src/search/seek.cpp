// Seek sector and seek offset.
#include "search/seek.h"

#include <algorithm>

#include "display/number_forms.h"
#include "display/status_line.h"
#include "search/search_state.h"
#include "target/sector_access.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

constexpr int WindowRow = 10;
constexpr int WindowColumn = 20;
constexpr int WindowHeight = 4;
constexpr int WindowWidth = 40;
constexpr int PromptRow = 12;
constexpr int PromptColumn = 22;
constexpr int SectorFieldColumn = 45;
constexpr int SectorFieldWidth = 6;
constexpr int OffsetFieldColumn = 43;
constexpr int OffsetFieldWidth = 9;

// The window is the classic 40 columns; a field too wide for it (only on
// targets of many terabytes) widens it so that one blank column stays
// before the right frame.
int WindowWidthFor(int fieldColumn, int fieldWidth) {
    return std::max(WindowWidth, fieldColumn + fieldWidth + 1 - WindowColumn + 1);
}

// The last byte offset of the target: the end of its last sector.
int64_t LastOffset(const Target& target) {
    if (target.LastSector >= INT64_MAX / SectorSize) return INT64_MAX;
    return target.LastSector * SectorSize + (SectorSize - 1);
}

} // namespace

Outcome SeekSector(Program& p) {
    const Palette& palette = p.Palette;
    std::string& entry = p.Seek->NumberEntry;
    // The range and the field's width follow the file as it is now.
    FollowTargetSize(p);
    int width = NumberFieldWidth(SectorFieldWidth, p.Target.LastSector, p.Settings.HexValues);
    OpenWindow(p.Windows, WindowRow, WindowColumn, WindowHeight,
               WindowWidthFor(SectorFieldColumn, width), AttrDialog(palette), FrameDoubleTop,
               "SEEK a sector", AttrDialog(palette), true, true);
    WriteAt(PromptRow, PromptColumn, AttrDialog(palette), "Sector number to seek: ");
    KeyCode exitKey = 0;
    LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), PromptRow, SectorFieldColumn,
                       width, AttrFilename(palette), entry, exitKey);
    CloseWindow(p.Windows);
    // Enter, Up and Down all accept the entry.
    if (entry.empty() || exitKey == KeyEsc) return Outcome::Done;
    int64_t n = ParseNumber(entry, p.Settings.HexValues);
    if (n > p.Target.LastSector) n = p.Target.LastSector;
    if (n < 0) n = 0;
    return GoToSoughtSector(p, n);
}

Outcome SeekOffset(Program& p) {
    const Palette& palette = p.Palette;
    std::string& entry = p.Seek->NumberEntry;
    FollowTargetSize(p);
    int width = NumberFieldWidth(OffsetFieldWidth, LastOffset(p.Target), p.Settings.HexValues);
    OpenWindow(p.Windows, WindowRow, WindowColumn, WindowHeight,
               WindowWidthFor(OffsetFieldColumn, width), AttrDialog(palette), FrameDoubleTop,
               "SEEK Offset", AttrDialog(palette), true, true);
    WriteAt(PromptRow, PromptColumn, AttrDialog(palette), "Byte offset to seek: ");
    entry.clear();
    KeyCode exitKey = 0;
    LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), PromptRow, OffsetFieldColumn,
                       width, AttrFilename(palette), entry, exitKey);
    CloseWindow(p.Windows);
    Outcome sought = Outcome::Done;
    if (!entry.empty() && exitKey != KeyEsc) {
        int64_t offset = ParseNumber(entry, p.Settings.HexValues);
        // Whole sectors count: an offset in the last sector is taken even
        // past the valid bytes of a partial one.
        if (offset >= 0 && offset / SectorSize <= p.Target.LastSector)
            sought = GoToSoughtOffset(p, offset);
    }
    // An offset seek leaves no search to repeat and no entry to offer.
    ForgetSearchPattern(*p.Search);
    entry.clear();
    return sought;
}

Outcome GoToSoughtSector(Program& p, int64_t sector) {
    return MoveToSector(p, sector);
}

Outcome GoToSoughtOffset(Program& p, int64_t offset) {
    SectorView& view = p.View;
    Outcome sought = MoveToSector(p, offset / SectorSize);
    view.FoundPos = static_cast<int>(offset % SectorSize);
    view.FoundShown = true;
    sought.Redraw |= RedrawFoundByte;
    return sought;
}

Outcome SeekSectorFromCommandLine(Program& p, int64_t sector) {
    // The entry F4 would have been given: the next F4 and search start
    // prompts offer it, in the base that they read.
    p.Seek->NumberEntry =
        p.Settings.HexValues ? HexNumberText(static_cast<uint64_t>(sector)) : PlainDecimal(sector);
    return GoToSoughtSector(p, sector);
}

Outcome SeekOffsetFromCommandLine(Program& p, int64_t offset) {
    Outcome sought = GoToSoughtOffset(p, offset);
    ForgetSearchPattern(*p.Search);
    p.Seek->NumberEntry.clear();
    return sought;
}
