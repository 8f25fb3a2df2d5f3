// The read-mode screen and the sector grid.
#include "display/main_screen.h"

#include <cstring>

#include "display/number_forms.h"
#include "display/status_line.h"
#include "state/version.h"
#include "ui/dialogs.h"
#include "ui/screen_writer.h"

namespace {

// A grid line covers columns 7-79: 48 digit cells, the separator and 24
// character cells.
constexpr int GridLineLength = 73;
constexpr int NameColumn = 5;
constexpr size_t ShownNameLimit = 20;

std::string LastCharacters(const std::string& text, size_t count) {
    return text.size() <= count ? text : text.substr(text.size() - count);
}

} // namespace

std::string ShownName(const std::string& name) {
    // Characters, not bytes, count: the name as the screen shows it has one
    // byte for each.
    std::string shown = ScreenName(name);
    if (shown.size() <= ShownNameLimit) return shown;
    size_t slash = shown.rfind('/');
    if (slash != std::string::npos) shown.erase(0, slash + 1);
    // A single name part can be far longer than the name line has room for;
    // its end tells most about it.
    return LastCharacters(shown, ShownNameLimit);
}

void DrawMainScreen(const Program& p) {
    const Palette& palette = p.Palette;
    DrawBox(p.Windows, 1, 1, 24, 79, AttrMain(palette), FrameDoubleTop, false);
    WriteMarked(1, 33, AttrMain(palette),
                "[" + Marker(palette, SlotHeading) + " Vantor " + std::string(ShownVersion) + " " +
                    Marker(palette, SlotMain) + "]");
    PaintRegion(2, 2, 1, 78, AttrFilename(palette));
    // The sector numbers of a very large target start left of their usual
    // column; the name gives way to them, by its end as above, and keeps a
    // blank before them.
    int room = SectorNumbersColumn(p.Target.LastSector) - 1 - NameColumn;
    if (room > 0) {
        std::string name =
            LastCharacters(ShownName(p.Target.TargetName), static_cast<size_t>(room - 1));
        WriteAt(2, NameColumn, AttrFilename(palette), name + " ");
    }
    WriteAt(2, 59, AttrDialog(palette), "Mode:");
    ShowCursor(false);
    ShowRecoveryIndicator(p.Session.RecoveryOpen, palette);
    DrawOffsets(p.Settings.HexValues, palette);
}

void ShowRecoveryIndicator(bool recoveryOpen, const Palette& palette) {
    if (recoveryOpen) {
        WriteMarked(2, 76, AttrDialog(palette),
                    "[" + Marker(palette, SlotFilename) + "S" + Marker(palette, SlotDialog) + "]");
    } else {
        WriteAt(2, 76, AttrFilename(palette), "   ");
    }
}

void DrawOffsets(bool hexValues, const Palette& palette) {
    for (int r = 0; r < GridRows; ++r) {
        WriteAt(GridTop + r, 3, AttrHeading(palette),
                OffsetLabel(GridBytesPerRow * r, hexValues) + '\xFA');
    }
}

void PaintGrid(const Palette& palette) {
    for (int c = 0; c < 48; ++c) {
        if (c % 4 == 0) {
            PaintRegion(GridTop, GridHexColumn + c, GridRows, 2, AttrMain(palette));
        } else if (c % 2 == 0) {
            PaintRegion(GridTop, GridHexColumn + c, GridRows, 2, AttrHeading(palette));
        }
        if (c <= 24)
            PaintRegion(GridTop, 55 + c, GridRows, 1,
                        c % 2 == 1 ? AttrMain(palette) : AttrHeading(palette));
    }
}

namespace {

// Where the first record of the sector begins, as an offset in it that
// may lie before it: a record begins where its offset in the whole target
// is a multiple of RecordLength.
int64_t FirstRecordStart(const SectorView& view, int64_t length) {
    int64_t p = static_cast<int64_t>((static_cast<uint64_t>(view.CurrentSector) * SectorSize) %
                                     static_cast<uint64_t>(length));
    return length - p;
}

// Gives the cells of each record piece alternating colours, the first from
// the record colour of the drawing before.
void PaintRecords(const SectorView& view, const DisplayOptions& display, const Palette& palette) {
    if (display.RecordLength <= 0) return;
    int64_t length = display.RecordLength;
    int64_t start = FirstRecordStart(view, length);
    bool parity = display.RecordParity;
    for (int i = 0; i < view.SectorLength; ++i) {
        if ((i - start) % length == 0) parity = !parity;
        uint8_t attribute = parity ? AttrHeading(palette) : AttrMain(palette);
        int row = GridTop + i / GridBytesPerRow;
        int k = i % GridBytesPerRow;
        PaintRegion(row, GridCharColumn + k, 1, 1, attribute);
        PaintRegion(row, GridHexColumn + 2 * k, 1, 2, attribute);
    }
}

} // namespace

void DrawGrid(const Program& p) {
    // Scratch for one grid line, rewritten for every row of every sector:
    // drawing a sector allocates nothing.
    static std::string line(GridLineLength, ' ');
    const SectorView& view = p.View;
    WriteAt(2, 64, AttrWait(p.Palette), " WAIT ");
    const int valid = view.SectorLength < SectorSize ? view.SectorLength : SectorSize;
    const bool showNonAscii = p.Display.ShowNonAscii;
    for (int row = 0; row < GridRows; ++row) {
        char* cells = line.data();
        std::memset(cells, ' ', GridLineLength);
        for (int k = 0; k < GridBytesPerRow; ++k) {
            int i = row * GridBytesPerRow + k;
            if (i >= valid) break;
            uint8_t b = view.SectorBuffer[i];
            cells[2 * k] = HexDigits[b >> 4];
            cells[2 * k + 1] = HexDigits[b & 15];
            bool plain = b >= 0x20 && b <= 0x7F;
            cells[49 + k] = plain || showNonAscii ? static_cast<char>(b) : '.';
        }
        WriteChars(GridTop + row, GridHexColumn, line);
    }
    WriteAt(2, 64, AttrFilename(p.Palette), " Read ");
    ShowEndIndicator(view.CurrentSector, p.Target.LastSector, p.Palette);
    if (p.Display.HighlightRecords) PaintRecords(view, p.Display, p.Palette);
}

void ShowFound(const SectorView& view, const Palette& palette, int position,
               const std::string& bytes) {
    for (size_t k = 0; k < bytes.size(); ++k) {
        int j = position + static_cast<int>(k);
        if (j < 0 || j >= SectorSize) break;
        WriteAt(GridRowOf(j), GridCharColumnOf(j), AttrFound(palette), std::string(1, bytes[k]));
        WriteAt(GridRowOf(j), GridDigitColumnOf(j), AttrFound(palette),
                HexText(view.SectorBuffer[j], 1));
    }
}

bool RecordParityAfterGrid(const Program& p) {
    const DisplayOptions& display = p.Display;
    bool parity = display.RecordParity;
    if (!display.HighlightRecords || display.RecordLength <= 0) return parity;
    int64_t length = display.RecordLength;
    int64_t start = FirstRecordStart(p.View, length);
    for (int i = 0; i < p.View.SectorLength; ++i) {
        if ((i - start) % length == 0) parity = !parity;
    }
    return parity;
}

void DrawReadScreen(Program& p, const Outcome& outcome) {
    const unsigned parts = outcome.Redraw;
    const bool screen = (parts & RedrawScreen) != 0;
    SectorView& view = p.View;
    if (outcome.ErrorWord != nullptr) ShowErrorWord(p.Palette, outcome.ErrorWord);
    if (screen) DrawMainScreen(p);
    if (screen || (parts & RedrawKeyBar) != 0) ShowReadKeys(p.Palette);
    if (screen || (parts & RedrawGridColours) != 0) {
        PaintGrid(p.Palette);
        view.FoundShown = false;
    }
    const bool grid = screen || (parts & RedrawGrid) != 0;
    if (screen || (parts & RedrawStatusLine) != 0) {
        view.ShownSector = view.CurrentSector;
        // The grid writes the mode word and the end indicator itself.
        if (grid) {
            ShowSectorNumbersAndGauge(p, view.CurrentSector);
        } else {
            ShowStatusLine(p, view.CurrentSector);
        }
    }
    if (grid) {
        DrawGrid(p);
        p.Display.RecordParity = RecordParityAfterGrid(p);
    }
    if ((parts & RedrawFoundByte) != 0)
        ShowFound(view, p.Palette, view.FoundPos,
                  std::string(1, static_cast<char>(view.SectorBuffer[view.FoundPos])));
    if ((parts & RedrawRecoveryIndicator) != 0)
        ShowRecoveryIndicator(p.Session.RecoveryOpen, p.Palette);
    if ((parts & RedrawOffsets) != 0) DrawOffsets(p.Settings.HexValues, p.Palette);
    if (outcome.Refused) Beep();
}
