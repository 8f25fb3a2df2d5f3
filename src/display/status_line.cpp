// Status line, key bars and signals.
#include "display/status_line.h"

#include "display/number_forms.h"
#include "platform/pc/pc.h"
#include "target/sector_access.h"
#include "ui/screen_writer.h"

namespace {

constexpr int StatusRow = 2;
constexpr int ErrorColumn = 64;
constexpr int SectorNumbersStart = 27;
// The mode label stands from column 59; one blank column stays before it.
constexpr int SectorNumbersEnd = 57;
constexpr int GaugeColumn = 2;
constexpr int GaugeCells = 22; // below the top cell, which is always filled
constexpr uint8_t DarkShade = 0xB2;
constexpr uint8_t LightShade = 0xB0;

// The number form of sector, widened to the width of the last sector's
// form: spaces before a decimal number, zeros after the leading space of a
// hexadecimal one.
void AppendSectorNumber(std::string& text, int64_t sector, size_t width, bool hexValues) {
    std::string number = WordText(sector, hexValues);
    if (number.size() < width) {
        size_t missing = width - number.size();
        if (hexValues) {
            text += ' ';
            text.append(missing, '0');
            text.append(number, 1, std::string::npos);
            return;
        }
        text.append(missing, ' ');
    }
    text += number;
}

} // namespace

int SectorNumbersWidth(int64_t lastSector, bool hexValues) {
    return 12 + 2 * static_cast<int>(WordText(lastSector, hexValues).size());
}

int SectorNumbersColumn(int64_t lastSector) {
    // The field takes its place for the wider of the two number bases, so
    // that switching the base never moves it over the name.
    int width = 12 + 2 * WordTextWidestWidth(lastSector);
    int column = SectorNumbersStart;
    if (column + width - 1 > SectorNumbersEnd) column = SectorNumbersEnd + 1 - width;
    // Never over the gauge or the frame.
    if (column < 3) column = 3;
    return column;
}

int GaugeLevel(int64_t sector, int64_t last) {
    if (sector < 0 || last < 0) return 0;
    // The product needs more than 64 bits for the largest sector numbers.
    __extension__ using Wide = unsigned __int128;
    Wide n = (static_cast<Wide>(sector) + 1) * GaugeCells / (static_cast<Wide>(last) + 1);
    return n > GaugeCells ? GaugeCells : static_cast<int>(n);
}

void ShowStatusLine(const Program& p, int64_t sector) {
    ShowSectorNumbersAndGauge(p, sector);
    WriteAt(StatusRow, 64, AttrFilename(p.Palette), " Read ");
    ShowEndIndicator(sector, p.Target.LastSector, p.Palette);
}

void ShowSectorNumbersAndGauge(const Program& p, int64_t sector) {
    // Scratch for the text, rebuilt on every call: keeping its buffer avoids
    // a heap allocation per key.
    static std::string text;
    const Palette& palette = p.Palette;
    const int64_t last = p.Target.LastSector;
    const bool hexValues = p.Settings.HexValues;
    size_t width = WordText(last, hexValues).size();
    text.clear();
    text += "Sector: ";
    text += Marker(palette, SlotFilename);
    AppendSectorNumber(text, sector, width, hexValues);
    text += Marker(palette, SlotDialog);
    text += " of ";
    text += Marker(palette, SlotFilename);
    AppendSectorNumber(text, last, width, hexValues);
    int column = SectorNumbersColumn(last);
    WriteMarked(StatusRow, column, AttrDialog(palette), text);
    // A switch of number base can narrow the field: blank what the wider
    // form left behind, in the name line's colour.
    int end = column + SectorNumbersWidth(last, hexValues);
    if (end <= SectorNumbersEnd)
        FillRegion(StatusRow, end, 1, SectorNumbersEnd + 1 - end, AttrFilename(palette), ' ');

    int n = GaugeLevel(sector, last);
    FillRegion(StatusRow, GaugeColumn, n + 1, 1, AttrHeading(palette), DarkShade);
    if (n < GaugeCells)
        FillRegion(StatusRow + n + 1, GaugeColumn, GaugeCells - n, 1, AttrMain(palette),
                   LightShade);
}

void ShowEndIndicator(int64_t sector, int64_t lastSector, const Palette& palette) {
    // Scratch for the text, as in ShowStatusLine.
    static std::string text;
    text.clear();
    if (sector == 0 || sector == lastSector) {
        // TOF wins, so a one-sector target shows TOF.
        text += '(';
        text += Marker(palette, SlotFilename);
        text += sector == 0 ? "TOF" : "EOF";
        text += Marker(palette, SlotDialog);
        text += ')';
    } else {
        text = "     ";
    }
    WriteMarked(StatusRow, 70, AttrDialog(palette), text);
}

void ClearModeArea(const Palette& palette) {
    WriteAt(StatusRow, 65, AttrDialog(palette), std::string(11, ' '));
}

namespace {

struct KeyBarEntry {
    const char* Key;
    const char* Description;
};

void ShowKeyBar(const KeyBarEntry* entries, int count, const Palette& palette) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += Marker(palette, SlotFilename);
        text += entries[i].Key;
        text += Marker(palette, SlotDialog);
        text += entries[i].Description;
    }
    WriteMarked(25, 3, AttrFilename(palette), text);
}

} // namespace

void ShowReadKeys(const Palette& palette) {
    static const KeyBarEntry entries[] = {
        {" F1", ":Save "}, {"F2", ":Write "},    {"F3", ":Edit "},
        {"F4", ":Seek "},  {"F5", ":New"},       {" F6", ":\x10Hex "},
        {"F7", ":ASCII "}, {"F8", ":\x10Text "}, {"F10", ":Help "},
    };
    ShowKeyBar(entries, sizeof entries / sizeof entries[0], palette);
}

void ShowEditKeys(const Palette& palette) {
    static const KeyBarEntry entries[] = {
        {" Tab", ":Hex "},
        {"\x1D", " ASCII  "},
        {"F3", ":Return to Read mode  "},
        {"F4", ":Write sector to disk  "},
        {"F10", ":Help "},
    };
    ShowKeyBar(entries, sizeof entries / sizeof entries[0], palette);
}

namespace {

uint8_t BlinkingAttribute(const Palette& palette) {
    return static_cast<uint8_t>((AttrFilename(palette) + 128) & 0xFF);
}

} // namespace

bool ShowErrorWord(const Palette& palette, const char* word) {
    WriteAt(StatusRow, ErrorColumn, BlinkingAttribute(palette), word);
    return WaitSeconds(3);
}

// A failed write happens inside edit mode, whose row 2 is not redrawn by a
// sector read: the cells under the error word are put back after it.
void ShowWriteError(const Palette& palette) {
    constexpr int length = 12; // "Write Error!"
    uint8_t characters[length], attributes[length];
    for (int i = 0; i < length; ++i) {
        characters[i] = CellCharacter(StatusRow, ErrorColumn + i);
        attributes[i] = CellAttribute(StatusRow, ErrorColumn + i);
    }
    ShowErrorWord(palette, "Write Error!");
    for (int i = 0; i < length; ++i)
        FillRegion(StatusRow, ErrorColumn + i, 1, 1, attributes[i], characters[i]);
}

bool ReadCurrentSector(Program& p) {
    SectorRead read = ReadSector(p.Target, p.View);
    bool keyed = read.ErrorWord != nullptr && ShowErrorWord(p.Palette, read.ErrorWord);
    p.View.ShownSector = p.View.CurrentSector;
    ShowStatusLine(p, p.View.CurrentSector);
    return keyed;
}

// Another program may have made the file longer or shorter since its size
// was last taken: its new end becomes the last sector, so that the status
// line, the navigation and the writes follow the file as it is.
bool FollowTargetSize(Program& p) {
    if (!FollowFileSize(p.Target)) return false;
    p.View.ShownSector = p.View.CurrentSector;
    ShowStatusLine(p, p.View.CurrentSector);
    return true;
}
