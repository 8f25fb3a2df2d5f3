// The program's sounds, its message box and the question of a write: the
// small widgets that every command uses, over the screen writer and the
// window stack. Colours come from the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/screen_writer.h"

// A refused key: 1,000 Hz for 10 ms.
void Beep();
// count tones of 975 Hz, 190 ms each.
void Tone(int count);
// The text centred in a small window, the tones, then a wait of seconds
// (a key ends it).
void MessageBox(WindowStack& windows, const std::string& text, uint8_t frameAttribute,
                uint8_t textAttribute, int seconds, int tones);

// The colours of a question's window: its frame and text, and the lines
// and key names that stand out.
struct QuestionColours {
    uint8_t Dialog;
    uint8_t Emphasis;
};
// A question before a write, in the window of the write's confirmation:
// the title, up to three lines (rows 12, 14 and 16) or up to five (rows 12
// to 16), each of at most 33 cells, "<Y>es or <N>o:". Keys typed before it
// is drawn are thrown away; Y or y is yes.
bool AskWriteQuestion(WindowStack& windows, const QuestionColours& colours,
                      const std::string& title, const std::vector<std::string>& lines);
