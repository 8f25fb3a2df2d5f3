// Turns what a terminal sends, as ncurses delivers it (characters, and key
// codes for the keys it recognises), into the program's key codes: a
// character's CP437 code, or 256 + the PC scan code for an extended key.
//
// Esc needs the time between inputs: Esc followed at once by a letter is an
// Alt key, by a digit a function key (Alt+digit on many terminals, whose F1
// and F10 the emulator takes), by a function key that key with Alt (F8 is
// Alt-F8, Shift-F8 Alt-Shift-F8: what terminals send whose Alt puts Esc
// before the key), by PgDn or PgUp Ctrl-PgDn or Ctrl-PgUp (for terminals
// that send no Ctrl-PgDn), while Esc alone is the Esc key. The decoder
// is a small state machine fed one input at a time with the time since the
// previous one, or told that the Esc delay has passed with nothing more, so
// that tests can feed inputs and timeouts without a terminal.
#pragma once

#include <cstdint>

// The ncurses key codes the decoder knows (the KEY_ values of curses.h,
// which key_decoder.cpp checks against that header).
namespace CursesKey {
inline constexpr int Break = 0401, Down = 0402, Up = 0403, Left = 0404, Right = 0405;
inline constexpr int Home = 0406, Backspace = 0407, F0 = 0410;
inline constexpr int Delete = 0512, Insert = 0513, NextPage = 0522, PreviousPage = 0523;
inline constexpr int Enter = 0527, KeypadA1 = 0534, KeypadA3 = 0535, KeypadB2 = 0536;
inline constexpr int KeypadC1 = 0537, KeypadC3 = 0540, BackTab = 0541, End = 0550;
inline constexpr int Find = 0552, Select = 0601, Suspend = 0627, Resize = 0632;
inline constexpr int Mouse = 0631;
constexpr int F(int n) {
    return F0 + n;
}
// The button states of an ncurses mouse event that are wheel steps
// (BUTTON4_PRESSED up, BUTTON5_PRESSED down).
inline constexpr uint32_t WheelUpPressed = 002u << 15;
inline constexpr uint32_t WheelDownPressed = 002u << 20;
} // namespace CursesKey

// The keys one input gave: none, one, or two (a waiting Esc and what the
// input gave itself), each with the Unicode character it typed (0 for none).
struct DecodedKeys {
    int Count = 0;
    uint16_t Codes[2] = {};
    char32_t Characters[2] = {};
    void Add(uint16_t code, char32_t character = 0) {
        Codes[Count] = code;
        Characters[Count++] = character;
    }
};

// The key code of a typed character that code page 437 lacks (the firmware
// word of OtherCharacterScanCode): it reaches the program as a key that no
// command takes, and its character comes beside it.
inline constexpr uint16_t OtherCharacterKeyCode = 256 + 0xFF;

class KeyDecoder {
  public:
    // Esc and what follows it count as one key when the second arrives
    // within this time (ncurses' Esc delay is set to the same).
    static constexpr unsigned EscapeDelayMs = 25;

    // One input: a character (a Unicode code point) or, when isKeyCode, an
    // ncurses key code; sinceLastMs is the time since the previous input.
    DecodedKeys Feed(uint32_t value, bool isKeyCode, unsigned sinceLastMs);
    // The Esc delay has passed without another input.
    DecodedKeys TimedOut();
    // A mouse event (ncurses' KEY_MOUSE) with its button state: a wheel
    // step up or down is a key of its own; any other event gives none. An
    // Esc that waited is the Esc key, before it.
    DecodedKeys FeedMouse(uint32_t buttonState);
    // An Esc (or an escape sequence) waits for what follows it.
    bool Pending() const { return State != Ground; }
    // A key code that ncurses gives for a key of the terminal's description
    // beyond its own KEY_ values (xterm's Ctrl-PgDn, kNXT5, comes as a code
    // that ncurses picks at start): it gives keyCode.
    void BindKeyCode(uint32_t cursesCode, uint16_t keyCode);

  private:
    struct BoundKey {
        uint32_t CursesCode;
        uint16_t KeyCode;
    };
    static constexpr int MostBound = 4;
    BoundKey Bound[MostBound] = {};
    int BoundCount = 0;
    // ncurses hands on, one character at a time, the escape sequences that
    // the terminal description lacks (a terminal that is not what TERM
    // says: Home as ESC [ 1 ~ under TERM=xterm). The common ones are still
    // keys, the rest are dropped whole instead of becoming stray keys.
    enum { Ground, AfterEscape, InControlSequence, AfterSs3 } State = Ground;
    char Parameters[16] = {};
    int ParameterLength = 0;
    DecodedKeys FeedGround(uint32_t value, bool isKeyCode);
    DecodedKeys FeedAfterEscape(uint32_t value, bool isKeyCode, bool atOnce);
    DecodedKeys FeedControlSequence(uint32_t value, bool isKeyCode, bool atOnce);
    DecodedKeys FeedAfterSs3(uint32_t value, bool isKeyCode, bool atOnce);
};

// The program's key code for an input outside an escape sequence: a
// character's CP437 code, OtherCharacterKeyCode for a character CP437
// lacks, -1 when it gives no key (a C1 control or no character at all, a
// key code it does not know). Esc (27) is given as 27.
int KeyCodeOfInput(uint32_t value, bool isKeyCode);
