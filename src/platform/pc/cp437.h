// Code page 437, the PC's character set, and Unicode: what each byte looks
// like on a terminal, and which byte stands for a Unicode character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The Unicode character that shows a CP437 byte. Codes 00h-1Fh and 7Fh are
// their graphic glyphs (01h is U+263A, 7Fh is U+2302), never control
// characters; 00h shows as a space and FFh as a no-break space.
char32_t UnicodeFromCp437(unsigned char code);

// The CP437 byte for a Unicode character, or -1 when CP437 has none.
// U+0000-U+007F are themselves; the glyphs of 01h-1Fh and 7Fh give those
// codes; a few look-alikes give the byte that shows them (U+03B2 beta gives
// E1h, as the German sharp s U+00DF does).
int Cp437FromUnicode(char32_t c);

// A UTF-8 text (a file name) as CP437 bytes: a character that CP437 has is
// that byte, any other character and every byte of a malformed sequence
// is "?".
std::string Cp437FromUtf8(std::string_view text);

// A UTF-8 text cut into its characters, each as its own bytes; a byte of a
// malformed sequence is a character of its own, kept as it is, so that
// joining the pieces gives back the very same bytes.
std::vector<std::string> Utf8Characters(std::string_view text);

// The UTF-8 bytes of a Unicode character.
std::string Utf8FromUnicode(char32_t c);
// The ASCII character most like a CP437 glyph, for a terminal whose
// character set has nothing better: letters without their accents, the
// Greek letters by their Latin look-alikes, the box drawing characters as
// "+", "-" and "|". ASCII itself (20h-7Eh) is itself.
char AsciiLookAlike(unsigned char code);

// Decodes the UTF-8 character at text[i] and steps past it; -1 (one byte
// taken) for a malformed, overlong or surrogate sequence.
int32_t NextUtf8Character(std::string_view text, size_t& i);
