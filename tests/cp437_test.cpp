// Code page 437 and Unicode, both ways.
#include <gtest/gtest.h>

#include "platform/pc/cp437.h"

namespace {

// Checks the mapping between code page 437 and Unicode in both directions. A byte leads to its
// glyph and the glyph back to its byte, with -1 for a character the page lacks. Names in UTF-8 go
// the same way, but there a question mark takes the place of -1.
TEST(Cp437, ControlCodesShowAsTheirGlyphs) {
    EXPECT_EQ(UnicodeFromCp437(0x01), U'☺');
    EXPECT_EQ(UnicodeFromCp437(0x03), U'♥');
    EXPECT_EQ(UnicodeFromCp437(0x0A), U'◙');
    EXPECT_EQ(UnicodeFromCp437(0x1B), U'←');
    EXPECT_EQ(UnicodeFromCp437(0x1F), U'▼');
    EXPECT_EQ(UnicodeFromCp437(0x7F), U'⌂');
    for (int code = 0; code < 256; ++code) {
        char32_t c = UnicodeFromCp437(static_cast<unsigned char>(code));
        EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "raw control for " << code;
    }
}

TEST(Cp437, UpperHalfIsTheIbmSet) {
    EXPECT_EQ(UnicodeFromCp437(0x80), U'Ç');
    EXPECT_EQ(UnicodeFromCp437(0xB3), U'│');
    EXPECT_EQ(UnicodeFromCp437(0xC9), U'╔');
    EXPECT_EQ(UnicodeFromCp437(0xDB), U'█');
    EXPECT_EQ(UnicodeFromCp437(0xE1), U'ß');
    EXPECT_EQ(UnicodeFromCp437(0xF9), U'∙'); // the small dot
    EXPECT_EQ(UnicodeFromCp437(0xFA), U'·'); // the middle dot
    EXPECT_EQ(UnicodeFromCp437(0xFE), U'■');
    EXPECT_EQ(UnicodeFromCp437(0xFF), U'\u00A0');
    EXPECT_EQ(UnicodeFromCp437(0x00), U' ');
    EXPECT_EQ(UnicodeFromCp437('A'), U'A');
}

TEST(Cp437, EveryByteComesBackFromItsGlyph) {
    // Starts at 1: byte 0 shows as a space, and a space goes back to 20h, not to 0.
    for (int code = 1; code < 256; ++code) {
        EXPECT_EQ(Cp437FromUnicode(UnicodeFromCp437(static_cast<unsigned char>(code))), code);
    }
    // More than the page's own glyphs are accepted: beta shares E1h with the sharp s, and a raw
    // control character keeps its code.
    EXPECT_EQ(Cp437FromUnicode(U'β'), 0xE1);
    EXPECT_EQ(Cp437FromUnicode(U'\u0003'), 0x03);
    EXPECT_EQ(Cp437FromUnicode(U'€'), -1);
    EXPECT_EQ(Cp437FromUnicode(U'\u00A9'), -1); // the copyright sign
}

TEST(Cp437, Utf8NamesBecomeCp437WithQuestionMarks) {
    EXPECT_EQ(Cp437FromUtf8("report.txt"), "report.txt");
    EXPECT_EQ(Cp437FromUtf8("M\xC3\xBCller"), "M\x81ller"); // ü
    EXPECT_EQ(Cp437FromUtf8("\xE2\x82\xAC"
                            "5"),
              "?5");                                     // €
    EXPECT_EQ(Cp437FromUtf8("\xF0\x9F\x98\x80!"), "?!"); // an emoji
    EXPECT_EQ(Cp437FromUtf8("a\xFF"
                            "b"),
              "a?b");                                                 // not UTF-8
    // Bytes that are not valid UTF-8 give one question mark each, so the overlong pair gives two
    // and the surrogate three; a valid character outside the page gives one for all its bytes.
    EXPECT_EQ(Cp437FromUtf8("\xC3"), "?");                            // cut off
    EXPECT_EQ(Cp437FromUtf8("\xC0\xAF"), "??");                       // overlong
    EXPECT_EQ(Cp437FromUtf8("\xED\xA0\x80"), "???");                  // a surrogate
    EXPECT_EQ(Cp437FromUtf8("\xE2\x95\x94\xE2\x95\x90"), "\xC9\xCD"); // ╔═
}

} // namespace
