// The directory browser: a pop-up list of the current directory in which
// the user walks into directories and up through "..", and picks a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/program.h"

// One listed entry. Text is only for the screen; a choice is made of the
// real name, which may hold spaces, dots and bytes the screen cannot show.
struct DirEntry {
    std::string Text;
    std::string Name;
    bool IsDirectory = false;
};

// The browser's window, its listing and the view of one listing. Entries
// follow each other in the vector: the head is entry 0, the tail the last.
struct BrowserState {
    int Row = 4;
    int Column = 45;
    int Lines = 18; // lines of the page: 22 - Row
    uint8_t Attribute = 0x07;
    uint8_t HighlightAttribute = 0x70;
    std::vector<DirEntry> Entries;
    size_t PageTop = 0;                 // the entry on line 1
    int Shown = 0;                      // entries on the page (n)
    std::vector<std::string> PageLines; // line k - 1 holds line k's text
    int Highlighted = 1;                // 1 to Shown
    int PreviousHighlighted = 1;
};

// Lets the user pick a file; name becomes its full path, or empty after Esc.
void BrowseForTarget(Program& p, std::string& name);

// Lists directories in a window whose top-left corner is at row, column
// (the window reaches down to row 23), starting in startName when that can
// be made current, else in the current directory. Returns the full path of
// the chosen file, with "/" separators and the file's real name, or an
// empty string after Esc. The current directory is the one it was on entry
// again when it returns.
std::string DirectoryBrowser(BrowserState& browser, WindowStack& windows, int row, int column,
                             const std::string& startName, uint8_t attribute);

// The 16-cell line that shows an entry: the name in code page 437, a file
// name of at most 8 + 3 characters laid out with its dot in the ninth cell,
// a name longer than 12 cells shortened with a final "~", then " DIR" for a
// directory or four spaces for a file.
std::string DisplayForm(const std::string& name, bool isDirectory);

// The text with every space removed.
std::string StripSpaces(const std::string& text);
