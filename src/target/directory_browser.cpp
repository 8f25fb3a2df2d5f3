// The directory browser.
//
// Each directory shown is one listing: its entries are read, a window
// titled with the directory's full path is opened, the user makes a choice,
// the entries are given back and the window is closed. A directory or a
// drive chosen starts the next listing; a file or Esc ends the browser.
#include "target/directory_browser.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "shell/program_state.h"
#include "ui/screen_writer.h"

namespace {

// One listed entry. Text is only for the screen; a choice is made of the
// real name, which may hold spaces, dots and bytes the screen cannot show.
struct DirEntry {
    std::string Text;
    std::string Name;
    bool IsDirectory = false;
};

enum class ChoiceKind { Nothing, Directory, File, Drive };

struct Choice {
    ChoiceKind Kind = ChoiceKind::Nothing;
    std::string Name; // the entry's real name, or a drive root such as "C:/"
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

BrowserState Browser;

// A line below the end of the list.
const std::string BlankLine(17, ' ');

constexpr size_t NameColumn = 12; // cells of the name in the display form

// Reads the current directory into the listing. Entries come sorted by
// name with ".." first; names starting with "." are not listed.
int ReadDirectory() {
    std::vector<DosDirEntry> found;
    int result = DosReadDirectory(".", found);
    Browser.Entries.clear();
    Browser.Entries.reserve(found.size());
    for (DosDirEntry& e : found) {
        std::string text = DisplayForm(e.Name, e.IsDirectory);
        Browser.Entries.push_back(DirEntry{std::move(text), std::move(e.Name), e.IsDirectory});
    }
    return result;
}

// Gives the listing's entries back once a choice is made in it.
void ReleaseDirectory() {
    Browser.Entries.clear();
    Browser.Entries.shrink_to_fit();
    Browser.PageLines.clear();
}

bool EntriesFollowPage() {
    return Browser.PageTop + static_cast<size_t>(Browser.Shown) < Browser.Entries.size();
}

void WriteLine(int line, uint8_t attribute) {
    WriteAt(Browser.Row + line, Browser.Column + 4, attribute, Browser.PageLines[line - 1]);
}

// Fills the page from entry `from` on and draws every line of it.
void ShowPage(size_t from) {
    Browser.PageTop = from;
    Browser.Shown = 0;
    Browser.PageLines.assign(static_cast<size_t>(Browser.Lines), BlankLine);
    for (size_t e = from; e < Browser.Entries.size() && Browser.Shown < Browser.Lines; ++e) {
        Browser.PageLines[static_cast<size_t>(Browser.Shown)] = Browser.Entries[e].Text;
        ++Browser.Shown;
    }
    for (int line = 1; line <= Browser.Lines; ++line)
        WriteLine(line, Browser.Attribute);
}

// The entry `count` entries before `from`, not past the head.
size_t EntriesBack(size_t from, size_t count) {
    return from > count ? from - count : 0;
}

void KeyHomeAction() {
    ShowPage(0);
    Browser.Highlighted = 1;
}

void KeyEndAction() {
    size_t tail = Browser.Entries.empty() ? 0 : Browser.Entries.size() - 1;
    ShowPage(EntriesBack(tail, static_cast<size_t>(Browser.Lines - 1)));
    Browser.Highlighted = std::max(Browser.Shown, 1);
}

void KeyPgUpAction() {
    ShowPage(EntriesBack(Browser.PageTop, static_cast<size_t>(Browser.Lines)));
}

void KeyPgDnAction() {
    if (!EntriesFollowPage()) return;
    ShowPage(Browser.PageTop + static_cast<size_t>(Browser.Shown));
    if (Browser.Highlighted > Browser.Shown) Browser.Highlighted = Browser.Shown;
}

void KeyUpAction() {
    if (Browser.Highlighted > 1) {
        --Browser.Highlighted;
    } else if (Browser.PageTop > 0) {
        ShowPage(Browser.PageTop - 1);
        Browser.Highlighted = 1;
    }
}

void KeyDownAction() {
    if (Browser.Highlighted < Browser.Shown) {
        ++Browser.Highlighted;
    } else if (EntriesFollowPage()) {
        ShowPage(Browser.PageTop + 1);
        Browser.Highlighted = Browser.Shown;
    }
}

// The key loop of one listing. Ctrl-A to Ctrl-L (codes 1 to 12, Backspace
// and Tab among them) choose the roots of drives A: to L:.
Choice ChooseEntry() {
    ShowPage(0);
    Browser.Highlighted = Browser.PreviousHighlighted = 1;
    for (;;) {
        // An empty listing shows no highlight: there is nothing to choose.
        if (Browser.Shown > 0) {
            WriteLine(Browser.PreviousHighlighted, Browser.Attribute);
            WriteLine(Browser.Highlighted, Browser.HighlightAttribute);
        }
        Browser.PreviousHighlighted = Browser.Highlighted;
        KeyCode key = ReadKeyCode();
        if (key >= KeyCtrlA && key <= KeyCtrlL) {
            std::string root{static_cast<char>(64 + key), ':', '/'};
            return Choice{ChoiceKind::Drive, root};
        }
        switch (key) {
        case KeyHome:
            KeyHomeAction();
            break;
        case KeyEnd:
            KeyEndAction();
            break;
        case KeyPgUp:
            KeyPgUpAction();
            break;
        case KeyPgDn:
            KeyPgDnAction();
            break;
        case KeyUp:
            KeyUpAction();
            break;
        case KeyDown:
            KeyDownAction();
            break;
        case KeyEnter: {
            if (Browser.Shown == 0) return Choice{};
            const DirEntry& e =
                Browser.Entries[Browser.PageTop + static_cast<size_t>(Browser.Highlighted - 1)];
            return Choice{e.IsDirectory ? ChoiceKind::Directory : ChoiceKind::File, e.Name};
        }
        case KeyEsc:
            return Choice{};
        default:
            break;
        }
    }
}

std::string CurrentDirectory() {
    std::string path;
    if (DosGetCurrentDirectory(path) != DosOk) path.clear();
    return path;
}

} // namespace

std::string DisplayForm(const std::string& name, bool isDirectory) {
    std::string shown = Cp437FromUtf8(name);
    if (!isDirectory) {
        // A name of at most 8 + 3 characters stands with its dot in the
        // ninth cell, as the extensions of a listing line up. A name
        // without a dot gets none: here "Makefile." is another name than
        // "Makefile", and the line must not show a name the file lacks.
        size_t dot = shown.find('.');
        if (dot != std::string::npos && dot <= 8 && shown.size() - dot - 1 <= 3) {
            shown.insert(dot, 8 - dot, ' ');
        }
    }
    if (shown.size() > NameColumn) shown = shown.substr(0, NameColumn - 1) + "~";
    shown.resize(NameColumn, ' ');
    shown += isDirectory ? " DIR" : "    ";
    return shown;
}

std::string StripSpaces(const std::string& text) {
    std::string stripped;
    for (char c : text) {
        if (c != ' ') stripped += c;
    }
    return stripped;
}

void BrowseForTarget(std::string& name) {
    name = DirectoryBrowser(4, 45, name, AttrMain());
}

std::string DirectoryBrowser(int row, int column, const std::string& startName, uint8_t attribute) {
    Browser.Row = std::clamp(row, 1, 19);
    Browser.Column = std::clamp(column, 1, 65);
    Browser.Lines = 22 - Browser.Row;
    Browser.Attribute = attribute;
    Browser.HighlightAttribute = attribute == 0x70 ? 0x0F : 0x70;

    std::string start;
    bool haveStart = DosGetCurrentDirectory(start) == DosOk;
    // The prompt's empty name fails, so its listing starts here.
    DosChangeDirectory(startName);

    std::string result;
    bool fellBack = false;
    for (;;) {
        std::string path = CurrentDirectory();
        int read = ReadDirectory();
        // A directory that could be entered but not read is treated as one
        // that cannot be entered: the start directory is listed instead.
        if (read != DosOk && !fellBack && haveStart && path != start &&
            DosChangeDirectory(start) == DosOk) {
            fellBack = true;
            continue;
        }
        fellBack = false;
        OpenWindow(State.Windows, Browser.Row, Browser.Column, Browser.Lines + 1, 24,
                   Browser.Attribute, FrameDoubleTop, ScreenName(path), Browser.HighlightAttribute,
                   true, true);
        Choice choice = ChooseEntry();
        ReleaseDirectory();

        bool another = false;
        if (choice.Kind == ChoiceKind::Directory || choice.Kind == ChoiceKind::Drive) {
            // "./" keeps a directory called like a drive ("C:") a directory.
            std::string target =
                choice.Kind == ChoiceKind::Drive ? StripSpaces(choice.Name) : "./" + choice.Name;
            if (DosChangeDirectory(target) != DosOk && haveStart) DosChangeDirectory(start);
            another = true;
        } else if (choice.Kind == ChoiceKind::File) {
            if (path.empty()) {
                result = choice.Name;
            } else {
                result = path + (path.back() == '/' ? "" : "/") + choice.Name;
            }
        }
        CloseWindow(State.Windows);
        if (!another) break;
    }
    if (haveStart) DosChangeDirectory(start);
    return result;
}
