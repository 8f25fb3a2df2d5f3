// Printing sectors.
#include "print/print_sectors.h"

#include <algorithm>
#include <string>

#include "display/number_forms.h"
#include "platform/dos.h"
#include "target/sector_access.h"
#include "ui/screen_writer.h"

namespace {

constexpr int BytesPerLine = 24;
constexpr char FormFeed = '\x0C';

bool SendLine(const std::string& text) {
    return DosPrinterWrite(text + PrintLineEnd) == DosOk;
}

// Space, the marks, digits, A-Z and a-z print as themselves; everything else,
// the brackets, backslash, caret, underscore and grave accent included, as a
// dot.
char PrintedCharacter(uint8_t byte) {
    bool shown = (byte >= 0x20 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A);
    return shown ? static_cast<char>(byte) : '.';
}

// The text beside line n (1 to 22) of a block: "Sector" and the sector's
// number written downwards between two dashes. Digits one to five stand on
// lines 13-17, six to nine on lines 18-21, any further ones after line
// 22's dash, so that every digit is printed.
std::string SideText(int line, const std::string& digits) {
    static const char* const word = "Sector";
    auto digitOr = [&](size_t index) {
        return index < digits.size() ? std::string("  ") + digits[index] : std::string("  |");
    };
    if (line == 1) return " -";
    if (line <= 5) return "  |";
    if (line <= 11) return std::string("  ") + word[line - 6];
    if (line == 12) return "";
    if (line <= 21) return digitOr(static_cast<size_t>(line - 13));
    return " -" + (digits.size() > 9 ? digits.substr(9) : std::string());
}

} // namespace

std::string PrintedLine(const uint8_t* bytes, int length, const std::string& digits, int line) {
    length = std::clamp(length, 0, SectorSize);
    std::string hex, characters;
    for (int i = (line - 1) * BytesPerLine; i < line * BytesPerLine; ++i) {
        if (i < length) {
            hex += HexText(bytes[i], 1);
            characters += PrintedCharacter(bytes[i]);
        } else {
            hex += "  ";
            characters += ' ';
        }
    }
    return hex + " " + characters + SideText(line, digits);
}

bool PrintSector(const SectorView& view) {
    std::string digits = PlainDecimal(view.ShownSector);
    bool ok = true;
    for (int line = 1; line <= PrintedBlockLines; ++line) {
        if (!SendLine(PrintedLine(view.SectorBuffer, view.SectorLength, digits, line))) ok = false;
    }
    return ok;
}

void PrinterError(Program& p) {
    if (KeyWaiting()) ReadKeyCode();
    const std::string text = " ERROR " + Marker(p.Palette, SlotHeading) + " accessing printer.  " +
                             Marker(p.Palette, SlotMain) + "Press any key: ";
    int half = MarkedLength(text) / 2;
    OpenWindow(p.Windows, 7, 38 - half, 4, MarkedLength(text) + 4, AttrMain(p.Palette),
               FrameDoubleTop, "Problem!", AttrHeading(p.Palette), true, true);
    WriteMarked(9, 40 - half, AttrFilename(p.Palette), text);
    ShowCursor(true);
    PlaceCursor(9, half + 41);
    ReadKeyCode();
    ShowCursor(false);
    CloseWindow(p.Windows);
}

namespace {

// Every sector from 0 to the last, two to a page: a block, three blank
// lines, and a form-feed line after every odd sector; one form feed at the
// end. Stops after a sector the printer refused, or after the sector in
// hand when a key is pressed. False when the printer refused something or
// the print job failed.
bool PrintWholeTarget(Program& p) {
    std::string widest = "Printing sector " + PlainDecimal(p.Target.LastSector);
    int width = std::max(30, static_cast<int>(widest.size()) + 4);
    OpenWindow(p.Windows, 12, 30, 2, width, AttrMain(p.Palette), FrameSingle, "", 0, true, true);
    int64_t shown = p.View.ShownSector;
    bool ok = true;
    for (int64_t sector = 0; sector <= p.Target.LastSector; ++sector) {
        WriteAt(13, 32, AttrHeading(p.Palette), "Printing sector " + PlainDecimal(sector));
        p.View.CurrentSector = sector;
        ReadCurrentSector(p);
        ok = PrintSector(p.View);
        // The blank lines and the form feeds are tested like the block's
        // lines: a refused one would otherwise be lost without a word, as
        // after the last sector, where no further block can fail.
        for (int i = 0; i < 3; ++i)
            ok = SendLine(" ") && ok;
        if (sector % 2 == 1) ok = SendLine(std::string(1, FormFeed)) && ok;
        if (!ok) break;
        if (KeyWaiting()) {
            ReadKeyCode();
            break;
        }
    }
    CloseWindow(p.Windows);
    if (ok) ok = DosPrinterWrite(std::string(1, FormFeed)) == DosOk;
    // A job that failed at its end (its command failed, or was given up)
    // lost the text as surely as a refused line.
    ok = DosPrinterEndJob() == DosOk && ok;
    if (!ok) PrinterError(p);
    p.View.CurrentSector = shown;
    ReadCurrentSector(p);
    return ok;
}

// LPT1 is a file or device that shares storage with the target: printing
// would write over the sectors being printed. Nothing is sent.
bool PrinterWritesIntoTarget(const Target& target) {
    return DosPrinterSharesStorage(TargetStorage(target));
}

} // namespace

Outcome PrintSectors(Program& p) {
    const std::string& m1 = Marker(p.Palette, SlotFilename);
    const std::string& m2 = Marker(p.Palette, SlotDialog);
    const std::string question = "Print <" + m1 + "C" + m2 + ">urrent sector only or the whole <" +
                                 m1 + "F" + m2 + ">ile (" + m1 + "C" + m2 + "/" + m1 + "F" + m2 +
                                 "):";
    int length = MarkedLength(question);
    OpenWindow(p.Windows, 8, 38 - length / 2, 2, length + 4, AttrDialog(p.Palette), FrameDoubleTop,
               "Print Sector(s)", AttrFilename(p.Palette), true, true);
    WriteMarked(9, 40 - length / 2, AttrDialog(p.Palette), question);
    ShowCursor(true);
    PlaceCursor(9, length / 2 + 40);
    KeyCode key = 0;
    do {
        key = ReadKeyCode();
    } while (key != 'C' && key != 'c' && key != 'F' && key != 'f' && key != KeyEsc);
    WriteAtCursor(std::string(1, static_cast<char>(key)), AttrFilename(p.Palette));
    ShowCursor(false);
    if (key != KeyEsc && PrinterWritesIntoTarget(p.Target)) {
        PrinterError(p);
    } else if (key == 'C' || key == 'c') {
        bool ok = PrintSector(p.View);
        ok = DosPrinterEndJob() == DosOk && ok;
        if (!ok) PrinterError(p);
    } else if (key == 'F' || key == 'f') {
        PrintWholeTarget(p);
    }
    CloseWindow(p.Windows);
    return Outcome::Done;
}
