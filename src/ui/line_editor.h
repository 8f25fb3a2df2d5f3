// The one-line field editor that takes every typed entry.
#pragma once

#include <cstdint>
#include <string>

#include "ui/screen_writer.h"

// The character that shows an empty position of a field: a small dot.
inline constexpr char EmptyMark = static_cast<char>(0xF9);

// What a field holds.
enum class FieldKind {
    // A number or a short text of PC characters: the field's width is the
    // most it holds, and only characters 32-127 are typed into it.
    Plain,
    // A short text of PC characters, as Plain, that also takes the
    // characters beyond ASCII: each goes in as its code page 437 code (the
    // byte the screen shows as that character), and a character the code
    // page lacks sounds the refusing tone.
    Text,
    // A path: the name's own bytes (UTF-8), kept whole up to the system's
    // path limit. The field scrolls sideways to keep the cursor in view, a
    // triangle at either end showing that the text runs on past it; any
    // character typed goes in as that character; the cursor moves by
    // characters, not bytes.
    Path,
};

struct LineEditorOptions {
    FieldKind Kind = FieldKind::Plain;
    // F3 and F4 end the edit as well (the customisation screen's prompt).
    bool ExitOnF3F4 = false;
};

// Edits text in a field of width positions at (row, column). On return text
// holds the edited line without trailing spaces (after Esc the text that
// was passed in) and exitKey the key that ended the edit: Enter, Esc, Up,
// Down, and F3 or F4 when the options say so.
void LineEditor(int row, int column, int width, uint8_t attribute, std::string& text,
                KeyCode& exitKey, LineEditorOptions options = {});

// The colours of the "Editing Keys" window: its frame and descriptions,
// and the key names.
struct EditingKeysColours {
    uint8_t Window;
    uint8_t Keys;
};
// The same with the "Editing Keys" window at the bottom of the screen.
void LineEditorWithHelp(WindowStack& windows, EditingKeysColours colours, int row, int column,
                        int width, uint8_t attribute, std::string& text, KeyCode& exitKey,
                        LineEditorOptions options = {});

// The cells of a path field that holds text and is not being edited: the
// start of the text, with the triangle at the right end when it runs on.
std::string PathFieldAtRest(const std::string& text, int width);
