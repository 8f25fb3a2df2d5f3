// The one-line field editor that takes every typed entry.
#pragma once

#include <cstdint>
#include <string>

#include "ui/screen_writer.h"

// The character that shows an empty position of a field: a small dot.
inline constexpr char EmptyMark = static_cast<char>(0xF9);

// Edits text in a field of width positions at (row, column). On return text
// holds the edited line without trailing spaces (after Esc the text that
// was passed in) and exitKey the key that ended the edit: Enter, Esc, Up,
// Down, and F3 or F4 during the customisation.
void LineEditor(int row, int column, int width, uint8_t attribute, std::string& text,
                KeyCode& exitKey);
// The same with the "Editing Keys" window at the bottom of the screen.
void LineEditorWithHelp(int row, int column, int width, uint8_t attribute, std::string& text,
                        KeyCode& exitKey);
