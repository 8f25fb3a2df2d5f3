// The structure view.
#include "examine/structure_view.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/main_screen.h"
#include "display/number_forms.h"
#include "display/status_line.h"
#include "examine/structure_source.h"
#include "structure/value_forms.h"
#include "target/sector_access.h"
#include "ui/dialogs.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"

namespace {

// The window's frame takes the grid's rows (3 to 24) and the columns
// inside the screen's frame but its own (2 to 79): a line of fields on
// each row inside but the last, which tells more of the row chosen; the
// keys stand in the bottom edge.
constexpr int WindowRow = GridTop;
constexpr int WindowColumn = 2;
constexpr int WindowHeight = GridRows - 1;
constexpr int WindowWidth = 77;
constexpr int LineColumn = WindowColumn + 1;
constexpr size_t LineWidth = WindowWidth - 1;
constexpr int FirstLine = WindowRow + 1;
constexpr int FieldLines = WindowHeight - 2;
constexpr int DetailRow = FirstLine + FieldLines;
constexpr int KeysRow = WindowRow + WindowHeight;

// A row: the offset, the name, the check and the value with its meaning.
constexpr size_t OffsetWidth = 4;
constexpr size_t NameWidth = 31;
constexpr size_t CheckColumn = LineColumn + OffsetWidth + 1 + NameWidth + 1;
constexpr size_t ValueWidth = LineWidth - (OffsetWidth + 1 + NameWidth + 1 + 1 + 1);

// The marks of a check: a square root sign (FBh) for one that holds, an x
// for one that fails; both are in every terminal's fonts.
constexpr char CheckHolds = '\xFB';
constexpr char CheckFails = 'x';
// A text cut at a column's end ends in the line editor's mark of a text
// that runs on (10h, a right-pointing triangle).
constexpr char RunsOn = '\x10';

// The GPT header's CRCs: the header's own and the entry array's.
constexpr int HeaderCrcOffset = 16;
constexpr int ArrayCrcOffset = 88;

// The field for a new value: its window and the number typed.
constexpr int ValueWindowRow = 10;
constexpr int ValueWindowColumn = 14;
constexpr int ValueWindowWidth = 52;
constexpr int ValuePromptColumn = 16;
constexpr int ValueFieldColumn = 27;
constexpr int ValueFieldWidth = 21; // a sign and 20 decimal digits

enum class ViewMode { Read, Edit };

struct View {
    ViewMode Mode = ViewMode::Read;
    StructureAt At;
    bool Fits = false;
    int Selected = 0;
    int Top = 0;
    // Edit mode: the note that an entry array's CRC lies in the header
    // has been shown.
    bool ArrayNoteShown = false;
};

// The colour of the row chosen, as the directory browser marks its
// entry: reversed, or bright on black where the window is reversed.
uint8_t ChosenAttr(const Palette& palette) {
    return AttrHelp(palette) == 0x70 ? 0x0F : 0x70;
}

std::span<const uint8_t> SectorBytes(const Program& p) {
    return {p.View.SectorBuffer, static_cast<size_t>(std::max(p.View.SectorLength, 0))};
}

std::span<uint8_t> EditedBytes(Program& p) {
    return {p.View.SectorBuffer, static_cast<size_t>(std::max(p.View.SectorLength, 0))};
}

std::string Fitted(std::string text, size_t width) {
    if (text.size() > width) {
        text.resize(width);
        text.back() = RunsOn;
    }
    text.resize(width, ' ');
    return text;
}

std::string OffsetText(int offset, bool hexValues) {
    std::string text =
        hexValues ? HexNumberText(static_cast<uint64_t>(offset)) : PlainDecimal(offset);
    return std::string(OffsetWidth - std::min(OffsetWidth, text.size()), ' ') + text;
}

const std::vector<StructureField>& Fields(const View& view) {
    return view.At.Decoded.Fields;
}

void Decode(Program& p, View& view) {
    DecodeStructureAt(p.Target, view.At);
    view.Fits = StructureFits(view.At.Kind, view.At.Bytes, view.At.Context);
    const int count = static_cast<int>(Fields(view).size());
    view.Selected = std::clamp(view.Selected, 0, std::max(count - 1, 0));
}

void Load(Program& p, View& view, StructureKind kind) {
    view.At.Kind = kind;
    view.Selected = view.Top = 0;
    ReadStructureBytes(p.Target, SectorBytes(p), view.At);
    Decode(p, view);
}

// The bytes of the sector being edited have changed: the fields are read
// from them again.
void Refresh(Program& p, View& view) {
    const std::span<const uint8_t> sector = SectorBytes(p);
    std::copy(sector.begin(), sector.end(), view.At.Bytes.begin());
    Decode(p, view);
}

std::string Title(const View& view) {
    std::string title = StructureKindName(view.At.Kind);
    if (!view.Fits) title += " (not recognised here)";
    return title;
}

void DrawRow(const Program& p, const View& view, int index) {
    const int row = FirstLine + index - view.Top;
    const bool chosen = index == view.Selected;
    const uint8_t attribute = chosen ? ChosenAttr(p.Palette) : AttrHelp(p.Palette);
    if (index >= static_cast<int>(Fields(view).size())) {
        WriteAt(row, LineColumn, AttrHelp(p.Palette), std::string(LineWidth, ' '));
        return;
    }
    const StructureField& field = Fields(view)[static_cast<size_t>(index)];
    const char check = field.Check == FieldCheck::Holds   ? CheckHolds
                       : field.Check == FieldCheck::Fails ? CheckFails
                                                          : ' ';
    std::string value = field.Value;
    if (!field.Meaning.empty()) value += "  " + field.Meaning;
    WriteAt(row, LineColumn, attribute,
            OffsetText(field.Offset, p.Settings.HexValues) + " " + Fitted(field.Name, NameWidth) +
                " " + check + " " + Fitted(value, ValueWidth));
    if (field.Check == FieldCheck::Fails && !chosen)
        PaintRegion(row, static_cast<int>(CheckColumn), 1, 1, AttrFound(p.Palette));
}

// Why the field's bytes cannot be changed in the sector being edited, in
// words ("lies in sector N: edit it there"); empty when they all lie in
// its valid bytes.
std::string OutsideEdit(const Program& p, const View& view, const StructureField& field) {
    int first = field.Offset;
    int end = field.Offset + field.Length;
    if (field.HighOffset >= 0) {
        first = std::min(first, field.HighOffset);
        end = std::max(end, field.HighOffset + field.HighLength);
    }
    if (end <= p.View.SectorLength) return "";
    // A short last sector: its bytes past the valid ones are no part of
    // the target.
    if (first < SectorSize) {
        return end <= SectorSize ? "lies past the sector's valid bytes" : "lies across two sectors";
    }
    if ((end - 1) / SectorSize != first / SectorSize) return "lies across two sectors";
    return "lies in sector " +
           SuffixedNumberText(static_cast<uint64_t>(view.At.Context.Sector + first / SectorSize),
                              p.Settings.HexValues) +
           ": edit it there";
}

// What Enter does on the row chosen, in words.
std::string EnterText(const Program& p, const View& view, const StructureField& field) {
    const bool hex = p.Settings.HexValues;
    if (view.Mode == ViewMode::Read) {
        if (!field.NamesPlace) return "";
        if (!field.Sector) return "names a place that is not known here";
        return "Enter: go to sector " +
               SuffixedNumberText(static_cast<uint64_t>(*field.Sector), hex);
    }
    if (field.Coding == FieldCoding::None) return "";
    if (const std::string outside = OutsideEdit(p, view, field); !outside.empty())
        return "it " + outside;
    return "Enter: a new value";
}

// The row chosen in full (as far as the line goes), what Enter does at
// the right.
void DrawDetail(const Program& p, const View& view) {
    std::string detail;
    std::string enter;
    if (!Fields(view).empty()) {
        const StructureField& field = Fields(view)[static_cast<size_t>(view.Selected)];
        detail = field.Value;
        if (!field.Meaning.empty()) detail += "  " + field.Meaning;
        enter = EnterText(p, view, field);
    } else {
        detail = "No fields in the bytes given";
    }
    if (!enter.empty()) {
        const size_t room = LineWidth - std::min(LineWidth - 1, enter.size() + 2);
        detail = Fitted(detail, room) + "  " + enter;
    }
    WriteAt(DetailRow, LineColumn, AttrHelpBright(p.Palette), Fitted(detail, LineWidth));
}

void DrawKeys(const Program& p, const View& view) {
    const std::string keys = std::string(" \x1B\x1A kind  \x18\x19 field  Enter ") +
                             (view.Mode == ViewMode::Read ? "go there" : "new value") +
                             "  Esc close ";
    WriteAt(KeysRow, WindowColumn + (WindowWidth + 1 - static_cast<int>(keys.size())) / 2,
            AttrHelp(p.Palette), keys);
}

void DrawRows(const Program& p, const View& view) {
    for (int i = 0; i < FieldLines; ++i)
        DrawRow(p, view, view.Top + i);
    DrawDetail(p, view);
}

void OpenView(Program& p, const View& view, bool explode) {
    OpenWindow(p.Windows, WindowRow, WindowColumn, WindowHeight, WindowWidth, AttrHelp(p.Palette),
               FrameSingle, Title(view), AttrHelpBright(p.Palette), false, explode);
    DrawKeys(p, view);
    DrawRows(p, view);
}

// The row chosen moves to index (kept among the rows); the window scrolls
// to keep it in view.
void Choose(Program& p, View& view, int index) {
    const int count = static_cast<int>(Fields(view).size());
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    if (index == view.Selected) {
        Beep();
        return;
    }
    view.Selected = index;
    if (view.Selected < view.Top) view.Top = view.Selected;
    if (view.Selected >= view.Top + FieldLines) view.Top = view.Selected - FieldLines + 1;
    DrawRows(p, view);
}

void Note(Program& p, const std::string& text) {
    MessageBox(p.Windows, text, AttrMain(p.Palette), AttrHeading(p.Palette), 3, 1);
}

// Enter in read mode: true, with the move, when the field names a sector
// of the target; otherwise the view stays, after a beep or a message.
bool Follow(Program& p, const StructureField& field, Outcome& moved) {
    if (!field.NamesPlace) {
        Beep();
        return false;
    }
    if (!field.Sector) {
        Note(p, "The sector it names is not known here");
        return false;
    }
    // The range follows the file as it is now, as F4's does.
    FollowTargetSize(p);
    if (*field.Sector > p.Target.LastSector) {
        Note(p, "Sector " +
                    SuffixedNumberText(static_cast<uint64_t>(*field.Sector), p.Settings.HexValues) +
                    " lies past the end of the target");
        return false;
    }
    // F4's marking rule: the found bytes are no longer marked.
    moved = MoveToSector(p, *field.Sector);
    moved.Redraw |= RedrawGridColours;
    return true;
}

// The field's value now, as the number window shows it.
std::string ValueText(const StructureField& field, bool hexValues) {
    if (field.Coding == FieldCoding::Signed && static_cast<int64_t>(field.Number) < 0) {
        const uint64_t magnitude = 0 - field.Number;
        return "-" + SuffixedNumberText(magnitude, hexValues);
    }
    return SuffixedNumberText(field.Number, hexValues);
}

// The number field for a field's new value: false after Esc or an empty
// entry.
bool AskValue(Program& p, const StructureField& field, std::string& entry) {
    const Palette& palette = p.Palette;
    OpenWindow(p.Windows, ValueWindowRow, ValueWindowColumn, 4, ValueWindowWidth,
               AttrDialog(palette), FrameDoubleTop, field.Name, AttrDialog(palette), true, true);
    const int bytes = field.Length + std::max(field.HighLength, 0);
    WriteAt(ValueWindowRow + 1, ValuePromptColumn, AttrDialog(palette),
            "Now:       " + ValueText(field, p.Settings.HexValues));
    WriteAt(ValueWindowRow + 2, ValuePromptColumn, AttrDialog(palette), "New value: ");
    WriteAt(ValueWindowRow + 2, ValueFieldColumn + ValueFieldWidth + 1, AttrDialog(palette),
            std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"));
    // The field starts empty: the editor types over what it holds, and the
    // digits of a longer old value left after a shorter new one would make
    // another number.
    entry.clear();
    KeyCode exitKey = 0;
    LineEditorWithHelp(p.Windows, EditingKeysColoursOf(palette), ValueWindowRow + 2,
                       ValueFieldColumn, ValueFieldWidth, AttrFilename(palette), entry, exitKey);
    CloseWindow(p.Windows);
    // Only Enter takes the value; Esc, Up and Down leave the field as it was.
    return exitKey == KeyEnter && !entry.empty();
}

void MarkChanged(const StructureField& field, std::bitset<SectorSize>& changed) {
    for (int k = field.Offset; k < field.Offset + field.Length && k < SectorSize; ++k)
        changed.set(static_cast<size_t>(k));
    for (int k = field.HighOffset; k >= 0 && k < field.HighOffset + field.HighLength; ++k)
        changed.set(static_cast<size_t>(k));
}

// value into the field's bytes in the sector being edited; false when it
// does not fit them.
bool PutValue(Program& p, View& view, const StructureField& field, uint64_t value,
              std::bitset<SectorSize>& changed) {
    if (!EncodeField(field, value, EditedBytes(p))) return false;
    MarkChanged(field, changed);
    Refresh(p, view);
    return true;
}

const StructureField* FieldAt(const View& view, int offset) {
    for (const StructureField& field : Fields(view))
        if (field.Offset == offset && field.Coding != FieldCoding::None) return &field;
    return nullptr;
}

bool IsGptCrc(const View& view, const StructureField& field) {
    return view.At.Kind == StructureKind::GptHeader &&
           (field.Offset == HeaderCrcOffset || field.Offset == ArrayCrcOffset);
}

// The CRC that the GPT header's field at offset should hold, from the
// bytes as they are now; nothing where it cannot be told (an impossible
// header size, an entry array that was not read).
std::optional<uint32_t> WantedCrc(const View& view, int offset) {
    if (offset == HeaderCrcOffset) {
        const size_t sector = std::min<size_t>(view.At.Bytes.size(), SectorSize);
        return GptHeaderCrc(std::span<const uint8_t>(view.At.Bytes).first(sector));
    }
    const std::optional<GptArrayExtent> extent = GptEntryArrayExtent(view.At.Bytes);
    if (!extent || view.At.GptArray.size() < extent->Bytes) return std::nullopt;
    return GptEntryArrayCrc(std::span<const uint8_t>(view.At.GptArray).first(extent->Bytes));
}

// A CRC that no longer holds, offered: put into its field after a yes.
void OfferCrc(Program& p, View& view, int offset, std::bitset<SectorSize>& changed) {
    const StructureField* field = FieldAt(view, offset);
    const std::optional<uint32_t> wanted = WantedCrc(view, offset);
    if (!field || !wanted || field->Number == *wanted || !OutsideEdit(p, view, *field).empty())
        return;
    const std::string what = offset == HeaderCrcOffset ? "The GPT header's CRC32 fails."
                                                       : "The entry array's CRC32 fails.";
    if (!AskWriteQuestion(
            p.Windows, QuestionColoursOf(p.Palette), "Checksum",
            {what, "Put the CRC32 that holds,", FixedHex(*wanted, 8) + "h, in its place?"}))
        return;
    const StructureField put = *field;
    PutValue(p, view, put, *wanted, changed);
}

// After a field of a GPT header has changed: the entry array's CRC first,
// as the header's CRC covers it.
void OfferGptCrcs(Program& p, View& view, std::bitset<SectorSize>& changed) {
    OfferCrc(p, view, ArrayCrcOffset, changed);
    OfferCrc(p, view, HeaderCrcOffset, changed);
}

bool TypedNegative(const std::string& entry) {
    const size_t first = entry.find_first_not_of(' ');
    return first != std::string::npos && entry[first] == '-';
}

// Enter in edit mode.
void EditField(Program& p, View& view, std::bitset<SectorSize>& changed) {
    if (Fields(view).empty()) {
        Beep();
        return;
    }
    // A copy: the fields are decoded again as soon as a byte changes.
    const StructureField field = Fields(view)[static_cast<size_t>(view.Selected)];
    if (field.Coding == FieldCoding::None) {
        Beep();
        return;
    }
    if (const std::string outside = OutsideEdit(p, view, field); !outside.empty()) {
        Note(p, "This field " + outside);
        return;
    }
    if (IsGptCrc(view, field)) {
        const std::optional<uint32_t> wanted = WantedCrc(view, field.Offset);
        if (wanted && *wanted != field.Number) {
            OfferCrc(p, view, field.Offset, changed);
            return;
        }
    }
    std::string entry;
    if (!AskValue(p, field, entry)) return;
    int64_t value = 0;
    if (!ParseFieldNumber(entry, p.Settings.HexValues, value)) {
        Note(p, "Not a number: " + Fitted(entry, std::min<size_t>(entry.size(), 40)));
        return;
    }
    if (field.Coding != FieldCoding::Signed && TypedNegative(entry)) {
        Note(p, "This field holds no negative number");
        return;
    }
    const int bytes = field.Length + std::max(field.HighLength, 0);
    if (!PutValue(p, view, field, static_cast<uint64_t>(value), changed)) {
        Note(p, "The value does not fit the field's " + std::to_string(bytes) +
                    (bytes == 1 ? " byte" : " bytes"));
        return;
    }
    if (view.At.Kind == StructureKind::GptHeader && !IsGptCrc(view, field))
        OfferGptCrcs(p, view, changed);
    if (view.At.Kind == StructureKind::GptEntries && !view.ArrayNoteShown) {
        // The entry array's CRC lies in the header, another sector: this
        // sector's write cannot carry it.
        Note(p, "The array's CRC32 is in the GPT header: correct it there after F4");
        view.ArrayNoteShown = true;
    }
}

// The view's keys until Esc or Ctrl-T closes it, or (read mode) Enter
// goes to a place: then true, with the move in moved.
bool RunView(Program& p, View& view, std::bitset<SectorSize>* changed, Outcome& moved) {
    OpenView(p, view, true);
    for (;;) {
        const KeyCode key = ReadKeyCode();
        switch (key) {
        case KeyEsc:
        case KeyCtrlT:
            CloseWindow(p.Windows);
            return false;
        case KeyUp:
            Choose(p, view, view.Selected - 1);
            break;
        case KeyDown:
            Choose(p, view, view.Selected + 1);
            break;
        case KeyPgUp:
            Choose(p, view, view.Selected - FieldLines);
            break;
        case KeyPgDn:
            Choose(p, view, view.Selected + FieldLines);
            break;
        case KeyHome:
            Choose(p, view, 0);
            break;
        case KeyEnd:
            Choose(p, view, static_cast<int>(Fields(view).size()) - 1);
            break;
        case KeyLeft:
        case KeyRight:
            Load(p, view, StepStructureKind(view.At.Kind, key == KeyLeft ? -1 : 1));
            CloseWindow(p.Windows);
            OpenView(p, view, false);
            break;
        case KeyEnter:
            if (view.Mode == ViewMode::Read) {
                if (!Fields(view).empty() &&
                    Follow(p, Fields(view)[static_cast<size_t>(view.Selected)], moved)) {
                    CloseWindow(p.Windows);
                    return true;
                }
            } else {
                EditField(p, view, *changed);
                DrawRows(p, view);
            }
            break;
        default:
            Beep();
            break;
        }
    }
}

View OpenedView(Program& p, ViewMode mode) {
    View view;
    view.Mode = mode;
    view.At.Context = ContextOfSector(p.Target, *p.Layout, p.View.CurrentSector);
    const std::optional<StructureKind> chosen =
        ChooseStructureKind(SectorBytes(p), view.At.Context);
    Load(p, view, chosen.value_or(AllStructureKinds().front()));
    return view;
}

} // namespace

Outcome ShowStructure(Program& p) {
    View view = OpenedView(p, ViewMode::Read);
    Outcome moved = Outcome::Done;
    RunView(p, view, nullptr, moved);
    return moved;
}

void EditStructure(Program& p, std::bitset<SectorSize>& changed) {
    View view = OpenedView(p, ViewMode::Edit);
    Outcome unused = Outcome::Done;
    RunView(p, view, &changed, unused);
}
