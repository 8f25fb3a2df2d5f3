// The line editor.
//
// The text being edited is kept whole, one entry per character, with the
// cursor position in it. A plain field holds at most its width and shows
// the text from its first cell; a path field holds up to the system's path
// limit and shows the part of it around the cursor.
#include "ui/line_editor.h"

#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"

namespace {

// The marks at a path field's ends: the text runs on past the left edge
// (11h, a left-pointing triangle) or past the right edge (10h).
constexpr char MoreOnTheLeft = '\x11';
constexpr char MoreOnTheRight = '\x10';

// Edits one line of text in place on the screen. A buffer of exactly the field's width, padded
// with EmptyMark, is redrawn before each key is read, changed by that key, and turned back into a
// plain string once an ending key arrives. The position in it counts from 1, so the buffer index
// is one less. LineEditorWithHelp runs the same loop with a key window open and draws the result
// again after that window has closed.
uint16_t OvertypeCursor() {
    return BiosVideoMode() == 7 ? CursorUnderlineMono : CursorUnderlineColour;
}

void RefuseCharacter() {
    Sound(1000);
    Delay(10);
    NoSound();
}

// A text of nothing but spaces, or an empty one, gives npos and is erased from 0. For "ab  " the
// last other character is at 1, so the erase starts at 2.
std::string WithoutTrailingSpaces(std::string text) {
    size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// The text cut into characters: bytes in a plain field (PC characters),
// UTF-8 characters in a path field.
std::vector<std::string> CharactersOf(const std::string& text, FieldKind kind) {
    if (kind == FieldKind::Path) return Utf8Characters(text);
    std::vector<std::string> characters;
    for (char c : text)
        characters.emplace_back(1, c);
    return characters;
}

// The cell that shows a character of a path field.
char CellOf(const std::string& character) {
    std::string shown = Cp437FromUtf8(character);
    return shown.empty() ? '?' : shown[0];
}

struct Field {
    FieldKind Kind;
    size_t Width;
    std::vector<std::string> Text;
    size_t Position = 1;  // 1-based; one past the end at most (width + 1 after
                          // End on a full plain field)
    size_t ViewStart = 0; // path fields: the character in the first cell
    bool InsertMode = false;
    bool FirstKey = true;

    // A field narrower than three cells has no room for marks.
    bool Marked() const { return Kind == FieldKind::Path && Width >= 3; }
    bool MoreLeft() const { return Marked() && ViewStart > 0; }
    bool MoreRight() const { return Marked() && Text.size() > ViewStart + Width; }

    size_t Bytes() const {
        size_t bytes = 0;
        for (const std::string& c : Text)
            bytes += c.size();
        return bytes;
    }

    std::string Joined() const {
        std::string text;
        for (const std::string& c : Text)
            text += c;
        return text;
    }

    // A plain field's characters up to the width, then EmptyMark.
    std::string PlainCells() const {
        std::string cells = Joined();
        cells.resize(Width, EmptyMark);
        return cells;
    }

    // A path field's cells: the characters from ViewStart, EmptyMark past
    // the end, the marks over the end cells where the text runs on.
    std::string PathCells() const {
        std::string cells(Width, EmptyMark);
        for (size_t c = 0; c < Width && ViewStart + c < Text.size(); ++c)
            cells[c] = CellOf(Text[ViewStart + c]);
        if (MoreLeft()) cells[0] = MoreOnTheLeft;
        if (MoreRight()) cells[Width - 1] = MoreOnTheRight;
        return cells;
    }

    // Scrolls a path field so that the cursor stands on a cell of the text
    // (not on a mark), and so that no text is hidden on the left while the
    // field has room for it on the right.
    void KeepCursorInView() {
        if (Kind != FieldKind::Path) return;
        while (ViewStart > 0 && ViewStart + Width > Text.size() + 1)
            --ViewStart;
        if (Width == 0) return;
        for (;;) {
            size_t index = Position - 1;
            if (index < ViewStart + (MoreLeft() ? 1 : 0)) {
                --ViewStart;
            } else if (index - ViewStart > Width - 1 - (MoreRight() ? 1 : 0)) {
                ++ViewStart;
            } else {
                break;
            }
        }
    }

    int CursorCell() const { return static_cast<int>(Position - 1 - ViewStart); }

    void Clear() {
        Text.clear();
        Position = 1;
    }

    void Type(const std::string& character) {
        if (FirstKey) {
            Clear();
            FirstKey = false;
        }
        if (Kind == FieldKind::Path) {
            size_t replaced =
                !InsertMode && Position <= Text.size() ? Text[Position - 1].size() : 0;
            if (Bytes() - replaced + character.size() > DosPathLimit) {
                RefuseCharacter();
                return;
            }
            Store(character);
            ++Position;
            return;
        }
        // A plain field: the character typed into the last position is
        // stored, the tone sounds and the cursor stays there.
        if (Position <= Width) {
            Store(character);
            if (Text.size() > Width) Text.pop_back();
        }
        if (++Position > Width) {
            RefuseCharacter();
            --Position;
        }
    }

    void Store(const std::string& character) {
        if (InsertMode) {
            Text.insert(Text.begin() + static_cast<std::ptrdiff_t>(Position - 1), character);
        } else if (Position <= Text.size()) {
            Text[Position - 1] = character;
        } else {
            Text.push_back(character);
        }
    }

    void Erase(size_t position) {
        if (position <= Text.size())
            Text.erase(Text.begin() + static_cast<std::ptrdiff_t>(position - 1));
    }

    void Right() {
        if (Position > Text.size()) return;
        if (Kind == FieldKind::Path || Position < Width) ++Position;
        FirstKey = false;
    }

    void Backspace() {
        if (Position <= 1) return;
        --Position;
        Erase(Position);
    }
};

} // namespace

std::string PathFieldAtRest(const std::string& text, int width) {
    Field field{FieldKind::Path, static_cast<size_t>(width), Utf8Characters(text)};
    std::string cells = field.PathCells();
    if (!field.MoreRight()) cells.resize(field.Text.size());
    return cells;
}

namespace {

// The editing keys: each changes the field and the edit goes on.
void ClearEntry(Field& field) {
    field.Clear();
}

void MoveLeft(Field& field) {
    if (field.Position > 1) --field.Position;
    field.FirstKey = false;
}

void MoveRight(Field& field) {
    field.Right();
}

void DeleteBack(Field& field) {
    field.Backspace();
}

void DeleteAtCursor(Field& field) {
    field.Erase(field.Position);
    field.FirstKey = false;
}

// Insert mode has the block cursor, overtype the underline.
void SwitchInsertMode(Field& field) {
    field.InsertMode = !field.InsertMode;
    SetCursorShape(field.InsertMode ? CursorBlock : OvertypeCursor());
}

void GoToStart(Field& field) {
    field.Position = 1;
}

void GoToEnd(Field& field) {
    field.Position = field.Text.size() + 1;
    field.FirstKey = false;
}

struct EditingKey {
    KeyCode Key;
    void (*Handle)(Field&);
};

const EditingKey EditingKeys[] = {
    {KeyCtrlE, ClearEntry},     {KeyLeft, MoveLeft},      {KeyRight, MoveRight},
    {KeyBackspace, DeleteBack}, {KeyDel, DeleteAtCursor}, {KeyIns, SwitchInsertMode},
    {KeyHome, GoToStart},       {KeyEnd, GoToEnd},
};

// The keys that end the edit: Enter, Esc, Up and Down, and F3 and F4 where
// the options say so.
bool EndsEdit(KeyCode key, const LineEditorOptions& options) {
    switch (key) {
    case KeyEnter:
    case KeyEsc:
    case KeyUp:
    case KeyDown:
        return true;
    case KeyF3:
    case KeyF4:
        return options.ExitOnF3F4;
    default:
        return false;
    }
}

// A character beyond ASCII typed into a text field.
bool BeyondAsciiInText(const Field& field, char32_t character) {
    return field.Kind == FieldKind::Text && character >= 0x80;
}

// A key typed into the field: in a path field any character, in a plain
// or text field the characters 32-127, in a text field also those beyond
// ASCII.
bool TypesCharacter(const Field& field, KeyCode key, char32_t character) {
    if (field.Kind == FieldKind::Path) return character >= 0x20;
    return BeyondAsciiInText(field, character) || (key >= 32 && key <= 127);
}

// A path takes the character's UTF-8 bytes; a text field a character
// beyond ASCII as its code page 437 code (the refusing tone for one the
// code page lacks); otherwise the key's own byte.
void TypeCharacter(Field& field, KeyCode key, char32_t character) {
    if (field.Kind == FieldKind::Path) {
        field.Type(Utf8FromUnicode(character));
    } else if (BeyondAsciiInText(field, character)) {
        int code = Cp437FromUnicode(character);
        if (code < 0) {
            RefuseCharacter();
            return;
        }
        field.Type(std::string(1, static_cast<char>(code)));
    } else {
        field.Type(std::string(1, static_cast<char>(key)));
    }
}

// Runs one key; true when it ends the edit.
bool HandleKey(Field& field, KeyCode key, char32_t character, const LineEditorOptions& options) {
    if (TypesCharacter(field, key, character)) {
        TypeCharacter(field, key, character);
        return false;
    }
    if (EndsEdit(key, options)) return true;
    for (const EditingKey& entry : EditingKeys) {
        if (entry.Key == key) {
            entry.Handle(field);
            break;
        }
    }
    return false;
}

void ShowField(Field& field, int row, int column, uint8_t attribute) {
    field.KeepCursorInView();
    WriteAt(row, column, attribute,
            field.Kind == FieldKind::Path ? field.PathCells() : field.PlainCells());
    PlaceCursor(row, column + field.CursorCell());
}

// The field once the edit has ended: text takes the result, and the field
// shows it at rest.
void FinishPathField(const Field& field, bool escaped, int row, int column, int width,
                     uint8_t attribute, std::string& text) {
    text = WithoutTrailingSpaces(escaped ? text : field.Joined());
    std::string cells = PathFieldAtRest(text, width);
    cells.resize(field.Width, ' ');
    WriteAt(row, column, attribute, cells);
}

void FinishPlainField(const Field& field, bool escaped, int row, int column, uint8_t attribute,
                      std::string& text) {
    // After Esc the text passed in comes back whole, even beyond the width.
    // The empty positions become spaces; a text field's characters stay as
    // they are, the byte that marks an empty position included.
    std::string shown = escaped ? text : field.Joined();
    if (!escaped && shown.size() < field.Width) shown.resize(field.Width, ' ');
    if (field.Kind == FieldKind::Plain) {
        for (char& c : shown) {
            if (c == EmptyMark) c = ' ';
        }
    }
    WriteAt(row, column, attribute, shown);
    text = WithoutTrailingSpaces(shown);
}

} // namespace

void LineEditor(int row, int column, int width, uint8_t attribute, std::string& text,
                KeyCode& exitKey, LineEditorOptions options) {
    ShowCursor(true);
    exitKey = 0;
    Field field{options.Kind, static_cast<size_t>(width), CharactersOf(text, options.Kind)};
    if (field.Kind != FieldKind::Path && field.Text.size() > field.Width)
        field.Text.resize(field.Width);
    SetCursorShape(OvertypeCursor());
    KeyCode key = 0;
    bool ended = false;
    while (!ended) {
        ShowField(field, row, column, attribute);
        char32_t character = 0;
        key = ReadTypedKey(character);
        ended = HandleKey(field, key, character, options);
    }
    exitKey = key;
    const bool escaped = key == KeyEsc;
    if (field.Kind == FieldKind::Path) {
        FinishPathField(field, escaped, row, column, width, attribute, text);
    } else {
        FinishPlainField(field, escaped, row, column, attribute, text);
    }
    ShowCursor(false);
}

void LineEditorWithHelp(WindowStack& windows, EditingKeysColours colours, int row, int column,
                        int width, uint8_t attribute, std::string& text, KeyCode& exitKey,
                        LineEditorOptions options) {
    const std::string keys{AttrEscape, static_cast<char>(colours.Keys)};
    const std::string words{AttrEscape, static_cast<char>(colours.Window)};
    OpenWindow(windows, 22, 2, 3, 77, colours.Window, FrameDoubleTop, "Editing Keys", colours.Keys,
               false, false);
    WriteMarked(23, 7, colours.Keys,
                "CR" + words + ": Accept  " + keys + "Home" + words + ": Beginning of line  " +
                    keys + "Esc" + words + ": Exit  " + keys + "Ctrl-E" + words + ": Clear entry");
    WriteMarked(24, 4, colours.Keys,
                "End" + words + ": End of line     " + keys + "Bksp" + words + "/" + keys +
                    "Delete" + words + ": Delete characters  " + keys + "Insert" + words +
                    ": Ins./Overtype");
    LineEditor(row, column, width, attribute, text, exitKey, options);
    CloseWindow(windows);
    WriteAt(row, column, attribute,
            options.Kind == FieldKind::Path ? PathFieldAtRest(text, width) : text);
}
