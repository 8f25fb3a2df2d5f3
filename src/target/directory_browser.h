// The directory browser: a pop-up list of the current directory in which
// the user walks into directories and up through "..", and picks a file.
#pragma once

#include <cstdint>
#include <string>

// Lets the user pick a file; name becomes its full path, or empty after Esc.
void BrowseForTarget(std::string& name);

// Lists directories in a window whose top-left corner is at row, column
// (the window reaches down to row 23), starting in startName when that can
// be made current, else in the current directory. Returns the full path of
// the chosen file, with "/" separators and the file's real name, or an
// empty string after Esc. The current directory is the one it was on entry
// again when it returns.
std::string DirectoryBrowser(int row, int column, const std::string& startName, uint8_t attribute);

// The 16-cell line that shows an entry: the name in code page 437, a file
// name of at most 8 + 3 characters laid out with its dot in the ninth cell,
// a name longer than 12 cells shortened with a final "~", then " DIR" for a
// directory or four spaces for a file.
std::string DisplayForm(const std::string& name, bool isDirectory);

// The text with every space removed.
std::string StripSpaces(const std::string& text);
