// The text forms of numbers: sector numbers, positions and offsets are in
// the base the caller gives (hexValues: the HexValues setting), decimal or
// hexadecimal; byte values are always two hex digits.
// Values that fit the classic widths take exactly those widths; larger ones
// take the characters they need.
#pragma once

#include <cstdint>
#include <string>

// The digits of hexadecimal numbers.
inline constexpr char HexDigits[] = "0123456789ABCDEF";

// The low n bytes of value (n from 1 to 8), two digits each, high first.
std::string HexText(uint64_t value, int bytes);
// Five characters for values up to 65535: decimal right-aligned, or a space
// and four hex digits.
std::string WordText(int64_t value, bool hexValues);
// The width of WordText(value) in the wider of the two bases.
int WordTextWidestWidth(int64_t value);
// Eight characters for values that fit: decimal right-aligned, or eight hex
// digits.
std::string LongText(int64_t value, bool hexValues);
// A byte offset within a sector, three characters.
std::string OffsetLabel(int offset, bool hexValues);
// A sector number as the status line shows it (decimal, or hexadecimal
// while numbers are shown in hexadecimal), without the padding of the
// status line's form: what windows and questions show.
std::string SectorNumberText(int64_t value, bool hexValues);
// The shortest decimal form.
std::string PlainDecimal(int64_t value);
// The shortest decimal form, or the shortest hexadecimal one with "h"
// after it while numbers are shown in hexadecimal: "1536", "600h".
std::string SuffixedNumberText(uint64_t value, bool hexValues);
// The decimal form with its thousands set apart by commas: "40,000".
std::string GroupedDecimal(uint64_t value);
// The shortest hexadecimal form, upper-case digits, no prefix.
std::string HexNumberText(uint64_t value);
// The width of a field for typing numbers up to largest: at least minimum
// positions, more where largest needs them.
int NumberFieldWidth(int minimum, int64_t largest, bool hexValues);
// A number as typed; never an error (an invalid decimal text reads as 0).
int64_t ParseNumber(const std::string& text, bool hexValues);
// A number typed for bytes that it replaces (a structure's field): as
// ParseNumber reads it in the screen's base, or hexadecimal in either base
// with 0x before it or h after it, a "-" before a negative one. Unlike
// ParseNumber it tells a text that is no number, or one past 64 bits (a
// decimal one past the largest signed value), from 0: false, and value
// left as it was. A hexadecimal number of 16 digits gives its bits.
bool ParseFieldNumber(const std::string& text, bool hexValues, int64_t& value);
// The readings in each base.
int64_t ParseHexadecimal(const std::string& text);
int64_t ParseDecimal(const std::string& text);
