// The PC services of pc.h over the back end in use: video memory, BIOS
// cursor data, the colour-select register, the keyboard buffer, the console,
// the speaker and the clock.
#include <cstdio>
#include <deque>

#include "platform/pc/backend.h"
#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"

namespace {

// Each key of the buffer: the firmware word and the character it typed.
struct QueuedKey {
    uint16_t Word;
    char32_t Character;
};

// The one PC the program runs on: its memory, its firmware's data and its
// ports. There is one, as there is one machine; a back end that starts
// gives it a fresh state (StartFreshMachine).
struct Machine {
    uint8_t VideoMemory[ScreenBytes]; // text video memory, as pc.h shows it
    // BIOS data area.
    uint8_t VideoMode = 3;
    uint16_t CursorShape = 0x0607;
    int CursorRow = 0, CursorColumn = 0;
    uint8_t ColourSelect = 0;     // port 3D9h
    uint8_t TextAttribute = 0x07; // the console's
    std::deque<QueuedKey> KeyBuffer;
    // The console lines not yet written to standard error.
    std::string ConsoleLog;
    uint64_t LastKeyPoll = 0; // when the terminal was last asked for keys
};

Machine Pc;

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

uint8_t (&VideoMemory)[ScreenBytes] = Pc.VideoMemory;

uint8_t BiosVideoMode() {
    return Pc.VideoMode;
}
uint16_t BiosCursorShape() {
    return Pc.CursorShape;
}
void BiosSetCursorShape(uint16_t shape) {
    Pc.CursorShape = shape;
}

void BiosSetCursorPosition(int row, int column) {
    Pc.CursorRow = row;
    Pc.CursorColumn = column;
}

void BiosGetCursorPosition(int& row, int& column) {
    row = Pc.CursorRow;
    column = Pc.CursorColumn;
}

bool CursorVisible() {
    return (Pc.CursorShape & 0x2000) == 0;
}

uint8_t ReadColourSelect() {
    return Pc.ColourSelect;
}
void WriteColourSelect(uint8_t value) {
    Pc.ColourSelect = value;
}

void StartFreshMachine(uint8_t videoMode) {
    ClearEndRequest();
    Pc = Machine{};
    Pc.VideoMode = videoMode;
    Pc.CursorShape = videoMode == 7 ? 0x0B0C : 0x0607;
    for (int i = 0; i < ScreenCells; ++i) {
        Pc.VideoMemory[2 * i] = ' ';
        Pc.VideoMemory[2 * i + 1] = 0x07;
    }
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
    Pc.KeyBuffer.push_back({word, CharacterOfWord(word)});
}
void KeyQueuePushCode(uint16_t keyCode) {
    KeyQueuePushWord(KeyWordFromCode(keyCode));
}

void KeyQueuePushKey(uint16_t keyCode, char32_t character) {
    uint16_t word = KeyWordFromCode(keyCode);
    Pc.KeyBuffer.push_back({word, character != 0 ? character : CharacterOfWord(word)});
}
bool KeyQueueEmpty() {
    return Pc.KeyBuffer.empty();
}
void KeyQueueClear() {
    Pc.KeyBuffer.clear();
}
size_t KeyQueueSize() {
    return Pc.KeyBuffer.size();
}

namespace {

bool IsWheelWord(uint16_t word) {
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    return (word & 0xFF) == 0 && (scan == WheelUpScanCode || scan == WheelDownScanCode);
}

// The steps of the wheel at the front of the buffer, which only read mode
// takes, are thrown away.
void DropLeadingWheelSteps() {
    while (!Pc.KeyBuffer.empty() && IsWheelWord(Pc.KeyBuffer.front().Word))
        Pc.KeyBuffer.pop_front();
}

// Esc, as an end asked from outside reads (see EndRequested).
constexpr uint16_t EscWord = 0x011B;

uint16_t ReadBufferedKey(char32_t& character, bool wheelToo) {
    for (;;) {
        if (EndRequested()) {
            character = 0;
            return EscWord;
        }
        if (!wheelToo) DropLeadingWheelSteps();
        if (!Pc.KeyBuffer.empty()) break;
        ActiveBackend.Show(true);
        ActiveBackend.PollKeys(-1);
    }
    QueuedKey key = Pc.KeyBuffer.front();
    Pc.KeyBuffer.pop_front();
    character = key.Character;
    return key.Word;
}

} // namespace

// Asking the terminal costs a system call, and long scans ask between every
// two sectors: the terminal is polled at most once a millisecond, which is
// far within the time a key must take to stop a scan.
bool BiosKeyWaiting() {
    if (EndRequested()) return true;
    DropLeadingWheelSteps();
    if (!Pc.KeyBuffer.empty()) return true;
    uint64_t now = ActiveBackend.Now();
    if (now == Pc.LastKeyPoll) return false;
    Pc.LastKeyPoll = now;
    ActiveBackend.Show(false);
    ActiveBackend.PollKeys(0);
    DropLeadingWheelSteps();
    return !Pc.KeyBuffer.empty();
}

uint16_t BiosReadKey(char32_t& character) {
    return ReadBufferedKey(character, false);
}

uint16_t BiosReadKeyOrWheel() {
    char32_t character = 0;
    return ReadBufferedKey(character, true);
}

uint16_t BiosReadKey() {
    char32_t character = 0;
    return BiosReadKey(character);
}

void BiosDiscardKeys() {
    if (!EndRequested()) ActiveBackend.PollKeys(0);
    Pc.KeyBuffer.clear();
}

// Console.

uint8_t ConsoleTextAttribute() {
    return Pc.TextAttribute;
}
void ConsoleSetTextAttribute(uint8_t attribute) {
    Pc.TextAttribute = attribute;
}

void ConsoleClearScreen() {
    for (int i = 0; i < ScreenCells; ++i) {
        Pc.VideoMemory[2 * i] = ' ';
        Pc.VideoMemory[2 * i + 1] = Pc.TextAttribute;
    }
    Pc.CursorRow = Pc.CursorColumn = 0;
}

void ConsoleGotoXY(int column, int row) {
    BiosSetCursorPosition(row - 1, column - 1);
}
int ConsoleWhereX() {
    return Pc.CursorColumn + 1;
}
int ConsoleWhereY() {
    return Pc.CursorRow + 1;
}

// The console lines are the program's error lines. While the terminal shows
// the screen they are kept and written to standard error once it has been
// given back; otherwise (headless or before the screen is taken) at once.
void ConsoleWriteLine(const std::string& text) {
    Pc.ConsoleLog += text;
    Pc.ConsoleLog += '\n';
    if (!ActiveBackend.KeepsConsoleLines) {
        std::fputs(Pc.ConsoleLog.c_str(), stderr);
        Pc.ConsoleLog.clear();
    }
}

const std::string& ConsoleText() {
    return Pc.ConsoleLog;
}
void ConsoleTextClear() {
    Pc.ConsoleLog.clear();
}

// Speaker and time.

void Sound(unsigned hertz) {
    if (hertz != 0 && !EndRequested()) ActiveBackend.Bell();
}

void NoSound() {}

void Delay(unsigned milliseconds) {
    if (EndRequested()) return;
    ActiveBackend.Show(false);
    ActiveBackend.Pause(milliseconds);
}

TimeOfDay GetTimeOfDay() {
    return ActiveBackend.Clock();
}
uint64_t MillisecondsNow() {
    return ActiveBackend.Now();
}
