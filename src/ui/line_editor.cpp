// The line editor.
#include "ui/line_editor.h"

#include "platform/pc.h"
#include "shell/program_state.h"

namespace {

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

} // namespace

void LineEditor(int row, int column, int width, uint8_t attribute, std::string& text,
                KeyCode& exitKey) {
    ShowCursor(true);
    exitKey = 0;
    const size_t w = static_cast<size_t>(width);
    // A text longer than the field is cut here, so an edit ended by Enter, Up or Down returns at
    // most width characters.
    std::string field = text.substr(0, w);
    field.resize(w, EmptyMark);
    size_t position = 1;  // 1-based; width + 1 just right of a full field
    bool insertMode = false;
    // While this is set, a typed character replaces the whole old text. Left, Del, End, and Right
    // over a filled position clear it, so that typing then edits the text instead.
    bool firstKey = true;
    SetCursorShape(OvertypeCursor());
    bool done = false;
    while (!done) {
        WriteAt(row, column, attribute, field);
        PlaceCursor(row, column + static_cast<int>(position) - 1);
        KeyCode key = ReadKeyCode();
        if (key >= 32 && key <= 127) {
            if (firstKey) {
                field.assign(w, EmptyMark);
                position = 1;
                firstKey = false;
            }
            if (position <= w) {
                if (insertMode) {
                    field.insert(position - 1, 1, static_cast<char>(key));
                    // Drops the character pushed out at the right: in a field of 4, inserting x at
                    // position 2 of "abcd" gives "axbcd", then "axbc".
                    field.resize(w);
                } else {
                    field[position - 1] = static_cast<char>(key);
                }
            }
            // In a field of 35, a character typed at position 35 is stored, the tone sounds and
            // the position stays 35, so the next one lands on the same place. At 36, reached by
            // End on a full field, nothing is stored.
            if (++position > w) {
                RefuseCharacter();
                --position;
            }
            continue;
        }
        switch (key) {
        case KeyCtrlE:
            field.assign(w, EmptyMark);
            position = 1;
            break;
        case KeyEnter:
        case KeyUp:
        case KeyDown:
            exitKey = key;
            done = true;
            break;
        case KeyF3:
        case KeyF4:
            if (State.InCustomization) {
                exitKey = key;
                done = true;
            }
            break;
        case KeyEsc:
            // The argument is still untouched here and is taken at its full length, so Esc returns
            // a text longer than the field uncut.
            field = text;
            exitKey = key;
            done = true;
            break;
        case KeyLeft:
            if (position > 1) --position;
            firstKey = false;
            break;
        case KeyRight:
            // Right stops at the first empty position, which keeps gaps from being typed into the
            // field.
            if (position <= w && field[position - 1] != EmptyMark) {
                if (position < w) ++position;
                firstKey = false;
            }
            break;
        case KeyBackspace:
            if (position > 1) {
                --position;
                field.erase(position - 1, 1);
                // The erase closed the gap from the right; the new mark keeps the buffer at its
                // full width, which the indexing relies on.
                field.push_back(EmptyMark);
            }
            break;
        case KeyDel:
            if (position <= w) {
                field.erase(position - 1, 1);
                field.push_back(EmptyMark);
            }
            firstKey = false;
            break;
        case KeyIns:
            insertMode = !insertMode;
            SetCursorShape(insertMode ? CursorBlock : OvertypeCursor());
            break;
        case KeyHome:
            position = 1;
            break;
        case KeyEnd: {
            size_t last = field.find_last_not_of(EmptyMark);
            // The index counts from 0 and the position from 1, so "abc" gives 2 and then 4, just
            // after the c. An empty field gives 1.
            position = last == std::string::npos ? 1 : last + 2;
            firstKey = false;
            break;
        }
        default:
            break;
        }
    }
    for (char& c : field) {
        if (c == EmptyMark) c = ' ';
    }
    WriteAt(row, column, attribute, field);
    text = WithoutTrailingSpaces(field);
    ShowCursor(false);
}

void LineEditorWithHelp(int row, int column, int width, uint8_t attribute, std::string& text,
                        KeyCode& exitKey) {
    OpenWindow(22, 2, 3, 77, AttrDialog(), FrameDoubleTop, "Editing Keys", AttrFilename(), false,
               false);
    WriteMarked(23, 7, AttrFilename(),
                "CR" + Marker(SlotDialog) + ": Accept  " + Marker(SlotFilename) + "Home" +
                    Marker(SlotDialog) + ": Beginning of line  " + Marker(SlotFilename) + "Esc" +
                    Marker(SlotDialog) + ": Exit  " + Marker(SlotFilename) + "Ctrl-E" +
                    Marker(SlotDialog) + ": Clear entry");
    WriteMarked(24, 4, AttrFilename(),
                "End" + Marker(SlotDialog) + ": End of line     " + Marker(SlotFilename) + "Bksp" +
                    Marker(SlotDialog) + "/" + Marker(SlotFilename) + "Delete" +
                    Marker(SlotDialog) + ": Delete characters  " + Marker(SlotFilename) +
                    "Insert" + Marker(SlotDialog) + ": Ins./Overtype");
    LineEditor(row, column, width, attribute, text, exitKey);
    CloseWindow();
    // Closing the window put back the screen saved before the edit, with the old field contents,
    // so the result has to be written again.
    WriteAt(row, column, attribute, text);
}
