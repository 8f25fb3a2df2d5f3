#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "platform/dos/dos.h"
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
Edit RunEdit(const std::string& text, const std::vector<KeyCode>& keys,
             LineEditorOptions options = {}, int width = 10) {
    for (KeyCode k : keys)
        KeyQueuePushCode(k);
    Edit edit;
    edit.Text = text;
    edit.Result =
        RunSteps([&] { LineEditor(5, 20, width, 0x4F, edit.Text, edit.ExitKey, options); });
    return edit;
}

int CursorColumn() {
    int row, column;
    GetCursorPos(row, column);
    return column;
}

// The help window in the built-in dialog and filename colours.
constexpr EditingKeysColours HelpColours{0x4E, 0x4F};

class LineEditorTest : public ::testing::Test {
  protected:
    WindowStack Windows;

    void SetUp() override {
        FreshPlatform();
        ToolkitInit(Windows);
    }
};

using KeyList = std::vector<KeyCode>;

KeyList Times(size_t n, KeyCode key) {
    return KeyList(n, key);
}

KeyList Then(KeyList keys, const KeyList& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

std::string Letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

constexpr LineEditorOptions PathField{FieldKind::Path};

// The edits that end: the text passed in, the keys, the options (a plain
// field, a path field, the customisation's F3 and F4), and the text and
// the key that come back. Path fields work on the whole text, however much
// of it is hidden, and on characters, not bytes.
TEST_F(LineEditorTest, KeysGiveTheEditedTextAndTheExitKey) {
    const std::string path = Letters(336);
    const std::string cafe = "caf\xC3\xA9.bin";
    struct Case {
        const char* What;
        std::string Text;
        KeyList Keys;
        LineEditorOptions Options;
        std::string Result;
        KeyCode Exit;
    };
    const Case cases[] = {
        {"moving first keeps the text and overtypes",
         "ABC",
         {KeyRight, 'X', KeyEnter},
         {},
         "AXC",
         KeyEnter},
        {"End, then a character appends", "ABC", {KeyEnd, 'D', KeyEnter}, {}, "ABCD", KeyEnter},
        {"inserting into a full field pushes the last character out",
         "ABCDEFGHIJ",
         {KeyLeft, KeyIns, 'X', KeyEnter},
         {},
         "XABCDEFGHI",
         KeyEnter},
        {"Backspace at the start does nothing", "AB", {KeyBackspace, KeyEnter}, {}, "AB", KeyEnter},
        {"Del closes the gap", "ABCD", {KeyRight, KeyDel, KeyEnter}, {}, "ACD", KeyEnter},
        {"Backspace closes the gap",
         "ABCD",
         {KeyEnd, KeyBackspace, KeyBackspace, KeyEnter},
         {},
         "AB",
         KeyEnter},
        {"Ctrl-E clears the entry", "ABCD", {KeyCtrlE, 'Q', KeyEnter}, {}, "Q", KeyEnter},
        {"inner spaces stay, trailing ones go", "AB  C", {KeyEnter}, {}, "AB  C", KeyEnter},
        {"Esc gives back the text passed in", "ABC", {'X', 'Y', KeyEsc}, {}, "ABC", KeyEsc},
        {"Up ends the edit with the edited text", "ABC", {'Z', KeyUp}, {}, "Z", KeyUp},
        {"Down ends the edit", "ABC", {KeyDown}, {}, "ABC", KeyDown},
        {"F3 and F4 do nothing elsewhere", "ABC", {KeyF3, KeyF4, KeyEnter}, {}, "ABC", KeyEnter},
        {"F4 ends the customisation's edit", "ABC", {KeyF4}, {.ExitOnF3F4 = true}, "ABC", KeyF4},
        {"F3 ends the customisation's edit", "ABC", {KeyF3}, {.ExitOnF3F4 = true}, "ABC", KeyF3},
        {"a long text gives only the field's width",
         "ABCDEFGHIJKLMNOP",
         {KeyEnter},
         {},
         "ABCDEFGHIJ",
         KeyEnter},
        {"path: taken back unchanged", path, {KeyEnter}, PathField, path, KeyEnter},
        {"path: End, Backspace, a character",
         path,
         {KeyEnd, KeyBackspace, 'Z', KeyEnter},
         PathField,
         path.substr(0, 335) + "Z",
         KeyEnter},
        {"path: Del at the start", path, {KeyDel, KeyEnter}, PathField, path.substr(1), KeyEnter},
        {"path: Ins in the middle pushes nothing out",
         path,
         {KeyRight, KeyIns, 'Z', KeyEnter},
         PathField,
         path.substr(0, 1) + "Z" + path.substr(1),
         KeyEnter},
        {"path: overtype in the middle",
         path,
         {KeyRight, KeyRight, 'Z', KeyEnter},
         PathField,
         path.substr(0, 2) + "Z" + path.substr(3),
         KeyEnter},
        {"path: Right past the field, Backspace", path,
         Then(Times(40, KeyRight), {KeyBackspace, KeyEnter}), PathField,
         path.substr(0, 39) + path.substr(40), KeyEnter},
        {"path: the first character empties the field",
         path,
         {'Q', KeyEnter},
         PathField,
         "Q",
         KeyEnter},
        {"path: Ctrl-E", path, {KeyEnd, KeyCtrlE, 'Q', KeyEnter}, PathField, "Q", KeyEnter},
        {"path: Esc gives back the text passed in",
         path,
         {KeyEnd, KeyBackspace, KeyEsc},
         PathField,
         path,
         KeyEsc},
        {"path: Del takes a whole character", cafe,
         Then({KeyEnd}, Then(Times(5, KeyLeft), {KeyDel, KeyEnter})), PathField, "caf.bin",
         KeyEnter},
        {"path: Backspace takes a whole character", cafe,
         Then(Times(4, KeyRight), {KeyBackspace, KeyEnter}), PathField, "caf.bin", KeyEnter},
        {"path: bytes that are no character come back as they were",
         "a\xFF"
         "b\xE2\x82",
         {KeyEnter},
         PathField,
         "a\xFF"
         "b\xE2\x82",
         KeyEnter},
    };
    for (const Case& c : cases) {
        Edit e = RunEdit(c.Text, c.Keys, c.Options);
        EXPECT_EQ(e.Text, c.Result) << c.What;
        EXPECT_EQ(e.ExitKey, c.Exit) << c.What;
    }
}

TEST_F(LineEditorTest, FieldShowsTextThenDotsAndTheFirstCharacterReplacesIt) {
    RunEdit("ABC", {});
    EXPECT_EQ(TextAt(5, 20, 10), "ABC" + Dots(7));
    // Column 29 is the last of the ten cells (20 + 9), so the colour covers the dots as well as
    // the text.
    EXPECT_EQ(AttrAt(5, 29), 0x4F);
    EXPECT_EQ(CursorColumn(), 20);
    EXPECT_EQ(GetCursorShape(), CursorUnderlineColour);

    RunEdit("ABC", {'X'});
    EXPECT_EQ(TextAt(5, 20, 10), "X" + Dots(9));
    EXPECT_EQ(CursorColumn(), 21);
}

TEST_F(LineEditorTest, InsertOnAFreshFieldStillEmptiesItFirst) {
    // Unlike Right and End, neither Home nor Ins counts as a move into the text, so X still clears
    // ABC.
    RunEdit("ABC", {KeyHome, KeyIns, 'X'});
    EXPECT_EQ(TextAt(5, 20, 10), "X" + Dots(9));
    EXPECT_EQ(GetCursorShape(), CursorBlock);
}

TEST_F(LineEditorTest, TheLastPositionTakesACharacterWithATone) {
    // The tones are measured as a difference, so those sounded earlier do not matter.
    int bells = HeadlessBellCount();
    RunEdit("", {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'});
    EXPECT_EQ(TextAt(5, 20, 10), "1234567890");
    // The tenth character is accepted, but the cursor stays on its cell instead of moving to
    // column 30.
    EXPECT_EQ(CursorColumn(), 29);
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
}

TEST_F(LineEditorTest, EndOnAFullFieldStandsRightOfItAndRefusesCharacters) {
    int bells = HeadlessBellCount();
    Edit e = RunEdit("ABCDEFGHIJ", {KeyEnd, 'Z'});
    // Column 30 is 20 + 10, one past the field; Z has no cell there and gives only a tone.
    EXPECT_EQ(CursorColumn(), 30);
    EXPECT_EQ(TextAt(5, 20, 10), "ABCDEFGHIJ");
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    RunEdit("ABCDEFGHIJ", {KeyEnd, KeyLeft});
    EXPECT_EQ(CursorColumn(), 29);
}

TEST_F(LineEditorTest, RightOnADotDoesNothing) {
    RunEdit("", {KeyRight});
    EXPECT_EQ(CursorColumn(), 20);
}

TEST_F(LineEditorTest, AnEndedEditShowsTheTextWithoutDotsAndHidesTheCursor) {
    RunEdit("AB  C", {KeyEnter});
    EXPECT_EQ(TextAt(5, 20, 10), "AB  C     ");
    EXPECT_FALSE(CursorVisible());
    RunEdit("ABCDEFGHIJKLMNOP", {KeyEnter});
    EXPECT_EQ(CharAt(5, 30), ' ');
}

TEST_F(LineEditorTest, EveryEditStartsInOvertype) {
    RunEdit("", {KeyIns, KeyEnter});
    // The mask leaves bit 13 out of the comparison. The finished edit was in insert mode, and the
    // next one must not inherit that.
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
    RunSteps([&] { LineEditorWithHelp(Windows, HelpColours, 9, 40, 35, 0x4F, text, exitKey); });
    EXPECT_EQ(TextAt(22, 3, 16), "[ Editing Keys ]");
    EXPECT_EQ(TextAt(23, 7, 10), "CR: Accept");
    EXPECT_EQ(AttrAt(23, 7), HelpColours.Keys);
    EXPECT_EQ(AttrAt(23, 9), HelpColours.Window);
    EXPECT_EQ(TextAt(24, 4, 6), "End: E");
    Keys({KeyEnter});
    FreshPlatform();
    ToolkitInit(Windows);
    Keys({'Q', KeyEnter});
    RunSteps([&] { LineEditorWithHelp(Windows, HelpColours, 9, 40, 35, 0x4F, text, exitKey); });
    EXPECT_EQ(text, "Q");
    EXPECT_EQ(OpenWindowCount(Windows), 0);
    EXPECT_EQ(TextAt(22, 3, 16), std::string(16, ' '));
    EXPECT_EQ(CharAt(9, 40), 'Q');
}

// Path fields: the whole text, scrolled sideways around the cursor, with a
// triangle where the text runs on past an end.

Edit RunPathEdit(const std::string& text, const KeyList& keys) {
    return RunEdit(text, keys, PathField);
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

// At rest after an edit a path field shows the start of the text and the
// mark, and nothing beyond its width.
TEST_F(LineEditorTest, PathFieldAtRestShowsTheStartOfTheText) {
    const std::string text = Letters(336);
    RunPathEdit(text, {KeyEnd, KeyBackspace, KeyEsc});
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
    RunPathEdit("a\xFF"
                "b\xE2\x82",
                {KeyEnter});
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
    RunSteps([&] { LineEditor(5, 20, 10, 0x4F, text, exitKey, {FieldKind::Path}); });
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

// A text field takes each character as its code page 437 code: the
// letters beyond ASCII, the glyph of a control code, the byte that marks
// an empty position; a character the code page lacks sounds the tone and
// goes in as nothing.
TEST_F(LineEditorTest, TextFieldTakesTheCodePageCodeOfTheCharacterTyped) {
    KeyQueuePushKey(0x82, U'\u00E9'); // e acute
    KeyQueuePushKey(0xE1, U'\u00DF'); // sharp s, which shares E1h with beta
    KeyQueuePushKey(0x01, U'\u263A'); // the smiling face of 01h
    KeyQueuePushKey(KeyOtherCharacter, U'\u20AC');
    KeyQueuePushKey(0xF9, U'\u2219'); // the dot of an empty position
    KeyQueuePushCode('a');
    KeyQueuePushCode(KeyCtrlA); // a control key types nothing
    KeyQueuePushCode(KeyEnter);
    std::string text;
    KeyCode exitKey = 0;
    int bells = HeadlessBellCount();
    RunSteps([&] { LineEditor(5, 20, 10, 0x4F, text, exitKey, {FieldKind::Text}); });
    EXPECT_EQ(text, "\x82\xE1\x01\xF9"
                    "a");
    EXPECT_EQ(HeadlessBellCount(), bells + 1);
    EXPECT_EQ(TextAt(5, 20, 6), "\x82\xE1\x01\xF9"
                                "a ");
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
    RunSteps([&] {
        LineEditorWithHelp(Windows, HelpColours, 9, 40, 35, 0x4F, text, exitKey, PathField);
    });
    EXPECT_EQ(text, Letters(100));
    EXPECT_EQ(TextAt(9, 40, 35), Letters(34) + Right);
    EXPECT_EQ(CharAt(9, 75), ' ');
    EXPECT_EQ(CharAt(10, 1), ' ');
}

} // namespace
