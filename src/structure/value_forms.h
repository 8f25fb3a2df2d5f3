// Values read out of a structure's bytes, and the texts that show them: the
// value inspector and the structure decoders share these. Every text is
// CP437 cells, the screen's own character set, and never holds 00h or FFh
// (each shows as a space), so that it can stand in any display text,
// marked texts included. Times are in UTC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// count bytes (1 to 8) as an unsigned number, low byte first or high byte
// first.
uint64_t ReadLittleEndian(const uint8_t* bytes, int count);
uint64_t ReadBigEndian(const uint8_t* bytes, int count);
// The low bits bits of value read as a two's-complement number.
int64_t SignExtend(uint64_t value, int bits);

// "2048 (800h)": a number in decimal and in hexadecimal.
std::string DecimalAndHex(uint64_t value);
// "-10 (F6h)": a signed number and its bytes' hexadecimal, bytes wide.
std::string SignedDecimalAndHex(int64_t value, int bytes);
// Upper-case hexadecimal digits and "h", a 0 before a first digit A-F:
// "800h", "0Eh".
std::string HexWithSuffix(uint64_t value);
// The low digits hexadecimal digits of value, upper-case: "0BADF00D".
std::string FixedHex(uint64_t value, int digits);
// Bytes as pairs of hexadecimal digits with a space between: "55 AA".
std::string HexBytes(const uint8_t* bytes, size_t count);

// The shortest decimal text that reads back as the same value;
// "Infinity", "-Infinity" and "NaN" for the values that are no number.
std::string FloatText(float value);
std::string DoubleText(double value);

// "YYYY-MM-DD HH:MM:SS" for a count of seconds since 1970-01-01 00:00 UTC
// (before it when negative); "out of range" past the years -9999 to
// 99999.
std::string CalendarText(int64_t seconds);
// A Unix time, seconds since 1970.
std::string UnixTimeText(int64_t seconds);
// A Windows FILETIME, 100-nanosecond ticks since 1601-01-01: the date and
// time, and ".fffffff" when the ticks hold a fraction of a second and the
// text stays within width characters.
std::string FileTimeText(uint64_t ticks, size_t width);
// A FAT date and time (the date word: years from 1980, month, day; the time
// word: hours, minutes, seconds / 2). Fields that name no real day or time
// are shown as they are and marked " invalid"; a date and a time word both
// 0 are "none".
std::string DosDateTimeText(uint16_t time, uint16_t date);
std::string DosDateText(uint16_t date);
// True when the fields of a FAT date (and of its time) name a real day.
bool DosDateIsValid(uint16_t date);
bool DosTimeIsValid(uint16_t time);

// A GUID as GPT and Windows store it: the first three groups little-endian,
// the last two as stored. "C12A7328-F81F-11D2-BA4B-00A0C93EC93B".
std::string GuidText(const uint8_t* bytes);
// A UUID stored in network order (ext2/3/4): lower-case, as the file
// system's own tools print it.
std::string UuidText(const uint8_t* bytes);

// Bytes as cells: each byte itself, except 00h and FFh, which show as a
// space anyway.
std::string CellText(const uint8_t* bytes, size_t count);
// The same, up to the first 00h byte, trailing spaces removed: a label
// padded with spaces or zeros.
std::string LabelText(const uint8_t* bytes, size_t count);
// UTF-16LE code units as cells, at most maxCharacters of them: a surrogate
// pair is one character; a character that CP437 lacks, and a surrogate
// without its partner, is "?". With stopAtNul the text ends before the
// first U+0000. An odd last byte is no character. used, when given, gets
// the number of bytes the text took.
std::string Utf16Text(const uint8_t* bytes, size_t count, size_t maxCharacters, bool stopAtNul,
                      size_t* used = nullptr);
// text with a double quote on each side, so that spaces at its ends show.
std::string Quoted(std::string_view text);
