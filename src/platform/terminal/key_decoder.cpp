// The key decoder: ncurses inputs to the program's key codes.
#include "platform/terminal/key_decoder.h"

#include <curses.h>

#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"

static_assert(CursesKey::Suspend == KEY_SUSPEND && CursesKey::Break == KEY_BREAK &&
                  CursesKey::Down == KEY_DOWN && CursesKey::Up == KEY_UP &&
                  CursesKey::Left == KEY_LEFT && CursesKey::Right == KEY_RIGHT &&
                  CursesKey::Home == KEY_HOME && CursesKey::Backspace == KEY_BACKSPACE &&
                  CursesKey::F0 == KEY_F0 && CursesKey::Delete == KEY_DC &&
                  CursesKey::Insert == KEY_IC && CursesKey::NextPage == KEY_NPAGE &&
                  CursesKey::PreviousPage == KEY_PPAGE && CursesKey::Enter == KEY_ENTER &&
                  CursesKey::KeypadA1 == KEY_A1 && CursesKey::KeypadA3 == KEY_A3 &&
                  CursesKey::KeypadB2 == KEY_B2 && CursesKey::KeypadC1 == KEY_C1 &&
                  CursesKey::KeypadC3 == KEY_C3 && CursesKey::BackTab == KEY_BTAB &&
                  CursesKey::End == KEY_END && CursesKey::Find == KEY_FIND &&
                  CursesKey::Select == KEY_SELECT && CursesKey::Resize == KEY_RESIZE &&
                  CursesKey::Mouse == KEY_MOUSE && CursesKey::WheelUpPressed == BUTTON4_PRESSED &&
                  CursesKey::WheelDownPressed == BUTTON5_PRESSED,
              "CursesKey differs from curses.h");
static_assert(OtherCharacterKeyCode == 256 + OtherCharacterScanCode);

namespace {

constexpr uint16_t Extended(int scanCode) {
    return static_cast<uint16_t>(256 + scanCode);
}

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
    int key = (n - 1) % 12 + 1; // F1-F12
    int group = (n - 1) / 12;   // plain, Shift, Ctrl, Ctrl+Shift, Alt
    static constexpr int firstOfTen[] = {0x3B, 0x54, 0x5E, -1, 0x68};
    static constexpr int firstOfTwo[] = {0x85, 0x87, 0x89, -1, 0x8B};
    if (firstOfTen[group] < 0) return -1;
    return key <= 10 ? firstOfTen[group] + key - 1 : firstOfTwo[group] + key - 11;
}

int KeyCodeOfCursesKey(int code) {
    switch (code) {
    case KEY_BREAK:
        return 0; // as Ctrl-Break
    case KEY_ENTER:
        return 13;
    case KEY_BACKSPACE:
        return 8;
    case KEY_SUSPEND:
        return 26; // Ctrl-Z, which the linux description names the suspend key
    case KEY_BTAB:
        return Extended(0x0F);
    case KEY_HOME:
    case KEY_FIND:
    case KEY_A1:
        return Extended(0x47);
    case KEY_UP:
        return Extended(0x48);
    case KEY_PPAGE:
    case KEY_A3:
        return Extended(0x49);
    case KEY_LEFT:
        return Extended(0x4B);
    case KEY_RIGHT:
        return Extended(0x4D);
    case KEY_END:
    case KEY_SELECT:
    case KEY_C1:
        return Extended(0x4F);
    case KEY_DOWN:
        return Extended(0x50);
    case KEY_NPAGE:
    case KEY_C3:
        return Extended(0x51);
    case KEY_IC:
        return Extended(0x52);
    case KEY_DC:
        return Extended(0x53);
    default:
        break;
    }
    if (code > KEY_F0 && code <= KEY_F(63)) {
        int scan = FunctionKeyScanCode(code - KEY_F0);
        return scan < 0 ? -1 : Extended(scan);
    }
    return -1;
}

bool IsParameterByte(uint32_t c) {
    return c >= 0x20 && c < 0x40;
} // and intermediates
bool IsFinalByte(uint32_t c) {
    return c >= 0x40 && c < 0x7F;
}

// The function key of a sequence's modifier parameter (1 + the sum of Shift
// 1, Alt 2, Ctrl 4): the ncurses numbering of FunctionKeyScanCode. Alt and
// Shift together count only with F8, which has a key code for them.
int ModifiedFunctionKey(int key, int modifier) {
    switch (modifier) {
    case 2:
        return FunctionKeyScanCode(key + 12); // Shift
    case 5:
        return FunctionKeyScanCode(key + 24); // Ctrl
    case 3:
        return FunctionKeyScanCode(key + 48); // Alt
    case 4:
        return key == 8 ? AltShiftF8ScanCode : FunctionKeyScanCode(key);
    default:
        return FunctionKeyScanCode(key);
    }
}

// The key that a key code gives when it follows Esc at once: Alt with
// F1-F12, Alt and Shift with Shift-F8, and Ctrl with PgDn and PgUp (for
// terminals that send no Ctrl-PgDn of their own); -1 for any other key
// code.
int KeyCodeAfterEscape(uint32_t code) {
    if (code == static_cast<uint32_t>(KEY_NPAGE)) return Extended(CtrlPgDnScanCode);
    if (code == static_cast<uint32_t>(KEY_PPAGE)) return Extended(CtrlPgUpScanCode);
    if (code == static_cast<uint32_t>(KEY_F(20))) return Extended(AltShiftF8ScanCode);
    if (code < static_cast<uint32_t>(KEY_F(1)) || code > static_cast<uint32_t>(KEY_F(12)))
        return -1;
    return Extended(FunctionKeyScanCode(static_cast<int>(code) - KEY_F0 + 48));
}

// The scan code of a key's final letter in CSI and SS3 sequences (ESC [ A,
// ESC O P): arrows, Home, End, Shift-Tab and F1-F4; -1 for anything else.
int FinalLetterScanCode(char final, int modifier) {
    switch (final) {
    case 'A':
        return 0x48;
    case 'B':
        return 0x50;
    case 'C':
        return 0x4D;
    case 'D':
        return 0x4B;
    case 'H':
        return 0x47;
    case 'F':
        return 0x4F;
    case 'Z':
        return 0x0F;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return ModifiedFunctionKey(final - 'P' + 1, modifier);
    default:
        return -1;
    }
}

// The scan code of ESC [ n ~ (with n;modifier): the VT220 editing keys
// and function keys.
int TildeScanCode(int n, int modifier) {
    switch (n) {
    case 1:
    case 7:
        return 0x47; // Home
    case 2:
        return 0x52; // Ins
    case 3:
        return 0x53; // Del
    case 4:
    case 8:
        return 0x4F; // End
    case 5:
        return modifier == 5 ? CtrlPgUpScanCode : 0x49; // PgUp
    case 6:
        return modifier == 5 ? CtrlPgDnScanCode : 0x51; // PgDn
    default:
        break;
    }
    static constexpr int functionKeys[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int key = 1; key <= 12; ++key) {
        if (functionKeys[key - 1] == n) return ModifiedFunctionKey(key, modifier);
    }
    return -1;
}

// The key of a whole control sequence: parameters such as "1;5", final byte.
int ControlSequenceKeyCode(const char* parameters, int length, char final) {
    int numbers[2] = {0, 1};
    int count = 0;
    for (int i = 0; i < length; ++i) {
        char c = parameters[i];
        if (c >= '0' && c <= '9') {
            if (count == 0) count = 1;
            if (count <= 2 && numbers[count - 1] < 1000) {
                numbers[count - 1] = numbers[count - 1] * 10 + (c - '0');
            }
        } else if (c == ';') {
            if (count == 0) count = 1;
            if (++count <= 2) numbers[count - 1] = 0;
        } else {
            return -1; // private or intermediate bytes: a report, not a key
        }
    }
    int modifier = count >= 2 ? numbers[1] : 1;
    int scan =
        final == '~' ? TildeScanCode(numbers[0], modifier) : FinalLetterScanCode(final, modifier);
    return scan < 0 ? -1 : Extended(scan);
}

} // namespace

int KeyCodeOfInput(uint32_t value, bool isKeyCode) {
    if (isKeyCode) return KeyCodeOfCursesKey(static_cast<int>(value));
    switch (value) {
    case 0x0A:
        return 13; // LF from a terminal that sends it for Enter
    case 0x7F:
        return 8; // DEL from the Backspace key
    default:
        break;
    }
    if (value < 0x80) return static_cast<int>(value);
    bool character = value >= 0xA0 && value <= 0x10FFFF && (value < 0xD800 || value >= 0xE000);
    if (!character) return -1;
    int code = Cp437FromUnicode(value);
    return code < 0 ? OtherCharacterKeyCode : code;
}

namespace {

// The character that an input outside an escape sequence typed: none for
// a key code or a control character (DEL, 7Fh, is the Backspace key).
char32_t TypedCharacter(uint32_t value, bool isKeyCode) {
    if (isKeyCode || value < 0x20 || value == 0x7F) return 0;
    return static_cast<char32_t>(value);
}

} // namespace

void KeyDecoder::BindKeyCode(uint32_t cursesCode, uint16_t keyCode) {
    for (int i = 0; i < BoundCount; ++i) {
        if (Bound[i].CursesCode == cursesCode) {
            Bound[i].KeyCode = keyCode;
            return;
        }
    }
    if (BoundCount < MostBound) Bound[BoundCount++] = {cursesCode, keyCode};
}

DecodedKeys KeyDecoder::FeedGround(uint32_t value, bool isKeyCode) {
    DecodedKeys keys;
    if (!isKeyCode && value == 27) {
        State = AfterEscape;
        return keys;
    }
    if (isKeyCode) {
        for (int i = 0; i < BoundCount; ++i) {
            if (Bound[i].CursesCode == value) {
                keys.Add(Bound[i].KeyCode);
                return keys;
            }
        }
    }
    int code = KeyCodeOfInput(value, isKeyCode);
    if (code >= 0) keys.Add(static_cast<uint16_t>(code), TypedCharacter(value, isKeyCode));
    return keys;
}

DecodedKeys KeyDecoder::Feed(uint32_t value, bool isKeyCode, unsigned sinceLastMs) {
    bool atOnce = sinceLastMs <= EscapeDelayMs;
    switch (State) {
    case AfterEscape:
        return FeedAfterEscape(value, isKeyCode, atOnce);
    case InControlSequence:
        return FeedControlSequence(value, isKeyCode, atOnce);
    case AfterSs3:
        return FeedAfterSs3(value, isKeyCode, atOnce);
    default:
        return FeedGround(value, isKeyCode);
    }
}

DecodedKeys KeyDecoder::FeedAfterEscape(uint32_t value, bool isKeyCode, bool atOnce) {
    State = Ground;
    DecodedKeys keys;
    if (atOnce && !isKeyCode) {
        if (value >= '1' && value <= '9') {
            keys.Add(Extended(0x3B + static_cast<int>(value - '1'))); // F1-F9
            return keys;
        }
        if (value == '0') {
            keys.Add(Extended(0x44)); // F10
            return keys;
        }
        if (value == '[') {
            State = InControlSequence;
            ParameterLength = 0;
            return keys;
        }
        if (value == 'O') {
            State = AfterSs3; // or Alt-O, when nothing follows at once
            return keys;
        }
        if (int scan = LetterScanCode(value); scan >= 0) {
            keys.Add(Extended(scan)); // Alt+letter
            return keys;
        }
    }
    if (atOnce && isKeyCode) {
        if (int code = KeyCodeAfterEscape(value); code >= 0) {
            keys.Add(static_cast<uint16_t>(code));
            return keys;
        }
    }
    // The Esc key, then what followed it on its own.
    keys.Add(27);
    DecodedKeys rest = FeedGround(value, isKeyCode);
    if (rest.Count > 0) keys.Add(rest.Codes[0], rest.Characters[0]);
    return keys;
}

DecodedKeys KeyDecoder::FeedControlSequence(uint32_t value, bool isKeyCode, bool atOnce) {
    State = Ground;
    if (!atOnce || isKeyCode) return FeedGround(value, isKeyCode);
    if (IsParameterByte(value)) {
        if (ParameterLength < static_cast<int>(sizeof Parameters)) {
            Parameters[ParameterLength] = static_cast<char>(value);
        }
        // One past the buffer marks a sequence too long to be a key.
        if (ParameterLength <= static_cast<int>(sizeof Parameters)) ++ParameterLength;
        State = InControlSequence;
        return {};
    }
    DecodedKeys keys;
    if (IsFinalByte(value)) {
        if (ParameterLength <= static_cast<int>(sizeof Parameters)) {
            int code =
                ControlSequenceKeyCode(Parameters, ParameterLength, static_cast<char>(value));
            if (code >= 0) keys.Add(static_cast<uint16_t>(code));
        }
        return keys;
    }
    return FeedGround(value, isKeyCode);
}

DecodedKeys KeyDecoder::FeedAfterSs3(uint32_t value, bool isKeyCode, bool atOnce) {
    State = Ground;
    DecodedKeys keys;
    if (atOnce && !isKeyCode && IsFinalByte(value)) {
        int code = value == 'M' ? 13 : ControlSequenceKeyCode("", 0, static_cast<char>(value));
        if (code >= 0) keys.Add(static_cast<uint16_t>(code));
        return keys;
    }
    keys.Add(Extended(LetterScanCode('O'))); // Alt-O
    DecodedKeys rest = FeedGround(value, isKeyCode);
    if (rest.Count > 0) keys.Add(rest.Codes[0], rest.Characters[0]);
    return keys;
}

DecodedKeys KeyDecoder::TimedOut() {
    DecodedKeys keys;
    if (State == AfterEscape) keys.Add(27);
    if (State == AfterSs3) keys.Add(Extended(LetterScanCode('O'))); // Alt-O
    State = Ground;
    return keys;
}

DecodedKeys KeyDecoder::FeedMouse(uint32_t buttonState) {
    DecodedKeys keys;
    if (State == AfterEscape) keys.Add(27);
    if (State == AfterSs3) keys.Add(Extended(LetterScanCode('O'))); // Alt-O
    State = Ground;
    if ((buttonState & CursesKey::WheelUpPressed) != 0) {
        keys.Add(Extended(WheelUpScanCode));
    } else if ((buttonState & CursesKey::WheelDownPressed) != 0) {
        keys.Add(Extended(WheelDownScanCode));
    }
    return keys;
}
