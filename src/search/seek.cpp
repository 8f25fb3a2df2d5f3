// Seek sector and seek offset.
#include "search/seek.h"

#include <algorithm>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "shell/program_state.h"
#include "target/sector_access.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

SeekState Seek;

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
int64_t LastOffset() {
    if (State.Target.LastSector >= INT64_MAX / SectorSize) return INT64_MAX;
    return State.Target.LastSector * SectorSize + (SectorSize - 1);
}

} // namespace

void SeekSector() {
    // The range and the field's width follow the file as it is now.
    FollowTargetSize(State);
    int width =
        NumberFieldWidth(SectorFieldWidth, State.Target.LastSector, State.Settings.HexValues);
    OpenWindow(State.Windows, WindowRow, WindowColumn, WindowHeight,
               WindowWidthFor(SectorFieldColumn, width), AttrDialog(), FrameDoubleTop,
               "SEEK a sector", AttrDialog(), true, true);
    WriteAt(PromptRow, PromptColumn, AttrDialog(), "Sector number to seek: ");
    KeyCode exitKey = 0;
    LineEditorWithHelp(State.Windows, EditingKeysColoursOf(State.Palette), PromptRow,
                       SectorFieldColumn, width, AttrFilename(), Seek.NumberEntry, exitKey);
    CloseWindow(State.Windows);
    // Enter, Up and Down all accept the entry.
    if (Seek.NumberEntry.empty() || exitKey == KeyEsc) return;
    int64_t n = ParseNumber(Seek.NumberEntry, State.Settings.HexValues);
    if (n > State.Target.LastSector) n = State.Target.LastSector;
    if (n < 0) n = 0;
    State.View.CurrentSector = n;
    ReadCurrentSector(State);
    DrawGrid(State);
}

void SeekOffset() {
    FollowTargetSize(State);
    int width = NumberFieldWidth(OffsetFieldWidth, LastOffset(), State.Settings.HexValues);
    OpenWindow(State.Windows, WindowRow, WindowColumn, WindowHeight,
               WindowWidthFor(OffsetFieldColumn, width), AttrDialog(), FrameDoubleTop,
               "SEEK Offset", AttrDialog(), true, true);
    WriteAt(PromptRow, PromptColumn, AttrDialog(), "Byte offset to seek: ");
    Seek.NumberEntry.clear();
    KeyCode exitKey = 0;
    LineEditorWithHelp(State.Windows, EditingKeysColoursOf(State.Palette), PromptRow,
                       OffsetFieldColumn, width, AttrFilename(), Seek.NumberEntry, exitKey);
    CloseWindow(State.Windows);
    if (!Seek.NumberEntry.empty() && exitKey != KeyEsc) {
        int64_t offset = ParseNumber(Seek.NumberEntry, State.Settings.HexValues);
        // Whole sectors count: an offset in the last sector is taken even
        // past the valid bytes of a partial one.
        if (offset >= 0 && offset / SectorSize <= State.Target.LastSector) {
            State.View.CurrentSector = offset / SectorSize;
            ReadCurrentSector(State);
            State.View.FoundPos = static_cast<int>(offset % SectorSize);
            State.View.FoundShown = true;
            DrawGrid(State);
            ShowFound(
                State.View.FoundPos,
                std::string(1, static_cast<char>(State.View.SectorBuffer[State.View.FoundPos])));
        }
    }
    // An offset seek leaves no search to repeat and no entry to offer.
    Seek.SearchPattern.clear();
    Seek.NumberEntry.clear();
}

void ShowFound(int position, const std::string& bytes) {
    for (size_t k = 0; k < bytes.size(); ++k) {
        int j = position + static_cast<int>(k);
        if (j < 0 || j >= SectorSize) break;
        WriteAt(GridRowOf(j), GridCharColumnOf(j), AttrFound(), std::string(1, bytes[k]));
        WriteAt(GridRowOf(j), GridDigitColumnOf(j), AttrFound(),
                HexText(State.View.SectorBuffer[j], 1));
    }
}

void ResetSeekState() {
    Seek = SeekState{};
}
