/*
 * Pins the exact text that the number functions write for given integers, and the integers that
 * they read back from text, in decimal and hexadecimal. Most tests walk a table of values chosen
 * at the edges: zero, the last value that fits a width and the first that does not, and the ends
 * of the 64-bit range. The base is an argument of the calls that need one, so the tests share no
 * state and can run in any order. Reading is checked in two forms: ParseNumber gives 0 for text it
 * cannot read, while ParseFieldNumber reports success separately from the value.
 */
#include <gtest/gtest.h>

#include "display/number_forms.h"

namespace {

// One value with its expected text in both bases, so that a single table row checks both calls.
struct FormCase {
    int64_t value;
    const char* decimal;
    const char* hex;
};

// The base is given to each call: false decimal, true hexadecimal.
class NumberForms : public ::testing::Test {};

TEST_F(NumberForms, HexTextGivesTwoDigitsPerByteHighFirst) {
    EXPECT_EQ(HexText(10, 1), "0A");
    EXPECT_EQ(HexText(0, 1), "00");
    EXPECT_EQ(HexText(255, 1), "FF");
    // 505 is 1 * 256 + 249, so the high byte 01 comes before F9.
    EXPECT_EQ(HexText(505, 2), "01F9");
    EXPECT_EQ(HexText(33554431, 4), "01FFFFFF");
    EXPECT_EQ(HexText(0x1234, 1), "34"); // only the low bytes
}

// Decimal is padded on the left to five characters. Hexadecimal is a blank and then whole bytes,
// at least two: 65536 needs a third byte and gives 010000, not 10000.
TEST_F(NumberForms, WordTextKeepsFiveCharactersUpTo65535AndGrowsBeyond) {
    const FormCase cases[] = {
        {0, "    0", " 0000"},       {505, "  505", " 01F9"},
        {65535, "65535", " FFFF"},   {65536, "65536", " 010000"},
        {81919, "81919", " 013FFF"}, {4294967296, "4294967296", " 0100000000"},
    };
    for (const FormCase& c : cases) {
        EXPECT_EQ(WordText(c.value, false), c.decimal) << c.value;
        EXPECT_EQ(WordText(c.value, true), c.hex) << c.value;
    }
}

// Hexadecimal has at least four bytes here and no leading blank. 123456789012 exceeds 32 bits, so
// it takes five bytes, which is ten digits.
TEST_F(NumberForms, LongTextKeepsEightCharactersWhileTheValueFits) {
    const FormCase cases[] = {
        {0, "       0", "00000000"},
        {1047040, " 1047040", "000FFA00"},
        {33554431, "33554431", "01FFFFFF"},
        {41943039, "41943039", "027FFFFF"},
        {123456789012, "123456789012", "1CBE991A14"},
    };
    for (const FormCase& c : cases) {
        EXPECT_EQ(LongText(c.value, false), c.decimal) << c.value;
        EXPECT_EQ(LongText(c.value, true), c.hex) << c.value;
    }
}

// The values are multiples of 24: 504 is 21 * 24, or 1F8h.
TEST_F(NumberForms, OffsetLabelIsThreeCharacters) {
    const FormCase cases[] = {{0, "  0", "000"}, {24, " 24", "018"}, {504, "504", "1F8"}};
    for (const FormCase& c : cases) {
        EXPECT_EQ(OffsetLabel(static_cast<int>(c.value), false), c.decimal);
        EXPECT_EQ(OffsetLabel(static_cast<int>(c.value), true), c.hex);
    }
}

TEST_F(NumberForms, PlainDecimalIsTheShortestForm) {
    EXPECT_EQ(PlainDecimal(7), "7");
    EXPECT_EQ(PlainDecimal(-42), "-42");
    EXPECT_EQ(PlainDecimal(12345678901), "12345678901");
}

TEST_F(NumberForms, GroupedDecimalSetsThousandsApart) {
    // The values are unsigned here because UINT64_MAX does not fit the signed field of FormCase.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},          {999, "999"},           {1000, "1,000"},
        {40000, "40,000"}, {1234567, "1,234,567"}, {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(GroupedDecimal(value), text) << value;
}

// Sixteen F digits set all 64 bits, which read as a signed number is -1.
TEST_F(NumberForms, HexadecimalReadingWrapsAt64Bits) {
    const std::pair<const char*, int64_t> cases[] = {
        {"1f", 31},
        {"1F", 31},
        {"", 0},
        {"7FFFFFFF", 2147483647},
        {"FFFFFFFF", 4294967295},
        {"123456789", 4886718345},
        {"80000000", 2147483648},
        {"FFFFFFFFFFFFFFFF", -1},
        {"10000000000000000", 0}, // the seventeenth digit weighs 16^16, which wraps to 0
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseNumber(text, true), value) << text;
}

// Leading blanks are skipped but a trailing one spoils the number. A "$" after the optional sign
// switches to hexadecimal, so "-$10" is -16. One past the largest signed value gives 0 and does
// not wrap.
TEST_F(NumberForms, DecimalReadingFollowsTheIntegerConversion) {
    const std::pair<const char*, int64_t> cases[] = {
        {"42", 42},
        {"   42", 42},
        {"-42", -42},
        {"+7", 7},
        {"$1F", 31},
        {"$1f", 31},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"2147483648", 2147483648},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", 0},
        {"12x", 0},
        {"42 ", 0},
        {"-", 0},
        {"$", 0},
        {"", 0},
        {"   ", 0},
        {"1F", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseNumber(text, false), value) << text;
}

TEST_F(NumberForms, TheBaseIsTheOneGivenToEachCall) {
    EXPECT_EQ(WordText(26, false), "   26");
    EXPECT_EQ(WordText(26, true), " 001A");
    EXPECT_EQ(ParseNumber("1A", true), 26);
}

// A field's new value: what ParseNumber would read as 0 for want of a
// number is no value at all, and 0x or h marks hexadecimal in either base.
TEST_F(NumberForms, AFieldNumberIsReadInTheScreensBaseOrMarkedHexAndRefusedWhenNoNumber) {
    // Hex is the base passed in, Read the expected return value; Value counts only when Read is
    // true.
    struct Case {
        const char* Text;
        bool Hex;
        bool Read;
        int64_t Value;
    };
    // Unlike ParseNumber, this reading accepts trailing blanks, refuses "$", and refuses
    // hexadecimal beyond 64 bits. Leading zeros do not count towards that limit: twenty digits
    // starting with 0000 still give -1.
    const Case cases[] = {
        {"2048", false, true, 2048},
        {" 2048 ", false, true, 2048},
        {"800", true, true, 0x800},
        {"0x800", false, true, 0x800},
        {"800h", false, true, 0x800},
        {"800H", true, true, 0x800},
        {"$1F", false, false, 0},
        {"-1", false, true, -1},
        {"-0x10", false, true, -16},
        {"0", false, true, 0},
        {"000", true, true, 0},
        {"FFFFFFFFFFFFFFFF", true, true, -1},
        {"0x0000FFFFFFFFFFFFFFFF", false, true, -1},
        {"9223372036854775807", false, true, INT64_MAX},
        {"9223372036854775808", false, false, 0},
        {"0x10000000000000000", false, false, 0},
        {"1F", false, false, 0},
        {"12 34", false, false, 0},
        {"", false, false, 0},
        {"-", false, false, 0},
        {"0x", false, false, 0},
        {"h", true, false, 0},
        {"G", true, false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 12345, so the second check shows that refused text leaves the caller's
        // value untouched.
        int64_t value = 12345;
        EXPECT_EQ(ParseFieldNumber(c.Text, c.Hex, value), c.Read) << c.Text;
        EXPECT_EQ(value, c.Read ? c.Value : 12345) << c.Text;
    }
}

} // namespace
