/*
 * Checks the one-line field editor by running it on scripted keys and then reading the text, the
 * exit key, the screen and the cursor. A script that ends in an exit key tests the returned text;
 * one that does not leaves the edit by an exception, with the field still on the screen as it
 * stood. The fixture renews the platform and the global settings before each test, but several
 * edits within one test share them.
 */
#include <gtest/gtest.h>

#include "harness.h"
#include "shell/program_state.h"
#include "ui/line_editor.h"

namespace {

const std::string Dot(1, EmptyMark);

std::string Dots(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += EmptyMark;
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
    // The editor writes straight into edit through the captured references.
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
        // The platform has to exist before the toolkit and the colours are set up on it. State is
        // global and outlives a test, so the customisation flag is cleared here too.
        FreshPlatform();
        ToolkitInit();
        State.InCustomization = false;
        SetBuiltInSettings();
        SetColours(true);
    }
};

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

TEST_F(LineEditorTest, MovingFirstKeepsTheTextAndOvertypes) {
    // Right steps onto B and ends the state in which the first character would replace everything,
    // so X overwrites only the B.
    Edit e = RunEdit("ABC", {KeyRight, 'X', KeyEnter});
    EXPECT_EQ(e.Text, "AXC");
    EXPECT_EQ(e.ExitKey, KeyEnter);
    e = RunEdit("ABC", {KeyEnd, 'D', KeyEnter});
    EXPECT_EQ(e.Text, "ABCD");
}

TEST_F(LineEditorTest, InsertOnAFreshFieldStillEmptiesItFirst) {
    // Unlike Right and End, neither Home nor Ins counts as a move into the text, so X still clears
    // ABC.
    RunEdit("ABC", {KeyHome, KeyIns, 'X'});
    EXPECT_EQ(TextAt(5, 20, 10), "X" + Dots(9));
    EXPECT_EQ(GetCursorShape(), CursorBlock);
}

TEST_F(LineEditorTest, InsertingIntoAFullFieldPushesTheLastCharacterOut) {
    // Left cannot go further, but it marks the text as kept. X then goes in at the front, and J
    // drops off the end.
    Edit e = RunEdit("ABCDEFGHIJ", {KeyLeft, KeyIns, 'X', KeyEnter});
    EXPECT_EQ(e.Text, "XABCDEFGHI");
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
    // Accepting turns the remaining dots into blanks and hides the cursor.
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
    // Outside the customisation both keys are ignored and the edit runs on to Enter.
    Edit e = RunEdit("ABC", {KeyF3, KeyF4, KeyEnter});
    EXPECT_EQ(e.ExitKey, KeyEnter);
    State.InCustomization = true;
    e = RunEdit("ABC", {KeyF4});
    EXPECT_EQ(e.ExitKey, KeyF4);
    e = RunEdit("ABC", {KeyF3});
    EXPECT_EQ(e.ExitKey, KeyF3);
    State.InCustomization = false;
}

TEST_F(LineEditorTest, ALongTextShowsAndReturnsOnlyTheFieldWidth) {
    Edit e = RunEdit("ABCDEFGHIJKLMNOP", {KeyEnter});
    EXPECT_EQ(e.Text, "ABCDEFGHIJ");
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
    // The script ends without an exit key, so the help window is still open when the screen is
    // read.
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
    // The first run was broken off with its window open, so the second starts from a new platform,
    // and its window count covers only itself.
    FreshPlatform();
    ToolkitInit();
    Keys({'Q', KeyEnter});
    RunSteps([&] { LineEditorWithHelp(9, 40, 35, AttrFilename(), text, exitKey); });
    EXPECT_EQ(text, "Q");
    EXPECT_EQ(OpenWindowCount(), 0);
    // The sixteen cells that held the window title must be blank again.
    EXPECT_EQ(TextAt(22, 3, 16), std::string(16, ' '));
    EXPECT_EQ(CharAt(9, 40), 'Q');
}

} // namespace
