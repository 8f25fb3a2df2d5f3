// The sounds, the message box and the question of a write.
#include "ui/dialogs.h"

#include "platform/pc/pc.h"

void Beep() {
    Sound(1000);
    Delay(10);
    NoSound();
}

void Tone(int count) {
    for (int i = 0; i < count; ++i) {
        Sound(975);
        Delay(190);
    }
    NoSound();
}

void MessageBox(WindowStack& windows, const std::string& text, uint8_t frameAttribute,
                uint8_t textAttribute, int seconds, int tones) {
    int length = static_cast<int>(text.size());
    OpenWindow(windows, 10, 38 - length / 2, 4, length + 4, frameAttribute, FrameDoubleTop, "", 0,
               true, true);
    if (tones > 0) Tone(tones);
    WriteAt(12, 40 - length / 2, textAttribute, text);
    ShowCursor(false);
    if (seconds > 0) WaitSeconds(seconds);
    ShowCursor(true);
    CloseWindow(windows);
}

bool AskWriteQuestion(WindowStack& windows, const QuestionColours& colours,
                      const std::string& title, const std::vector<std::string>& lines) {
    OpenWindow(windows, 10, 20, 10, 40, colours.Dialog, FrameDoubleTop, title, colours.Dialog, true,
               true);
    // Three lines a row apart; more (up to five) on rows of their own.
    int step = lines.size() <= 3 ? 2 : 1;
    for (size_t i = 0; i < lines.size() && i < 5; ++i)
        WriteAt(12 + step * static_cast<int>(i), 26, colours.Emphasis, lines[i]);
    const std::string dialog{AttrEscape, static_cast<char>(colours.Dialog)};
    const std::string emphasis{AttrEscape, static_cast<char>(colours.Emphasis)};
    WriteMarked(18, 26, colours.Emphasis,
                "<" + dialog + "Y" + emphasis + ">es or <" + dialog + "N" + emphasis + ">o:");
    ShowCursor(true);
    PlaceCursor(18, 41);
    // Only a key typed after the question is on the screen answers it: a Y
    // typed ahead with the edit would write unseen.
    DiscardWaitingKeys();
    KeyCode answer = ReadKeyCode();
    ShowCursor(false);
    CloseWindow(windows);
    return answer == 'Y' || answer == 'y';
}
