// The directory browser.
//
// Each directory shown is one listing: its entries are read, a window
// titled with the directory's full path is opened, the user makes a choice,
// the entries are given back and the window is closed. A directory or a
// drive chosen starts the next listing; a file or Esc ends the browser.
#include "choose/directory_browser.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/cp437.h"
#include "ui/screen_writer.h"

namespace {

enum class ChoiceKind { Nothing, Directory, File, Drive };

struct Choice {
    ChoiceKind Kind = ChoiceKind::Nothing;
    std::string Name; // the entry's real name, or a drive root such as "C:/"
};

// A line below the end of the list.
const std::string BlankLine(17, ' ');

constexpr size_t NameColumn = 12; // cells of the name in the display form

// Reads the current directory into the listing. Entries come sorted by
// name with ".." first; names starting with "." are not listed.
int ReadDirectory(BrowserState& browser) {
    std::vector<DosDirEntry> found;
    int result = DosReadDirectory(".", found);
    browser.Entries.clear();
    browser.Entries.reserve(found.size());
    for (DosDirEntry& e : found) {
        std::string text = DisplayForm(e.Name, e.IsDirectory);
        browser.Entries.push_back(DirEntry{std::move(text), std::move(e.Name), e.IsDirectory});
    }
    return result;
}

// Gives the listing's entries back once a choice is made in it.
void ReleaseDirectory(BrowserState& browser) {
    browser.Entries.clear();
    browser.Entries.shrink_to_fit();
    browser.PageLines.clear();
}

bool EntriesFollowPage(BrowserState& browser) {
    return browser.PageTop + static_cast<size_t>(browser.Shown) < browser.Entries.size();
}

void WriteLine(BrowserState& browser, int line, uint8_t attribute) {
    WriteAt(browser.Row + line, browser.Column + 4, attribute, browser.PageLines[line - 1]);
}

// Fills the page from entry `from` on and draws every line of it.
void ShowPage(BrowserState& browser, size_t from) {
    browser.PageTop = from;
    browser.Shown = 0;
    browser.PageLines.assign(static_cast<size_t>(browser.Lines), BlankLine);
    for (size_t e = from; e < browser.Entries.size() && browser.Shown < browser.Lines; ++e) {
        browser.PageLines[static_cast<size_t>(browser.Shown)] = browser.Entries[e].Text;
        ++browser.Shown;
    }
    for (int line = 1; line <= browser.Lines; ++line)
        WriteLine(browser, line, browser.Attribute);
}

// The entry `count` entries before `from`, not past the head.
size_t EntriesBack(size_t from, size_t count) {
    return from > count ? from - count : 0;
}

void KeyHomeAction(BrowserState& browser) {
    ShowPage(browser, 0);
    browser.Highlighted = 1;
}

void KeyEndAction(BrowserState& browser) {
    size_t tail = browser.Entries.empty() ? 0 : browser.Entries.size() - 1;
    ShowPage(browser, EntriesBack(tail, static_cast<size_t>(browser.Lines - 1)));
    browser.Highlighted = std::max(browser.Shown, 1);
}

void KeyPgUpAction(BrowserState& browser) {
    ShowPage(browser, EntriesBack(browser.PageTop, static_cast<size_t>(browser.Lines)));
}

void KeyPgDnAction(BrowserState& browser) {
    if (!EntriesFollowPage(browser)) return;
    ShowPage(browser, browser.PageTop + static_cast<size_t>(browser.Shown));
    if (browser.Highlighted > browser.Shown) browser.Highlighted = browser.Shown;
}

void KeyUpAction(BrowserState& browser) {
    if (browser.Highlighted > 1) {
        --browser.Highlighted;
    } else if (browser.PageTop > 0) {
        ShowPage(browser, browser.PageTop - 1);
        browser.Highlighted = 1;
    }
}

void KeyDownAction(BrowserState& browser) {
    if (browser.Highlighted < browser.Shown) {
        ++browser.Highlighted;
    } else if (EntriesFollowPage(browser)) {
        ShowPage(browser, browser.PageTop + 1);
        browser.Highlighted = browser.Shown;
    }
}

// The keys that move the highlight or the page.
struct MovingKey {
    KeyCode Key;
    void (*Move)(BrowserState&);
};

const MovingKey MovingKeys[] = {
    {KeyHome, KeyHomeAction}, {KeyEnd, KeyEndAction}, {KeyPgUp, KeyPgUpAction},
    {KeyPgDn, KeyPgDnAction}, {KeyUp, KeyUpAction},   {KeyDown, KeyDownAction},
};

// The choice a key makes: Ctrl-A to Ctrl-L (codes 1 to 12, Backspace and
// Tab among them) the roots of drives A: to L:, Enter the highlighted
// entry, Esc nothing. False for any other key.
bool ChoiceOfKey(const BrowserState& browser, KeyCode key, Choice& choice) {
    if (key >= KeyCtrlA && key <= KeyCtrlL) {
        std::string root{static_cast<char>(64 + key), ':', '/'};
        choice = Choice{ChoiceKind::Drive, root};
        return true;
    }
    if (key == KeyEnter) {
        if (browser.Shown == 0) {
            choice = Choice{};
        } else {
            const DirEntry& e =
                browser.Entries[browser.PageTop + static_cast<size_t>(browser.Highlighted - 1)];
            choice = Choice{e.IsDirectory ? ChoiceKind::Directory : ChoiceKind::File, e.Name};
        }
        return true;
    }
    if (key == KeyEsc) {
        choice = Choice{};
        return true;
    }
    return false;
}

// The highlight moves from the line it was drawn on to the highlighted one.
// An empty listing shows no highlight: there is nothing to choose.
void ShowHighlight(BrowserState& browser) {
    if (browser.Shown > 0) {
        WriteLine(browser, browser.PreviousHighlighted, browser.Attribute);
        WriteLine(browser, browser.Highlighted, browser.HighlightAttribute);
    }
    browser.PreviousHighlighted = browser.Highlighted;
}

// The key loop of one listing.
Choice ChooseEntry(BrowserState& browser) {
    ShowPage(browser, 0);
    browser.Highlighted = browser.PreviousHighlighted = 1;
    for (;;) {
        ShowHighlight(browser);
        KeyCode key = ReadKeyCode();
        Choice choice;
        if (ChoiceOfKey(browser, key, choice)) return choice;
        for (const MovingKey& entry : MovingKeys) {
            if (entry.Key == key) {
                entry.Move(browser);
                break;
            }
        }
    }
}

std::string CurrentDirectory() {
    std::string path;
    if (DosGetCurrentDirectory(path) != DosOk) path.clear();
    return path;
}

// The full path of a file chosen in the directory listed.
std::string PathOf(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory + (directory.back() == '/' ? "" : "/") + name;
}

// Makes the chosen directory or drive root current; the start directory
// when it cannot be entered.
void EnterChoice(const Choice& choice, bool haveStart, const std::string& start) {
    // "./" keeps a directory called like a drive ("C:") a directory.
    std::string target =
        choice.Kind == ChoiceKind::Drive ? StripSpaces(choice.Name) : "./" + choice.Name;
    if (DosChangeDirectory(target) != DosOk && haveStart) DosChangeDirectory(start);
}

// The window's place and colours: it reaches down to row 23.
void PlaceBrowser(BrowserState& browser, int row, int column, uint8_t attribute) {
    browser.Row = std::clamp(row, 1, 19);
    browser.Column = std::clamp(column, 1, 65);
    browser.Lines = 22 - browser.Row;
    browser.Attribute = attribute;
    browser.HighlightAttribute = attribute == 0x70 ? 0x0F : 0x70;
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

void BrowseForTarget(Program& p, std::string& name) {
    name = DirectoryBrowser(*p.Browser, p.Windows, 4, 45, name, AttrMain(p.Palette));
}

std::string DirectoryBrowser(BrowserState& browser, WindowStack& windows, int row, int column,
                             const std::string& startName, uint8_t attribute) {
    PlaceBrowser(browser, row, column, attribute);

    std::string start;
    bool haveStart = DosGetCurrentDirectory(start) == DosOk;
    // The prompt's empty name fails, so its listing starts here.
    DosChangeDirectory(startName);

    std::string result;
    bool fellBack = false;
    for (;;) {
        std::string path = CurrentDirectory();
        int read = ReadDirectory(browser);
        // A directory that could be entered but not read is treated as one
        // that cannot be entered: the start directory is listed instead.
        if (read != DosOk && !fellBack && haveStart && path != start &&
            DosChangeDirectory(start) == DosOk) {
            fellBack = true;
            continue;
        }
        fellBack = false;
        OpenWindow(windows, browser.Row, browser.Column, browser.Lines + 1, 24, browser.Attribute,
                   FrameDoubleTop, ScreenName(path), browser.HighlightAttribute, true, true);
        Choice choice = ChooseEntry(browser);
        ReleaseDirectory(browser);

        bool another = choice.Kind == ChoiceKind::Directory || choice.Kind == ChoiceKind::Drive;
        if (another) {
            EnterChoice(choice, haveStart, start);
        } else if (choice.Kind == ChoiceKind::File) {
            result = PathOf(path, choice.Name);
        }
        CloseWindow(windows);
        if (!another) break;
    }
    if (haveStart) DosChangeDirectory(start);
    return result;
}
