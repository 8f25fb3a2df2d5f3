// The PC services of pc.h over the back end in use: video memory, BIOS
// cursor data, the colour-select register, the keyboard buffer, the console,
// the speaker and the clock.
#include <cstdio>
#include <deque>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "platform/platform_internal.h"

uint8_t VideoMemory[ScreenBytes];

namespace {

uint8_t VideoModeByte = 3;
uint16_t CursorShapeWord = 0x0607;
int CursorRow = 0, CursorColumn = 0;
uint8_t ColourSelect = 0;
uint8_t TextAttribute = 0x07;
// Each key of the buffer: the firmware word and the character it typed.
struct QueuedKey {
    uint16_t Word;
    char32_t Character;
};
std::deque<QueuedKey> KeyBuffer;
std::string ConsoleLog;
uint64_t LastKeyPoll = 0;

// Scan codes of the US keyboard for the characters a key produces, so that
// a key pushed as a character still carries its scan code (the recovery
// file's Append/Overwrite question reads scan codes).
uint8_t ScanCodeOfCharacter(uint8_t c) {
    static const char* const rows[] = {
        "1234567890-=",
        "qwertyuiop[]",
        "asdfghjkl;'`",
        "\\zxcvbnm,./",
    };
    static const uint8_t first[] = {0x02, 0x10, 0x1E, 0x2B};
    static const char* const shifted[] = {
        "!@#$%^&*()_+",
        "QWERTYUIOP{}",
        "ASDFGHJKL:\"~",
        "|ZXCVBNM<>?",
    };
    if (c == ' ') return 0x39;
    if (c == 13) return 0x1C;
    if (c == 27) return 0x01;
    if (c == 8) return 0x0E;
    if (c == 9) return 0x0F;
    if (c >= 1 && c <= 26) return ScanCodeOfCharacter(static_cast<uint8_t>('a' + c - 1));
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i]; ++i) {
            if (rows[r][i] == c || shifted[r][i] == c) return static_cast<uint8_t>(first[r] + i);
        }
    }
    return 0;
}

} // namespace

uint8_t BiosVideoMode() {
    return VideoModeByte;
}
uint16_t BiosCursorShape() {
    return CursorShapeWord;
}
void BiosSetCursorShape(uint16_t shape) {
    CursorShapeWord = shape;
}

void BiosSetCursorPosition(int row, int column) {
    CursorRow = row;
    CursorColumn = column;
}

void BiosGetCursorPosition(int& row, int& column) {
    row = CursorRow;
    column = CursorColumn;
}

bool CursorVisible() {
    return (CursorShapeWord & 0x2000) == 0;
}

uint8_t ReadColourSelect() {
    return ColourSelect;
}
void WriteColourSelect(uint8_t value) {
    ColourSelect = value;
}

void ResetPcState(uint8_t videoMode) {
    VideoModeByte = videoMode;
    CursorShapeWord = videoMode == 7 ? 0x0B0C : 0x0607;
    CursorRow = CursorColumn = 0;
    ColourSelect = 0;
    TextAttribute = 0x07;
    for (int i = 0; i < ScreenCells; ++i) {
        VideoMemory[2 * i] = ' ';
        VideoMemory[2 * i + 1] = 0x07;
    }
    KeyBuffer.clear();
    ConsoleLog.clear();
    LastKeyPoll = 0;
}

// Keyboard buffer.

uint16_t KeyWordFromCode(uint16_t keyCode) {
    if (keyCode >= 256) return static_cast<uint16_t>((keyCode - 256) << 8);
    return static_cast<uint16_t>(ScanCodeOfCharacter(static_cast<uint8_t>(keyCode)) << 8 | keyCode);
}

namespace {

// The character a word's character byte types: the byte's CP437 glyph, none
// for a control code or an extended key.
char32_t CharacterOfWord(uint16_t word) {
    auto c = static_cast<unsigned char>(word & 0xFF);
    if (c < 0x20) return 0;
    return c < 0x7F ? static_cast<char32_t>(c) : UnicodeFromCp437(c);
}

} // namespace

void KeyQueuePushWord(uint16_t word) {
    KeyBuffer.push_back({word, CharacterOfWord(word)});
}
void KeyQueuePushCode(uint16_t keyCode) {
    KeyQueuePushWord(KeyWordFromCode(keyCode));
}

void KeyQueuePushKey(uint16_t keyCode, char32_t character) {
    uint16_t word = KeyWordFromCode(keyCode);
    KeyBuffer.push_back({word, character != 0 ? character : CharacterOfWord(word)});
}
bool KeyQueueEmpty() {
    return KeyBuffer.empty();
}
void KeyQueueClear() {
    KeyBuffer.clear();
}
size_t KeyQueueSize() {
    return KeyBuffer.size();
}

// Asking the terminal costs a system call, and long scans ask between every
// two sectors: the terminal is polled at most once a millisecond, which is
// far within the time a key must take to stop a scan.
bool BiosKeyWaiting() {
    CheckTermination();
    if (!KeyBuffer.empty()) return true;
    uint64_t now = ActiveBackend.Now();
    if (now == LastKeyPoll) return false;
    LastKeyPoll = now;
    ActiveBackend.Show(false);
    ActiveBackend.PollKeys(0);
    return !KeyBuffer.empty();
}

uint16_t BiosReadKey(char32_t& character) {
    while (KeyBuffer.empty()) {
        CheckTermination();
        ActiveBackend.Show(true);
        ActiveBackend.PollKeys(-1);
    }
    QueuedKey key = KeyBuffer.front();
    KeyBuffer.pop_front();
    character = key.Character;
    return key.Word;
}

uint16_t BiosReadKey() {
    char32_t character = 0;
    return BiosReadKey(character);
}

void BiosDiscardKeys() {
    CheckTermination();
    ActiveBackend.PollKeys(0);
    KeyBuffer.clear();
}

// Console.

uint8_t ConsoleTextAttribute() {
    return TextAttribute;
}
void ConsoleSetTextAttribute(uint8_t attribute) {
    TextAttribute = attribute;
}

void ConsoleClearScreen() {
    for (int i = 0; i < ScreenCells; ++i) {
        VideoMemory[2 * i] = ' ';
        VideoMemory[2 * i + 1] = TextAttribute;
    }
    CursorRow = CursorColumn = 0;
}

void ConsoleGotoXY(int column, int row) {
    BiosSetCursorPosition(row - 1, column - 1);
}
int ConsoleWhereX() {
    return CursorColumn + 1;
}
int ConsoleWhereY() {
    return CursorRow + 1;
}

// The console lines are the program's error lines. While the terminal shows
// the screen they are kept and written to standard error once it has been
// given back; otherwise (headless or before the screen is taken) at once.
void ConsoleWriteLine(const std::string& text) {
    ConsoleLog += text;
    ConsoleLog += '\n';
    if (!TerminalBackendActive() && !HeadlessActive()) {
        std::fputs(ConsoleLog.c_str(), stderr);
        ConsoleLog.clear();
    }
}

const std::string& ConsoleText() {
    return ConsoleLog;
}
void ConsoleTextClear() {
    ConsoleLog.clear();
}

// Speaker and time.

void Sound(unsigned hertz) {
    if (hertz != 0) ActiveBackend.Bell();
}

void NoSound() {}

void Delay(unsigned milliseconds) {
    CheckTermination();
    ActiveBackend.Show(false);
    ActiveBackend.Pause(milliseconds);
}

TimeOfDay GetTimeOfDay() {
    return ActiveBackend.Clock();
}
uint64_t MillisecondsNow() {
    return ActiveBackend.Now();
}
