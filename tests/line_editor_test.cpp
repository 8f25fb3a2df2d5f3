#include <gtest/gtest.h>

#include "harness.h"
#include "platform/dos.h"
#include "shell/program_state.h"
#include "ui/line_editor.h"

namespace {

const std::string Dot(1, EmptyMark);

std::string Dots(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += EmptyMark;
    return s;
}

struct Edit {
    std::string Text;
    KeyCode ExitKey = 0;
    RunResult Result;
};

// Edits text in a width-10 field at (5, 20) with the keys given; a script
// that does not end the edit leaves it waiting, and the field is read back.
Edit RunEdit(const std::string& text, std::initializer_list<KeyCode> keys, int width = 10) {
    Keys(keys);
    Edit edit;
    edit.Text = text;
    edit.Result = RunSteps([&] { LineEditor(5, 20, width, 0x4F, edit.Text, edit.ExitKey); });
    return edit;
}

int CursorColumn() {
    int row, column;
    GetCursorPos(row, column);
    return column;
}

class LineEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FreshPlatform();
        ToolkitInit();
        State.Session.InCustomization = false;
        SetBuiltInSettings();
        SetColours(true);
    }
};

TEST_F(LineEditorTest, FieldShowsTextThenDotsAndTheFirstCharacterReplacesIt) {
    RunEdit("ABC", {});
    EXPECT_EQ(TextAt(5, 20, 10), "ABC" + Dots(7));
    EXPECT_EQ(AttrAt(5, 29), 0x4F);
    EXPECT_EQ(CursorColumn(), 20);
    EXPECT_EQ(GetCursorShape(), CursorUnderlineColour);

    RunEdit("ABC", {'X'});
    EXPECT_EQ(TextAt(5, 20, 10), "X" + Dots(9));
    EXPECT_EQ(CursorColumn(), 21);
}

TEST_F(LineEditorTest, MovingFirstKeepsTheTextAndOvertypes) {
    Edit e = RunEdit("ABC", {KeyRight, 'X', KeyEnter});
    EXPECT_EQ(e.Text, "AXC");
    EXPECT_EQ(e.ExitKey, KeyEnter);
    e = RunEdit("ABC", {KeyEnd, 'D', KeyEnter});
    EXPECT_EQ(e.Text, "ABCD");
}

TEST_F(LineEditorTest, InsertOnAFreshFieldStillEmptiesItFirst) {
    RunEdit("ABC", {KeyHome, KeyIns, 'X'});
    EXPECT_EQ(TextAt(5, 20, 10), "X" + Dots(9));
    EXPECT_EQ(GetCursorShape(), CursorBlock);
}

TEST_F(LineEditorTest, InsertingIntoAFullFieldPushesTheLastCharacterOut) {
    Edit e = RunEdit("ABCDEFGHIJ", {KeyLeft, KeyIns, 'X', KeyEnter});
    EXPECT_EQ(e.Text, "XABCDEFGHI");
}

TEST_F(LineEditorTest, TheLastPositionTakesACharacterWithATone) {
    int bells = HeadlessBellCount();
    RunEdit("", {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'});
    EXPECT_EQ(TextAt(5, 20, 10), "1234567890");
    EXPECT_EQ(CursorColumn(), 29);
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
}

TEST_F(LineEditorTest, EndOnAFullFieldStandsRightOfItAndRefusesCharacters) {
    int bells = HeadlessBellCount();
    Edit e = RunEdit("ABCDEFGHIJ", {KeyEnd, 'Z'});
    EXPECT_EQ(CursorColumn(), 30);
    EXPECT_EQ(TextAt(5, 20, 10), "ABCDEFGHIJ");
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    RunEdit("ABCDEFGHIJ", {KeyEnd, KeyLeft});
    EXPECT_EQ(CursorColumn(), 29);
}

TEST_F(LineEditorTest, RightOnADotAndBackspaceAtTheStartDoNothing) {
    RunEdit("", {KeyRight});
    EXPECT_EQ(CursorColumn(), 20);
    Edit e = RunEdit("AB", {KeyBackspace, KeyEnter});
    EXPECT_EQ(e.Text, "AB");
}

TEST_F(LineEditorTest, DeletingCharactersClosesTheGap) {
    Edit e = RunEdit("ABCD", {KeyRight, KeyDel, KeyEnter});
    EXPECT_EQ(e.Text, "ACD");
    e = RunEdit("ABCD", {KeyEnd, KeyBackspace, KeyBackspace, KeyEnter});
    EXPECT_EQ(e.Text, "AB");
    e = RunEdit("ABCD", {KeyCtrlE, 'Q', KeyEnter});
    EXPECT_EQ(e.Text, "Q");
}

TEST_F(LineEditorTest, InnerSpacesStayAndTrailingOnesGo) {
    Edit e = RunEdit("AB  C", {KeyEnter});
    EXPECT_EQ(e.Text, "AB  C");
    EXPECT_EQ(TextAt(5, 20, 10), "AB  C     ");
    EXPECT_FALSE(CursorVisible());
}

TEST_F(LineEditorTest, EscGivesBackTheTextPassedIn) {
    Edit e = RunEdit("ABC", {'X', 'Y', KeyEsc});
    EXPECT_EQ(e.Text, "ABC");
    EXPECT_EQ(e.ExitKey, KeyEsc);
}

TEST_F(LineEditorTest, UpAndDownEndTheEditWithTheEditedText) {
    Edit e = RunEdit("ABC", {'Z', KeyUp});
    EXPECT_EQ(e.Text, "Z");
    EXPECT_EQ(e.ExitKey, KeyUp);
    e = RunEdit("ABC", {KeyDown});
    EXPECT_EQ(e.ExitKey, KeyDown);
}

TEST_F(LineEditorTest, F3AndF4EndTheEditOnlyDuringTheCustomisation) {
    Edit e = RunEdit("ABC", {KeyF3, KeyF4, KeyEnter});
    EXPECT_EQ(e.ExitKey, KeyEnter);
    State.Session.InCustomization = true;
    e = RunEdit("ABC", {KeyF4});
    EXPECT_EQ(e.ExitKey, KeyF4);
    e = RunEdit("ABC", {KeyF3});
    EXPECT_EQ(e.ExitKey, KeyF3);
    State.Session.InCustomization = false;
}

TEST_F(LineEditorTest, ALongTextShowsAndReturnsOnlyTheFieldWidth) {
    Edit e = RunEdit("ABCDEFGHIJKLMNOP", {KeyEnter});
    EXPECT_EQ(e.Text, "ABCDEFGHIJ");
    EXPECT_EQ(CharAt(5, 30), ' ');
}

TEST_F(LineEditorTest, EveryEditStartsInOvertype) {
    RunEdit("", {KeyIns, KeyEnter});
    EXPECT_EQ(GetCursorShape() & 0xDFFF, CursorBlock);
    RunEdit("", {});
    EXPECT_EQ(GetCursorShape(), CursorUnderlineColour);
    FreshPlatform(7);
    RunEdit("", {});
    EXPECT_EQ(GetCursorShape(), CursorUnderlineMono);
}

TEST_F(LineEditorTest, HelpWindowShowsTheEditingKeysAndIsClosedAfterwards) {
    Keys({'A'});
    std::string text;
    KeyCode exitKey;
    RunSteps([&] { LineEditorWithHelp(9, 40, 35, AttrFilename(), text, exitKey); });
    EXPECT_EQ(TextAt(22, 3, 16), "[ Editing Keys ]");
    EXPECT_EQ(TextAt(23, 7, 10), "CR: Accept");
    EXPECT_EQ(AttrAt(23, 7), AttrFilename());
    EXPECT_EQ(AttrAt(23, 9), AttrDialog());
    EXPECT_EQ(TextAt(24, 4, 6), "End: E");
    Keys({KeyEnter});
    FreshPlatform();
    ToolkitInit();
    Keys({'Q', KeyEnter});
    RunSteps([&] { LineEditorWithHelp(9, 40, 35, AttrFilename(), text, exitKey); });
    EXPECT_EQ(text, "Q");
    EXPECT_EQ(OpenWindowCount(), 0);
    EXPECT_EQ(TextAt(22, 3, 16), std::string(16, ' '));
    EXPECT_EQ(CharAt(9, 40), 'Q');
}

// Path fields: the whole text, scrolled sideways around the cursor, with a
// triangle where the text runs on past an end.

using KeyList = std::vector<KeyCode>;

KeyList Times(size_t n, KeyCode key) {
    return KeyList(n, key);
}

KeyList Then(KeyList keys, const KeyList& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

Edit RunPathEdit(const std::string& text, const KeyList& keys, int width = 10) {
    for (KeyCode k : keys)
        KeyQueuePushCode(k);
    Edit edit;
    edit.Text = text;
    edit.Result =
        RunSteps([&] { LineEditor(5, 20, width, 0x4F, edit.Text, edit.ExitKey, FieldKind::Path); });
    return edit;
}

std::string Letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

const std::string Left(1, '\x11');
const std::string Right(1, '\x10');

TEST_F(LineEditorTest, PathFieldScrollsToTheCursorAndMarksTheHiddenText) {
    const std::string text = Letters(50);
    struct Case {
        const char* What;
        KeyList Keys;
        std::string Cells;
        int Column;
    };
    const Case cases[] = {
        {"start", {}, text.substr(0, 9) + Right, 20},
        {"End: one past the end", {KeyEnd}, Left + text.substr(42, 8) + Dot, 29},
        {"End, Home", {KeyEnd, KeyHome}, text.substr(0, 9) + Right, 20},
        {"Right up to the cell before the mark", Times(8, KeyRight), text.substr(0, 9) + Right, 28},
        {"one more Right scrolls by one", Times(9, KeyRight), Left + text.substr(2, 8) + Right, 28},
        {"End, then Left back to the first cell", Then({KeyEnd}, Times(42, KeyLeft)),
         Left + text.substr(8, 8) + Right, 21},
        {"a short text shows no mark", {KeyCtrlE, 'x', 'y'}, "xy" + Dots(8), 22},
    };
    for (const Case& c : cases) {
        RunPathEdit(text, c.Keys);
        EXPECT_EQ(TextAt(5, 20, 10), c.Cells) << c.What;
        EXPECT_EQ(CursorColumn(), c.Column) << c.What;
        EXPECT_EQ(CharAt(5, 30), ' ') << c.What; // nothing past the field
    }
}

// Every editing key works on the whole text, however much of it is hidden.
TEST_F(LineEditorTest, PathFieldEditsTheWholeText) {
    const std::string text = Letters(336);
    struct Case {
        const char* What;
        KeyList Keys;
        std::string Result;
    };
    const Case cases[] = {
        {"taken back unchanged", {KeyEnter}, text},
        {"End, Backspace, a character",
         {KeyEnd, KeyBackspace, 'Z', KeyEnter},
         text.substr(0, 335) + "Z"},
        {"Del at the start", {KeyDel, KeyEnter}, text.substr(1)},
        {"Ins in the middle pushes nothing out",
         {KeyRight, KeyIns, 'Z', KeyEnter},
         text.substr(0, 1) + "Z" + text.substr(1)},
        {"overtype in the middle",
         {KeyRight, KeyRight, 'Z', KeyEnter},
         text.substr(0, 2) + "Z" + text.substr(3)},
        {"Right past the field, Backspace", Then(Times(40, KeyRight), {KeyBackspace, KeyEnter}),
         text.substr(0, 39) + text.substr(40)},
        {"the first character empties the field", {'Q', KeyEnter}, "Q"},
        {"Ctrl-E", {KeyEnd, KeyCtrlE, 'Q', KeyEnter}, "Q"},
        {"Esc gives back the text passed in", {KeyEnd, KeyBackspace, KeyEsc}, text},
    };
    for (const Case& c : cases) {
        Edit e = RunPathEdit(text, c.Keys);
        EXPECT_EQ(e.Text, c.Result) << c.What;
    }
    // At rest the field shows the start of the text and the mark, and
    // nothing beyond its width.
    EXPECT_EQ(TextAt(5, 20, 10), text.substr(0, 9) + Right);
    EXPECT_EQ(CharAt(5, 30), ' ');
}

// A path's characters are UTF-8: each shows as its PC character (or "?"),
// the cursor steps over whole characters, and bytes that are no character
// come back as they were.
TEST_F(LineEditorTest, PathFieldCountsCharactersNotBytes) {
    const std::string cafe = "caf\xC3\xA9.bin";
    RunPathEdit(cafe, {});
    EXPECT_EQ(TextAt(5, 20, 10), "caf\x82.bin" + Dots(2));
    Edit e = RunPathEdit(cafe, Then({KeyEnd}, Then(Times(5, KeyLeft), {KeyDel, KeyEnter})));
    EXPECT_EQ(e.Text, "caf.bin");
    e = RunPathEdit(cafe, Then(Times(4, KeyRight), {KeyBackspace, KeyEnter}));
    EXPECT_EQ(e.Text, "caf.bin");
    e = RunPathEdit("a\xFF"
                    "b\xE2\x82",
                    {KeyEnter});
    EXPECT_EQ(e.Text, "a\xFF"
                      "b\xE2\x82");
    EXPECT_EQ(TextAt(5, 20, 5), "a?b??");
}

// What is typed is what goes in: the key's own character, also where two
// characters share a PC code (beta and sharp s are both E1h) and where the
// PC set has none.
TEST_F(LineEditorTest, PathFieldTakesTheCharacterTyped) {
    KeyQueuePushCode(KeyEnd);
    KeyQueuePushKey(0xE1, U'\u03B2');
    KeyQueuePushKey(0xE1, U'\u00DF');
    KeyQueuePushKey(KeyOtherCharacter, U'\u20AC');
    KeyQueuePushCode(0x82); // a PC code alone: its own character, e acute
    KeyQueuePushCode(KeyEnter);
    std::string text = "x";
    KeyCode exitKey = 0;
    RunSteps([&] { LineEditor(5, 20, 10, 0x4F, text, exitKey, FieldKind::Path); });
    EXPECT_EQ(text, "x\xCE\xB2\xC3\x9F\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(TextAt(5, 20, 5), "x\xE1\xE1?\x82");

    // A plain field takes none of them.
    Keys({KeyEnd});
    KeyQueuePushKey(0xE1, U'\u03B2');
    KeyQueuePushKey(KeyOtherCharacter, U'\u20AC');
    Keys({KeyEnter});
    text = "x";
    RunSteps([&] { LineEditor(5, 20, 10, 0x4F, text, exitKey); });
    EXPECT_EQ(text, "x");
}

TEST_F(LineEditorTest, PathFieldHoldsUpToThePathLimit) {
    const std::string full(DosPathLimit, 'p');
    int bells = HeadlessBellCount();
    Edit e = RunPathEdit(full, {KeyEnd, 'q', KeyEnter});
    EXPECT_EQ(e.Text, full);
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    // Overtyping the last character keeps the length.
    e = RunPathEdit(full, {KeyEnd, KeyLeft, 'q', KeyEnter});
    EXPECT_EQ(e.Text, full.substr(0, DosPathLimit - 1) + "q");
}

// With the help window, the field is written once more after the window
// closes: the start of a long path, not the whole text over the screen.
TEST_F(LineEditorTest, HelpWindowLeavesALongPathInsideItsField) {
    std::string text = Letters(100);
    KeyCode exitKey = 0;
    Keys({KeyEnter});
    RunSteps(
        [&] { LineEditorWithHelp(9, 40, 35, AttrFilename(), text, exitKey, FieldKind::Path); });
    EXPECT_EQ(text, Letters(100));
    EXPECT_EQ(TextAt(9, 40, 35), Letters(34) + Right);
    EXPECT_EQ(CharAt(9, 75), ' ');
    EXPECT_EQ(CharAt(10, 1), ' ');
}

} // namespace
