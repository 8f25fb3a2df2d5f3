// The directory browser, driven by scripted keys on temporary directory
// trees and read back from the screen.
#include "choose/directory_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/dos/dos.h"
#include "unprivileged.h"

namespace {

// The browser's window at its usual place: rows 4-23, columns 45-69, the
// entries from column 49 on, 18 lines from row 5.
constexpr int Top = 4;
constexpr int Left = 45;
// Entry line n is at row Top + n, so the lines fill rows 5 to 22 and row 23 is the lower frame.
constexpr int Lines = 18;
constexpr uint8_t Main = 0x1E;

std::string Cwd() {
    std::string path;
    DosGetCurrentDirectory(path);
    return path;
}

// Leaves the current directory as the test found it.
class DirectoryBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FreshPlatform();
        ForgetWindows(Windows);
        Start = Cwd();
    }
    void TearDown() override { DosChangeDirectory(Start); }

    RunResult Browse(std::string& result, const std::string& startName = "",
                     uint8_t attribute = Main) {
        return RunSteps(
            [&] { result = DirectoryBrowser(Browser, Windows, Top, Left, startName, attribute); });
    }

    std::string Start;
    BrowserState Browser;
    WindowStack Windows;
};

std::string LineText(int line) {
    return TextAt(Top + line, Left + 4, 16);
}

// The line shown in the highlight attribute, 0 when none is.
int HighlightedLine(uint8_t highlight = 0x70) {
    for (int line = 1; line <= Lines; ++line) {
        // One column is enough, as the first character of an entry takes the highlight along with
        // the rest.
        if (AttrAt(Top + line, Left + 4) == highlight) return line;
    }
    return 0;
}

// The title that the frame shows for a path: "[ " path " ]" between the
// window's corners, 24 columns apart, so a path of more than 19 characters
// shows its end after a "~".
constexpr size_t TitleRoom = 19;
std::string TitleFor(const std::string& path) {
    std::string shown =
        path.size() <= TitleRoom ? path : "~" + path.substr(path.size() - (TitleRoom - 1));
    return "[ " + shown + " ]";
}
std::string Title() {
    return TextAt(Top, Left + 1, static_cast<int>(TitleFor(Cwd()).size()));
}

void Touch(const std::string& path) {
    WriteFileBytes(path, "x");
}

} // namespace

TEST(DirectoryBrowserForms, DisplayFormOfNames) {
    struct Case {
        std::string Name;
        bool IsDirectory;
        std::string Shown;
    };
    const std::vector<Case> cases = {
        {"README.TXT", false, "README  .TXT    "},
        {"command.com", false, "command .com    "},
        {"AUTOEXEC.BAT", false, "AUTOEXEC.BAT    "},
        {"foo.", false, "foo     .       "},
        // No dot is invented: "Makefile." would name another file here.
        {"Makefile", false, "Makefile        "},
        {"WORK", true, "WORK         DIR"},
        {"..", true, "..           DIR"},
        {"lib.d", true, "lib.d        DIR"},
        {"index.html", false, "index.html      "},
        {"a.tar.gz", false, "a.tar.gz        "},
        {"my file.txt", false, "my file .txt    "},
        {"a-very-long-name.txt", false, "a-very-long~    "},
        {"exactly12chr", true, "exactly12chr DIR"},
        {"thirteen-char", true, "thirteen-ch~ DIR"},
        {"caf\xC3\xA9.txt", false, "caf\x82    .txt    "},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", false, "??      .txt    "},
        {"bad\xFF.c", false, "bad?    .c      "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayForm(c.Name, c.IsDirectory), c.Shown) << c.Name;
    EXPECT_EQ(StripSpaces(" a b  c "), "abc");
}

TEST_F(DirectoryBrowserTest, ParentEntryComesFirstAndListsTheParentInANewWindow) {
    std::string root = TempDir();
    std::filesystem::create_directories(root + "/sub");
    Touch(root + "/sub/data.bin");
    Touch(root + "/top.txt");
    ASSERT_EQ(DosChangeDirectory(root + "/sub"), DosOk);

    std::string result;
    ASSERT_TRUE(Browse(result).KeysRanOut);
    EXPECT_EQ(Title(), TitleFor(root + "/sub"));
    EXPECT_EQ(LineText(1), "..           DIR");
    EXPECT_EQ(LineText(2), "data    .bin    ");
    EXPECT_EQ(LineText(3), std::string(16, ' '));
    EXPECT_EQ(HighlightedLine(), 1);
    EXPECT_EQ(CharAt(23, Left), 0xD4);      // the corners: rows 4 to 23,
    EXPECT_EQ(CharAt(23, Left + 24), 0xBE); // columns 45 to 69
    EXPECT_EQ(CharAt(Top, Left), 0xD5);
    EXPECT_EQ(OpenWindowCount(Windows), 1);

    DosChangeDirectory(root + "/sub");
    FreshPlatform();
    ForgetWindows(Windows);
    Keys({KeyEnter});
    ASSERT_TRUE(Browse(result).KeysRanOut);
    EXPECT_EQ(Cwd(), root);
    EXPECT_EQ(Title(), TitleFor(root));
    EXPECT_EQ(LineText(2), "sub          DIR");
    EXPECT_EQ(LineText(3), "top     .txt    ");
    EXPECT_EQ(OpenWindowCount(Windows), 1);
}

TEST_F(DirectoryBrowserTest, PagingAndScrolling) {
    // ".." and 29 files: 30 entries on 18 lines.
    std::string dir = TempDir();
    for (int i = 1; i <= 29; ++i)
        Touch(dir + "/f" + (i < 10 ? "0" : "") + std::to_string(i));
    auto entry = [](int n) { // the display form of entry n
        if (n == 1) return std::string("..           DIR");
        std::string name = "f" + std::string(n - 1 < 10 ? "0" : "") + std::to_string(n - 1);
        return name + std::string(13, ' ');
    };
    auto downs = [](int n, std::vector<KeyCode> after = {}) {
        std::vector<KeyCode> keys(static_cast<size_t>(n), KeyDown);
        keys.insert(keys.end(), after.begin(), after.end());
        return keys;
    };
    struct Case {
        const char* What;
        std::vector<KeyCode> Keys;
        int FirstShown;  // entry on line 1
        int Shown;       // entries on the page
        int Highlighted; // line
    };
    const std::vector<Case> cases = {
        {"start", {}, 1, 18, 1},
        {"PgDn keeps the line", downs(2, {KeyPgDn}), 19, 12, 3},
        {"PgDn moves the highlight onto the last entry", downs(14, {KeyPgDn}), 19, 12, 12},
        {"PgDn at the end does nothing", {KeyPgDn, KeyPgDn}, 19, 12, 1},
        {"PgUp goes back a page", downs(1, {KeyPgDn, KeyPgUp}), 1, 18, 2},
        {"Down on the last line scrolls by one", downs(18), 2, 18, 18},
        {"Up on the first line scrolls back by one", {KeyPgDn, KeyUp}, 18, 13, 1},
        {"Up at the head does nothing", {KeyUp}, 1, 18, 1},
        {"End", {KeyEnd}, 13, 18, 18},
        {"Down at the tail does nothing", {KeyEnd, KeyDown}, 13, 18, 18},
        {"Home", {KeyEnd, KeyHome}, 1, 18, 1},
        {"other keys are ignored", {'x', KeyLeft, KeyF1, KeyDown}, 1, 18, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshPlatform();
        ForgetWindows(Windows);
        for (KeyCode k : c.Keys)
            Keys({k});
        std::string result;
        ASSERT_TRUE(Browse(result, dir).KeysRanOut);
        for (int line = 1; line <= Lines; ++line) {
            std::string expected =
                line <= c.Shown ? entry(c.FirstShown + line - 1) : std::string(16, ' ');
            EXPECT_EQ(LineText(line), expected) << "line " << line;
        }
        EXPECT_EQ(HighlightedLine(), c.Highlighted);
        DosChangeDirectory(Start);
    }
}

TEST_F(DirectoryBrowserTest, ChoosingAFileReturnsItsFullPathWithTheRealName) {
    std::string root = TempDir();
    std::filesystem::create_directories(root + "/Sub Dir");
    std::filesystem::create_directories(root + "/C:");
    for (const char* name : {"Makefile", "My File.Txt", "a-very-long-name.tar.gz", ".hidden"})
        Touch(root + "/Sub Dir/" + name);
    Touch(root + "/C:/inside");
    // Listing of "Sub Dir": .., Makefile, My File.Txt, a-very-long-name.tar.gz.
    struct Case {
        std::vector<KeyCode> Keys;
        std::string Result;
    };
    const std::vector<Case> cases = {
        {{KeyDown, KeyDown, KeyEnter, KeyDown, KeyEnter}, root + "/Sub Dir/Makefile"},
        {{KeyDown, KeyDown, KeyEnter, KeyEnd, KeyUp, KeyEnter}, root + "/Sub Dir/My File.Txt"},
        {{KeyDown, KeyDown, KeyEnter, KeyEnd, KeyEnter}, root + "/Sub Dir/a-very-long-name.tar.gz"},
        // A directory called like a drive is entered as a directory.
        {{KeyDown, KeyEnter, KeyDown, KeyEnter}, root + "/C:/inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Result);
        FreshPlatform();
        ForgetWindows(Windows);
        for (KeyCode k : c.Keys)
            Keys({k});
        std::string result = "unset";
        RunResult run = Browse(result, root);
        EXPECT_FALSE(run.KeysRanOut);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(Cwd(), Start); // the start name was only where the listing began
        EXPECT_EQ(OpenWindowCount(Windows), 0);
    }

    // What "Sub Dir" shows: hidden files are left out, long names shortened.
    FreshPlatform();
    ForgetWindows(Windows);
    Keys({KeyDown, KeyDown, KeyEnter});
    std::string result;
    ASSERT_TRUE(Browse(result, root).KeysRanOut);
    EXPECT_EQ(LineText(2), "Makefile        ");
    EXPECT_EQ(LineText(3), "My File .Txt    ");
    EXPECT_EQ(LineText(4), "a-very-long~    ");
    EXPECT_EQ(LineText(5), std::string(16, ' '));
}

TEST_F(DirectoryBrowserTest, EscReturnsNothingAndLeavesTheStartDirectoryCurrent) {
    std::string root = TempDir();
    std::filesystem::create_directories(root + "/sub");
    ASSERT_EQ(DosChangeDirectory(root), DosOk);
    Start = Cwd();
    Keys({KeyDown, KeyEnter, KeyEsc});
    std::string result = "unset";
    EXPECT_FALSE(Browse(result).KeysRanOut);
    EXPECT_EQ(result, "");
    EXPECT_EQ(Cwd(), root);
    EXPECT_EQ(OpenWindowCount(Windows), 0);
}

TEST_F(DirectoryBrowserTest, DriveKeysListTheStartDirectoryAgain) {
    // Drive roots do not exist here: a drive key acts as a drive without a
    // disk. Each case walks into "sub" first.
    std::string root = TempDir();
    std::filesystem::create_directories(root + "/sub");
    ASSERT_EQ(DosChangeDirectory(root), DosOk);
    Start = Cwd();
    for (KeyCode drive : {KeyCtrlA, KeyCtrlC, KeyBackspace, KeyTab, KeyCtrlL}) {
        SCOPED_TRACE(drive);
        FreshPlatform();
        ForgetWindows(Windows);
        Keys({KeyDown, KeyEnter, drive});
        std::string result;
        ASSERT_TRUE(Browse(result).KeysRanOut);
        EXPECT_EQ(Title(), TitleFor(root));
        EXPECT_EQ(LineText(2), "sub          DIR");
        EXPECT_EQ(OpenWindowCount(Windows), 1);
        DosChangeDirectory(Start);
    }
}

TEST_F(DirectoryBrowserTest, DirectoriesThatCannotBeEnteredOrReadBringBackTheStart) {
    std::string root = SharedDir();
    mkdir((root + "/start").c_str(), 0777);
    mkdir((root + "/closed").c_str(), 0000);   // cannot be entered
    mkdir((root + "/unlisted").c_str(), 0111); // entered, but not read
    chmod((root + "/closed").c_str(), 0000);
    chmod((root + "/unlisted").c_str(), 0111);
    int failed = AsUnprivilegedUser([&] {
        // From "start": up to the parent (.., closed, start, unlisted), then
        // into one of the two: "start" is listed again.
        for (int down : {1, 3}) {
            FreshPlatform();
            ForgetWindows(Windows);
            Keys({KeyEnter});
            for (int i = 0; i < down; ++i)
                Keys({KeyDown});
            Keys({KeyEnter});
            if (DosChangeDirectory(root + "/start") != DosOk) return 1;
            std::string result;
            if (!Browse(result).KeysRanOut) return 2;
            if (Cwd() != root + "/start") return 3;
            if (Title() != TitleFor(root + "/start")) return 4;
            if (LineText(1) != "..           DIR" || LineText(2) != std::string(16, ' ')) return 5;
        }
        // Started where nothing can be read: an empty window, and CR
        // returns nothing, as Esc does.
        FreshPlatform();
        ForgetWindows(Windows);
        if (DosChangeDirectory(root + "/unlisted") != DosOk) return 6;
        std::string result = "unset";
        if (!Browse(result).KeysRanOut) return 7;
        if (LineText(1) != std::string(16, ' ') || HighlightedLine() != 0) return 8;
        Keys({KeyEnter});
        if (Browse(result).KeysRanOut || !result.empty()) return 9;
        if (Cwd() != root + "/unlisted") return 10;
        return 0;
    });
    EXPECT_EQ(failed, 0);
    chmod((root + "/closed").c_str(), 0755);
    chmod((root + "/unlisted").c_str(), 0755);
    std::filesystem::remove_all(root);
}

TEST_F(DirectoryBrowserTest, HighlightAttribute) {
    std::string dir = TempDir();
    ASSERT_EQ(DosChangeDirectory(dir), DosOk);
    for (auto [attribute, highlight] :
         {std::pair<uint8_t, uint8_t>{0x07, 0x70}, {0x1E, 0x70}, {0x70, 0x0F}}) {
        FreshPlatform();
        ForgetWindows(Windows);
        std::string result;
        ASSERT_TRUE(Browse(result, "", attribute).KeysRanOut);
        EXPECT_EQ(AttrAt(Top + 1, Left + 4), highlight);
        EXPECT_EQ(AttrAt(Top + 2, Left + 4), attribute);
        EXPECT_EQ(AttrAt(Top, Left + 3), highlight); // the title
    }
}

TEST_F(DirectoryBrowserTest, TitleShowsANoBreakSpaceAsASpace) {
    // U+00A0 is CP437 FFh, which inside a title would change its attribute.
    std::string dir = TempDir() + "/a\xC2\xA0"
                                  "b";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(DosChangeDirectory(dir), DosOk);
    std::string result;
    ASSERT_TRUE(Browse(result).KeysRanOut);
    std::string title =
        TextAt(Top, Left + 3, static_cast<int>(std::min(TitleRoom, dir.size() - 1)));
    EXPECT_EQ(title.substr(title.size() - 3), "a b");
    EXPECT_EQ(AttrAt(Top, Left + 3 + static_cast<int>(title.size()) - 1), 0x70);
}

// A path longer than the window is shown by its end inside the frame: the
// corner and the entries below stay as they are.
TEST_F(DirectoryBrowserTest, ALongPathInTheTitleShowsItsEndInsideTheFrame) {
    std::string dir = TempDir() + "/" + std::string(60, 'd') + "/caf\xC3\xA9-d\xE9";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(DosChangeDirectory(dir), DosOk);
    std::string result;
    ASSERT_TRUE(Browse(result).KeysRanOut);
    EXPECT_EQ(TextAt(Top, Left + 1, 23), "[ ~dddddddddd/caf\x82-d? ]");
    EXPECT_EQ(AttrAt(Top, Left + 3), 0x70);
    EXPECT_EQ(CharAt(Top, Left + 24), 0xB8);
    EXPECT_EQ(LineText(1), "..           DIR");
    EXPECT_EQ(CharAt(Top + 1, Left), 0xB3);
}
