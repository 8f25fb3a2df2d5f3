// The key decoder: ncurses inputs to the program's key codes.
#include "platform/key_decoder.h"

#include <curses.h>

#include "platform/cp437.h"

static_assert(CursesKey::Break == KEY_BREAK && CursesKey::Down == KEY_DOWN &&
              CursesKey::Up == KEY_UP && CursesKey::Left == KEY_LEFT &&
              CursesKey::Right == KEY_RIGHT && CursesKey::Home == KEY_HOME &&
              CursesKey::Backspace == KEY_BACKSPACE && CursesKey::F0 == KEY_F0 &&
              CursesKey::Delete == KEY_DC && CursesKey::Insert == KEY_IC &&
              CursesKey::NextPage == KEY_NPAGE && CursesKey::PreviousPage == KEY_PPAGE &&
              CursesKey::Enter == KEY_ENTER && CursesKey::KeypadA1 == KEY_A1 &&
              CursesKey::KeypadA3 == KEY_A3 && CursesKey::KeypadB2 == KEY_B2 &&
              CursesKey::KeypadC1 == KEY_C1 && CursesKey::KeypadC3 == KEY_C3 &&
              CursesKey::BackTab == KEY_BTAB && CursesKey::End == KEY_END &&
              CursesKey::Find == KEY_FIND && CursesKey::Select == KEY_SELECT &&
              CursesKey::Resize == KEY_RESIZE,
              "CursesKey differs from curses.h");

namespace {

constexpr uint16_t Extended(int scanCode) { return static_cast<uint16_t>(256 + scanCode); }

// The PC scan code of a letter key, for Alt+letter.
int LetterScanCode(uint32_t c) {
    static constexpr unsigned char codes[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    if (c >= 'a' && c <= 'z') return codes[c - 'a'];
    if (c >= 'A' && c <= 'Z') return codes[c - 'A'];
    return -1;
}

// ncurses function key n as xterm-like terminals number them: F1-F12,
// then the same twelve with Shift (13-24), with Ctrl (25-36), with Ctrl and
// Shift (37-48, which the PC does not have) and with Alt (49-60).
int FunctionKeyScanCode(int n) {
    if (n < 1 || n > 60) return -1;
    int key = (n - 1) % 12 + 1;  // F1-F12
    int group = (n - 1) / 12;    // plain, Shift, Ctrl, Ctrl+Shift, Alt
    static constexpr int firstOfTen[] = {0x3B, 0x54, 0x5E, -1, 0x68};
    static constexpr int firstOfTwo[] = {0x85, 0x87, 0x89, -1, 0x8B};
    if (firstOfTen[group] < 0) return -1;
    return key <= 10 ? firstOfTen[group] + key - 1 : firstOfTwo[group] + key - 11;
}

int KeyCodeOfCursesKey(int code) {
    switch (code) {
    case KEY_BREAK: return 0;  // as Ctrl-Break
    case KEY_ENTER: return 13;
    case KEY_BACKSPACE: return 8;
    case KEY_BTAB: return Extended(0x0F);
    case KEY_HOME:
    case KEY_FIND:
    case KEY_A1: return Extended(0x47);
    case KEY_UP: return Extended(0x48);
    case KEY_PPAGE:
    case KEY_A3: return Extended(0x49);
    case KEY_LEFT: return Extended(0x4B);
    case KEY_RIGHT: return Extended(0x4D);
    case KEY_END:
    case KEY_SELECT:
    case KEY_C1: return Extended(0x4F);
    case KEY_DOWN: return Extended(0x50);
    case KEY_NPAGE:
    case KEY_C3: return Extended(0x51);
    case KEY_IC: return Extended(0x52);
    case KEY_DC: return Extended(0x53);
    default: break;
    }
    if (code > KEY_F0 && code <= KEY_F(63)) {
        int scan = FunctionKeyScanCode(code - KEY_F0);
        return scan < 0 ? -1 : Extended(scan);
    }
    return -1;
}

bool IsSequenceByte(uint32_t c) { return c >= 0x20 && c < 0x40; }  // parameters, intermediates
bool IsSequenceEnd(uint32_t c) { return c >= 0x40 && c < 0x7F; }

} // namespace

int KeyCodeOfInput(uint32_t value, bool isKeyCode) {
    if (isKeyCode) return KeyCodeOfCursesKey(static_cast<int>(value));
    switch (value) {
    case 0x0A: return 13;  // LF from a terminal that sends it for Enter
    case 0x7F: return 8;   // DEL from the Backspace key
    default: break;
    }
    if (value < 0x80) return static_cast<int>(value);
    return Cp437FromUnicode(value);
}

DecodedKeys KeyDecoder::FeedGround(uint32_t value, bool isKeyCode) {
    DecodedKeys keys;
    if (!isKeyCode && value == 27) {
        State = AfterEscape;
        return keys;
    }
    int code = KeyCodeOfInput(value, isKeyCode);
    if (code >= 0) keys.Add(static_cast<uint16_t>(code));
    return keys;
}

DecodedKeys KeyDecoder::Feed(uint32_t value, bool isKeyCode, unsigned sinceLastMs) {
    bool atOnce = sinceLastMs <= EscapeDelayMs;
    if (State == InSequence) {
        // An escape sequence that ncurses did not know: swallowed whole, so
        // that it does not turn into keys one byte at a time.
        State = Ground;
        if (atOnce && !isKeyCode) {
            if (IsSequenceByte(value)) {
                State = InSequence;
                return {};
            }
            if (IsSequenceEnd(value)) return {};
        }
        return FeedGround(value, isKeyCode);
    }
    if (State == AfterEscape) {
        State = Ground;
        if (atOnce && !isKeyCode) {
            DecodedKeys keys;
            if (value >= '1' && value <= '9') {
                keys.Add(Extended(0x3B + static_cast<int>(value - '1')));  // F1-F9
                return keys;
            }
            if (value == '0') {
                keys.Add(Extended(0x44));  // F10
                return keys;
            }
            if (int scan = LetterScanCode(value); scan >= 0) {
                keys.Add(Extended(scan));  // Alt+letter
                return keys;
            }
            if (value == '[') {
                State = InSequence;
                return keys;
            }
        }
        DecodedKeys keys = FeedGround(value, isKeyCode);
        // The Esc key, then what followed it on its own.
        DecodedKeys all;
        all.Add(27);
        for (int i = 0; i < keys.Count; ++i) all.Add(keys.Codes[i]);
        return all;
    }
    return FeedGround(value, isKeyCode);
}

DecodedKeys KeyDecoder::TimedOut() {
    DecodedKeys keys;
    if (State == AfterEscape) keys.Add(27);
    State = Ground;
    return keys;
}
