// The value inspector's window.
#include "examine/value_window.h"

#include <string>
#include <vector>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "structure/data_values.h"
#include "ui/screen_writer.h"

namespace {

// The window's frame takes the grid's 22 rows, 3 to 24: InspectorLineCount
// lines inside it. On the left it leaves the frame's column 1; on the right
// its frame stands just inside column 80's.
constexpr int WindowRow = GridTop;
constexpr int WindowHeight = InspectorLineCount + 1;
constexpr int WindowWidth = InspectorLineWidth + 1;
constexpr int LeftColumn = 2;
constexpr int RightColumn = 79 - WindowWidth;
// The columns the left window leaves free; a cell right of them is in
// view with the window on the left.
constexpr int LeftWindowLastColumn = LeftColumn + WindowWidth;

} // namespace

InspectorSide InspectorSideFor(int column) {
    return column > LeftWindowLastColumn ? InspectorSide::Left : InspectorSide::Right;
}

void OpenInspector(WindowStack& windows, const Palette& palette, InspectorSide side,
                   std::span<const uint8_t> valid, int position, bool hexValues, bool explode) {
    const int column = side == InspectorSide::Left ? LeftColumn : RightColumn;
    OpenWindow(windows, WindowRow, column, WindowHeight, WindowWidth, AttrHelp(palette),
               FrameSingle,
               "Data at offset " + SuffixedNumberText(static_cast<uint64_t>(position), hexValues),
               AttrHelpBright(palette), false, explode);
    const std::vector<std::string> lines = InspectorLines(InspectValues(valid, position));
    for (size_t i = 0; i < lines.size() && i < static_cast<size_t>(InspectorLineCount); ++i) {
        const int row = WindowRow + 1 + static_cast<int>(i);
        // The names in the window's colour, the values bright.
        WriteAt(row, column + 1, AttrHelpBright(palette), lines[i]);
        PaintRegion(row, column + 1, 1, InspectorNameWidth, AttrHelp(palette));
    }
}

Outcome ShowDataAtPlace(Program& p) {
    const SectorView& view = p.View;
    const int position = view.FoundShown ? view.FoundPos : 0;
    const std::span<const uint8_t> valid(view.SectorBuffer,
                                         static_cast<size_t>(std::max(view.SectorLength, 0)));
    OpenInspector(p.Windows, p.Palette, InspectorSideFor(GridDigitColumnOf(position)), valid,
                  position, p.Settings.HexValues, true);
    // The key only closes the window.
    ReadKeyCode();
    CloseWindow(p.Windows);
    return Outcome::Done;
}
