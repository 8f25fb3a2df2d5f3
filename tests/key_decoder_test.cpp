// The key decoder fed as ncurses would feed it: characters, key codes, the
// time between them and the end of the Esc delay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

// Plays lists of inputs into a KeyDecoder and compares the 16-bit key codes that come out. Codes
// below 256 are CP437 characters or control codes, and 256 plus a PC scan code stands for an
// extended key such as F1. Tables of Case go through Check, which has Decode run each one on a
// decoder of its own and end it with TimedOut, so that an Esc still held back is counted too. What
// such a table cannot show, such as bound key codes, Pending or the characters carried, is tested
// on a decoder directly.
struct Input {
    uint32_t Value;
    // Tells a key code from a character with the same number: 01017 octal is 527, which is also
    // the character U+020F.
    bool IsKeyCode;
    unsigned SinceMs; // time since the previous input
};

// A gap of 0 ms means that the input came in one burst with the one before it, which is what lets
// an Esc join the next input into one key.
Input Char(uint32_t c, unsigned sinceMs = 0) {
    return Input{c, false, sinceMs};
}
// The gap is fixed at 0 ms; a case that needs a key code pressed later builds its Input by hand.
Input Key(int code) {
    return Input{static_cast<uint32_t>(code), true, 0};
}
// The same character arriving long after the one before it (typed by hand).
Input Late(uint32_t c) {
    // 1000 ms lies beyond KeyDecoder::EscapeDelayMs, so an Esc before this character is a key of
    // its own.
    return Char(c, 1000);
}

// Feeds the inputs, then lets the Esc delay pass.
std::vector<uint16_t> Decode(const std::vector<Input>& inputs) {
    // A new decoder for each list, so that an Esc or half a sequence left by one case cannot
    // change the next.
    KeyDecoder decoder;
    std::vector<uint16_t> codes;
    // One call may give no key at all, as Esc does while it waits, so Count says how much of Codes
    // to read.
    auto take = [&](const DecodedKeys& keys) {
        for (int i = 0; i < keys.Count; ++i)
            codes.push_back(keys.Codes[i]);
    };
    for (const Input& input : inputs)
        take(decoder.Feed(input.Value, input.IsKeyCode, input.SinceMs));
    // Without this call a list that ends in Esc, or in Esc and O, would lose its last key: the
    // decoder holds it back in case a sequence follows.
    take(decoder.TimedOut());
    EXPECT_FALSE(decoder.Pending());
    return codes;
}

// Each byte becomes one input, so this suits ASCII and control codes; a character beyond ASCII is
// given with Char instead. The loop takes unsigned char so that a byte above 7Fh is not
// sign-extended into a huge value.
std::vector<Input> Text(const std::string& bytes) {
    std::vector<Input> inputs;
    for (unsigned char c : bytes)
        inputs.push_back(Char(c));
    return inputs;
}

// Esc and what follows it, all at once.
std::vector<Input> Escaped(const std::string& rest) {
    // The literal ends right after 1b because a hex escape takes in every hex digit that follows
    // it.
    return Text("\x1b" + rest);
}

struct Case {
    const char* Name;
    std::vector<Input> Inputs;
    std::vector<uint16_t> Codes;
};

// Cases built in a loop share one name, so the codes printed on a failure tell which of them it
// was.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.Inputs), c.Codes) << c.Name;
}

TEST(KeyDecoder, FunctionKeysAreExtendedCodes) {
    std::vector<Case> cases;
    // F1 is 315 (256 + 3Bh) and F10 is 324; with Shift they run from 340 to 349.
    for (int n = 1; n <= 10; ++n) {
        cases.push_back({"F1-F10", {Key(CursesKey::F(n))}, {static_cast<uint16_t>(314 + n)}});
        // xterm-like terminals number Shift-F1-F10 as F13-F22.
        cases.push_back(
            {"Shift-F1-F10", {Key(CursesKey::F(12 + n))}, {static_cast<uint16_t>(339 + n)}});
    }
    // F11 and F12 do not go on from F10's 324: their codes are 389 and 390.
    cases.push_back({"F11", {Key(CursesKey::F(11))}, {256 + 0x85}});
    cases.push_back({"F12", {Key(CursesKey::F(12))}, {256 + 0x86}});
    cases.push_back({"Shift-F11", {Key(CursesKey::F(23))}, {256 + 0x87}});
    // ncurses numbers modified function keys in blocks of twelve, so F1 is 25 with Ctrl, 37 with
    // Ctrl-Shift and 49 with Alt.
    cases.push_back({"Ctrl-F1", {Key(CursesKey::F(25))}, {256 + 0x5E}});
    cases.push_back({"Alt-F1", {Key(CursesKey::F(49))}, {256 + 0x68}});
    // An empty list of codes means that the key is swallowed, not that it gives code 0.
    cases.push_back({"Ctrl-Shift-F1 (no PC key)", {Key(CursesKey::F(37))}, {}});
    Check(cases);
}

// The search keys beyond the PC's F8 and Shift-F8: Alt-F8 (any case),
// Ctrl-F8 and Alt-Shift-F8 (backwards), as ncurses gives them from its
// terminal description, as the sequences it passes on when the description
// lacks them, and after an Esc that Alt puts before a key.
TEST(KeyDecoder, TheSearchKeysOfF8) {
    // The first two follow from F1's codes, seven keys on: Alt 68h + 7 = 6Fh and Ctrl 5Eh + 7 =
    // 65h.
    const uint16_t altF8 = 256 + 0x6F, ctrlF8 = 256 + 0x65, altShiftF8 = 256 + 0xA7;
    // The number after the semicolon is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, so 3 is Alt,
    // 4 Alt-Shift and 5 Ctrl. Esc joins a key code at once after it just where an Alt key is
    // expected. Shift-F7 has none here, so Esc and 346 come out as two keys.
    Check({
        {"Ctrl-F8 as KEY_F(32)", {Key(CursesKey::F(32))}, {ctrlF8}},
        {"Alt-F8 as KEY_F(56)", {Key(CursesKey::F(56))}, {altF8}},
        {"Ctrl-F8 as ESC [ 1 9 ; 5 ~", Escaped("[19;5~"), {ctrlF8}},
        {"Alt-F8 as ESC [ 1 9 ; 3 ~", Escaped("[19;3~"), {altF8}},
        {"Alt-Shift-F8 as ESC [ 1 9 ; 4 ~", Escaped("[19;4~"), {altShiftF8}},
        {"Alt-Shift-F7 stays F7", Escaped("[18;4~"), {321}},
        {"Esc F8 at once", {Char(27), Key(CursesKey::F(8))}, {altF8}},
        {"Esc Shift-F8 at once", {Char(27), Key(CursesKey::F(20))}, {altShiftF8}},
        {"Esc F1 at once", {Char(27), Key(CursesKey::F(1))}, {256 + 0x68}},
        {"Esc, then F8 typed later", {Char(27), Input{CursesKey::F(8), true, 1000}}, {27, 322}},
        {"Esc Shift-F7 at once", {Char(27), Key(CursesKey::F(19))}, {27, 346}},
    });
}

// Ctrl-PgDn and Ctrl-PgUp, the PC's 256 + 76h and 256 + 84h: as xterm
// sends them, as a code that ncurses chose for the terminal's kNXT5, and
// as Esc followed at once by PgDn or PgUp.
TEST(KeyDecoder, CtrlPgDnAndCtrlPgUp) {
    const uint16_t ctrlPgDn = 256 + 0x76, ctrlPgUp = 256 + 0x84;
    // Modifiers other than Ctrl fall back to the plain key. The two routes differ for Alt: the
    // sequence with modifier 3 stays PgUp, while an Esc followed at once by the PgUp key code
    // counts as Ctrl-PgUp.
    Check({
        {"ESC [ 6 ; 5 ~", Escaped("[6;5~"), {ctrlPgDn}},
        {"ESC [ 5 ; 5 ~", Escaped("[5;5~"), {ctrlPgUp}},
        {"Shift-PgDn stays PgDn", Escaped("[6;2~"), {337}},
        {"Alt-PgUp stays PgUp", Escaped("[5;3~"), {329}},
        {"Esc PgDn at once", {Char(27), Key(CursesKey::NextPage)}, {ctrlPgDn}},
        {"Esc PgUp at once", {Char(27), Key(CursesKey::PreviousPage)}, {ctrlPgUp}},
        {"Esc, then PgDn pressed later",
         {Char(27), Input{CursesKey::NextPage, true, 1000}},
         {27, 337}},
    });
    KeyDecoder decoder;
    // These numbers are octal, 527 and 528, just above the range of ncurses's own key codes, which
    // ends at 0777. They mean nothing to the decoder until they are bound, as 01021 shows below.
    decoder.BindKeyCode(01017, ctrlPgDn);
    decoder.BindKeyCode(01020, ctrlPgUp);
    // The first pair names its type because the bare braces of the second give nothing to deduce
    // it from.
    for (auto [code, key] : {std::pair<uint32_t, uint16_t>{01017, ctrlPgDn}, {01020, ctrlPgUp}}) {
        DecodedKeys keys = decoder.Feed(code, true, 1000);
        ASSERT_EQ(keys.Count, 1);
        EXPECT_EQ(keys.Codes[0], key);
    }
    EXPECT_EQ(decoder.Feed(01021, true, 1000).Count, 0); // a code not bound
}

TEST(KeyDecoder, EditingAndCursorKeysAreExtendedCodes) {
    // Several ncurses names lead to one PC key. The codes are 256 plus the scan code, from Home at
    // 47h (327) to Del at 53h (339), with gaps at 330, 332 and 334 for the keypad's minus, 5 and
    // plus.
    Check({
        {"Home", {Key(CursesKey::Home)}, {327}},
        {"Home as Find", {Key(CursesKey::Find)}, {327}},
        {"Home on the keypad", {Key(CursesKey::KeypadA1)}, {327}},
        {"Up", {Key(CursesKey::Up)}, {328}},
        {"PgUp", {Key(CursesKey::PreviousPage)}, {329}},
        {"PgUp on the keypad", {Key(CursesKey::KeypadA3)}, {329}},
        {"Left", {Key(CursesKey::Left)}, {331}},
        {"Right", {Key(CursesKey::Right)}, {333}},
        {"End", {Key(CursesKey::End)}, {335}},
        {"End as Select", {Key(CursesKey::Select)}, {335}},
        {"End on the keypad", {Key(CursesKey::KeypadC1)}, {335}},
        {"Down", {Key(CursesKey::Down)}, {336}},
        {"PgDn", {Key(CursesKey::NextPage)}, {337}},
        {"PgDn on the keypad", {Key(CursesKey::KeypadC3)}, {337}},
        {"Ins", {Key(CursesKey::Insert)}, {338}},
        {"Del", {Key(CursesKey::Delete)}, {339}},
        {"Shift-Tab", {Key(CursesKey::BackTab)}, {271}},
        {"keypad 5 (no key)", {Key(CursesKey::KeypadB2)}, {}},
        {"a key code ncurses made up", {Key(01000)}, {}},
    });
}

TEST(KeyDecoder, EnterBackspaceAndControlKeys) {
    // Terminals differ in what Enter and Backspace send, so the variants end in one code; Ctrl-J
    // thus cannot be told from Enter, nor Ctrl-H from Backspace. Code 0 is a real key here, unlike
    // an empty list.
    Check({
        {"Enter as CR", {Char(0x0D)}, {13}},
        {"Enter as LF", {Char(0x0A)}, {13}},
        {"Enter as KEY_ENTER", {Key(CursesKey::Enter)}, {13}},
        {"Backspace as 08h", {Char(0x08)}, {8}},
        {"Backspace as 7Fh", {Char(0x7F)}, {8}},
        {"Backspace as KEY_BACKSPACE", {Key(CursesKey::Backspace)}, {8}},
        {"Ctrl-Space and Ctrl-@ send NUL", {Char(0x00)}, {0}},
        {"Break", {Key(CursesKey::Break)}, {0}},
        {"Ctrl-C", {Char(0x03)}, {3}},
        {"Ctrl-Z", {Char(0x1A)}, {26}},
        {"Ctrl-S", {Char(0x13)}, {19}},
        {"Ctrl-Q", {Char(0x11)}, {17}},
        {"Ctrl-E, Ctrl-P, Ctrl-R", Text("\x05\x10\x12"), {5, 16, 18}},
        {"Tab", {Char(0x09)}, {9}},
    });
}

TEST(KeyDecoder, CharactersAreTheirCp437Codes) {
    // The input decides what is a control key, not the CP437 code it turns into: character 7Fh is
    // Backspace (8), while the house glyph maps to 7Fh and stays 7Fh. The x after the euro sign
    // and after the C1 control shows that the decoder goes on normally.
    Check({
        {"printable ASCII", Text(" Az~"), {32, 65, 122, 126}},
        {"e acute", {Char(U'é')}, {0x82}},
        {"box drawing", {Char(U'╔')}, {0xC9}},
        {"a glyph of a control code", {Char(U'☺')}, {0x01}},
        {"the house glyph of 7Fh is no Backspace", {Char(U'⌂')}, {0x7F}},
        {"a character CP437 lacks", {Char(U'€'), Char('x')}, {OtherCharacterKeyCode, 'x'}},
        {"a C1 control gives no key", {Char(0x85), Char('x')}, {'x'}},
    });
}

// Each key carries the character typed, which tells apart what one CP437
// code stands for and keeps what CP437 lacks; control keys type none.
TEST(KeyDecoder, KeysCarryTheCharacterTyped) {
    struct CharacterCase {
        const char* Name;
        std::vector<Input> Inputs;
        std::vector<char32_t> Characters;
    };
    // A key that types nothing still has its entry, 0, so Characters keeps step with Codes: Esc
    // and then é give two entries. Beta and sharp s would be the same key by code alone.
    const CharacterCase cases[] = {
        {"ASCII and e acute", {Char('a'), Char(U'é')}, {U'a', U'é'}},
        {"beta and sharp s, both E1h", {Char(U'β'), Char(U'ß')}, {U'β', U'ß'}},
        {"a character CP437 lacks", {Char(U'€')}, {U'€'}},
        {"Enter, Backspace (DEL), Ctrl-E", {Char(13), Char(0x7F), Char(5)}, {0, 0, 0}},
        {"a key code", {Key(CursesKey::Home)}, {0}},
        {"Esc, then a character on its own", {Char(27), Late(U'é')}, {0, U'é'}},
    };
    for (const CharacterCase& c : cases) {
        KeyDecoder decoder;
        std::vector<char32_t> characters;
        auto take = [&](const DecodedKeys& keys) {
            for (int i = 0; i < keys.Count; ++i)
                characters.push_back(keys.Characters[i]);
        };
        for (const Input& input : c.Inputs)
            take(decoder.Feed(input.Value, input.IsKeyCode, input.SinceMs));
        take(decoder.TimedOut());
        EXPECT_EQ(characters, c.Characters) << c.Name;
    }
}

TEST(KeyDecoder, EscapeAloneStaysEscape) {
    // Being at once is not enough to join: Enter, the Up key code and the full stop have no
    // meaning after Esc, so both keys come out in order. A second Esc does not swallow the first
    // either.
    Check({
        {"Esc, then the delay passes", {Char(27)}, {27}},
        {"Esc, then a letter typed later", {Char(27), Late('x')}, {27, 'x'}},
        {"Esc, then a digit typed later", {Char(27), Late('1')}, {27, '1'}},
        {"Esc twice at once", {Char(27), Char(27)}, {27, 27}},
        {"Esc, then Enter at once", {Char(27), Char(13)}, {27, 13}},
        {"Esc, then a key code at once", {Char(27), Key(CursesKey::Up)}, {27, 328}},
        {"Esc, then punctuation at once", {Char(27), Char('.')}, {27, '.'}},
    });
    KeyDecoder decoder;
    // The first Esc gives no key yet, and Pending tells the caller that it has to wait. The gap of
    // 1000 ms before it does not matter, since no Esc was held at that time.
    EXPECT_EQ(decoder.Feed(27, false, 1000).Count, 0);
    EXPECT_TRUE(decoder.Pending());
    DecodedKeys keys = decoder.TimedOut();
    ASSERT_EQ(keys.Count, 1);
    EXPECT_EQ(keys.Codes[0], 27);
}

TEST(KeyDecoder, EscapeThenDigitAtOnceIsAFunctionKey) {
    std::vector<Case> cases;
    // The digit picks the function key: '5' gives 315 + 4 = 319, which is F5. '0' stands after '9'
    // on the keyboard and so is F10, added below.
    for (char digit = '1'; digit <= '9'; ++digit) {
        cases.push_back(
            {"Esc 1-9", {Char(27), Char(digit)}, {static_cast<uint16_t>(315 + digit - '1')}});
    }
    cases.push_back({"Esc 0 is F10", {Char(27), Char('0')}, {324}});
    // The limit itself still counts as at once; one millisecond more splits the pair into Esc and
    // the digit.
    cases.push_back(
        {"within the Esc delay", {Char(27), Char('5', KeyDecoder::EscapeDelayMs)}, {319}});
    cases.push_back({"just after the Esc delay",
                     {Char(27), Char('5', KeyDecoder::EscapeDelayMs + 1)},
                     {27, '5'}});
    Check(cases);
}

TEST(KeyDecoder, EscapeThenLetterAtOnceIsAltLetter) {
    // Alt codes follow the keyboard rows, not the alphabet: Q is 10h, A 1Eh, Z 2Ch and X 2Dh
    // (301). O is special, since ESC O also begins sequences such as ESC O P, so Alt-O is settled
    // by the delay or by a late key. One Esc serves one letter: the second x is plain.
    Check({
        {"Alt-X", {Char(27), Char('x')}, {301}},
        {"Alt-X with Shift", {Char(27), Char('X')}, {301}},
        {"Alt-A", {Char(27), Char('a')}, {256 + 0x1E}},
        {"Alt-Z", {Char(27), Char('z')}, {256 + 0x2C}},
        {"Alt-Q", {Char(27), Char('q')}, {256 + 0x10}},
        {"Alt-M", {Char(27), Char('m')}, {256 + 0x32}},
        {"Alt-O, nothing after it", {Char(27), Char('O')}, {256 + 0x18}},
        {"Alt-O, then a key typed later", {Char(27), Char('O'), Late('x')}, {256 + 0x18, 'x'}},
        {"Alt-X, then x", {Char(27), Char('x'), Char('x')}, {301, 'x'}},
    });
}

// Sequences that the terminal description lacks reach the decoder a
// character at a time (a terminal that is not quite what TERM names).
TEST(KeyDecoder, SequencesNcursesDidNotKnowStillGiveTheirKeys) {
    // A sequence is swallowed up to its final byte even if it means nothing or has too many
    // parameters, so that its digits do not show up as typed keys. One cut off by a late key is
    // dropped without an Esc, and the late key counts. The F-key numbers have gaps: F5 is 15 but
    // F10 is 21.
    Check({
        {"Home as ESC [ 1 ~", Escaped("[1~"), {327}},
        {"Home as ESC [ 7 ~", Escaped("[7~"), {327}},
        {"End as ESC [ 4 ~", Escaped("[4~"), {335}},
        {"End as ESC [ 8 ~", Escaped("[8~"), {335}},
        {"Ins, Del, PgUp, PgDn", Escaped("[2~\x1b[3~\x1b[5~\x1b[6~"), {338, 339, 329, 337}},
        {"arrows", Escaped("[A\x1b[B\x1b[C\x1b[D"), {328, 336, 333, 331}},
        {"Home and End as ESC [ H, ESC [ F", Escaped("[H\x1b[F"), {327, 335}},
        {"Ctrl-Up is Up", Escaped("[1;5A"), {328}},
        {"Shift-Tab", Escaped("[Z"), {271}},
        {"F1 as ESC O P", Escaped("OP"), {315}},
        {"Home as ESC O H", Escaped("OH"), {327}},
        {"keypad Enter as ESC O M", Escaped("OM"), {13}},
        {"F5 as ESC [ 1 5 ~", Escaped("[15~"), {319}},
        {"F10 as ESC [ 2 1 ~", Escaped("[21~"), {324}},
        {"F12 as ESC [ 2 4 ~", Escaped("[24~"), {256 + 0x86}},
        {"Shift-F1 as ESC [ 1 ; 2 P", Escaped("[1;2P"), {340}},
        {"Shift-F5 as ESC [ 1 5 ; 2 ~", Escaped("[15;2~"), {344}},
        {"a report is dropped whole", Escaped("[?1;2c"), {}},
        {"an unknown final byte is dropped", Escaped("[5x"), {}},
        {"then the next key comes through", Escaped("[99~q"), {'q'}},
        {"a cut-off sequence", {Char(27), Char('['), Char('1'), Late('q')}, {'q'}},
        {"a very long parameter list", Escaped("[1;2;3;4;5;6;7;8;9;10;11;12;13~x"), {'x'}},
    });
}

TEST(KeyDecoder, KeyCodeOfInputMapsOneInput) {
    // This function holds no state: Esc is 27 at once, with no waiting for what follows.
    EXPECT_EQ(KeyCodeOfInput('a', false), 'a');
    EXPECT_EQ(KeyCodeOfInput(0x7F, false), 8);
    EXPECT_EQ(KeyCodeOfInput(27, false), 27);
    EXPECT_EQ(KeyCodeOfInput(U'ü', false), 0x81);
    EXPECT_EQ(KeyCodeOfInput(U'€', false), OtherCharacterKeyCode);
    EXPECT_EQ(KeyCodeOfInput(CursesKey::F(1), true), 315);
    // -1 means no key, which 0 could not say, since 0 is the code of Break.
    EXPECT_EQ(KeyCodeOfInput(CursesKey::Resize, true), -1);
    EXPECT_EQ(KeyCodeOfInput(CursesKey::Suspend, true), 26); // the linux console's Ctrl-Z
}

} // namespace
