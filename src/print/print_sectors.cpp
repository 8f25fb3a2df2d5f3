// Printing sectors.
#include "print/print_sectors.h"

#include <algorithm>
#include <string>

#include "display/number_forms.h"
#include "display/status_line.h"
#include "platform/dos/dos.h"
#include "ui/screen_writer.h"

namespace {

constexpr int BytesPerLine = 24;
constexpr char FormFeed = '\x0C';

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

// Appends line (1 to 22) of the block, with its line end.
void AppendPrintedLine(std::string& text, const uint8_t* bytes, int length,
                       const std::string& digits, int line) {
    char hex[2 * BytesPerLine];
    char characters[BytesPerLine];
    for (int k = 0; k < BytesPerLine; ++k) {
        int i = (line - 1) * BytesPerLine + k;
        if (i < length) {
            hex[2 * k] = HexDigits[bytes[i] >> 4];
            hex[2 * k + 1] = HexDigits[bytes[i] & 15];
            characters[k] = PrintedCharacter(bytes[i]);
        } else {
            hex[2 * k] = hex[2 * k + 1] = characters[k] = ' ';
        }
    }
    text.append(hex, sizeof hex);
    text += ' ';
    text.append(characters, sizeof characters);
    text += SideText(line, digits);
    text += PrintLineEnd;
}

// Sends text, lines that each end with PrintLineEnd, in one write. When
// the printer stops taking it part way, the line it did not take in full
// has failed, and each line after it is sent by itself: a refused line
// does not stop the lines after it, and the printer is left with what
// sending every line by itself would leave. True when it took everything.
bool SendLines(const std::string& text) {
    size_t taken = 0;
    if (DosPrinterWrite(text, taken) == DosOk) return true;
    // The failed line ends with the first line end not taken in full.
    const size_t endLength = sizeof PrintLineEnd - 1;
    size_t end = text.find(PrintLineEnd, std::max(taken, endLength - 1) - (endLength - 1));
    for (size_t start = end == std::string::npos ? text.size() : end + endLength;
         start < text.size();) {
        end = text.find(PrintLineEnd, start);
        size_t next = end == std::string::npos ? text.size() : end + endLength;
        DosPrinterWrite(text.substr(start, next - start));
        start = next;
    }
    return false;
}

} // namespace

std::string PrintedBlock(const uint8_t* bytes, int length, int64_t sector, bool pageLayout) {
    length = std::clamp(length, 0, SectorSize);
    const std::string digits = PlainDecimal(sector);
    std::string text;
    text.reserve(PrintedBlockLines * 80 + 12); // 80: a line, its end and a few digits more
    for (int line = 1; line <= PrintedBlockLines; ++line)
        AppendPrintedLine(text, bytes, length, digits, line);
    if (pageLayout) {
        for (int i = 0; i < 3; ++i)
            text += std::string(" ") + PrintLineEnd;
        if (sector % 2 == 1) text += std::string(1, FormFeed) + PrintLineEnd;
    }
    return text;
}

bool PrintSector(const SectorView& view) {
    return SendLines(PrintedBlock(view.SectorBuffer, view.SectorLength, view.ShownSector, false));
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
        // The block, its blank lines and its form-feed line go in one
        // write. The blank lines and the form feeds are tested like the
        // block's lines: a refused one would otherwise be lost without a
        // word, as after the last sector, where no further block can fail.
        ok = SendLines(PrintedBlock(p.View.SectorBuffer, p.View.SectorLength, sector, true));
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
