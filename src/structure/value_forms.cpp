// The text forms of values read from bytes.
#include "structure/value_forms.h"

#include <charconv>
#include <cmath>

#include "platform/pc/cp437.h"

namespace {

// Both digit tables are indexed by a four-bit value, 0 to 15. The choice of table is what sets a
// GUID's capitals apart from a UUID's small letters.
constexpr char UpperDigits[] = "0123456789ABCDEF";
constexpr char LowerDigits[] = "0123456789abcdef";
constexpr int64_t SecondsPerDay = 86400;
// Seconds from 1601-01-01 (where FILETIME counts from) to 1970-01-01.
constexpr int64_t FileTimeEpochSeconds = 11644473600;
constexpr int64_t TicksPerSecond = 10000000;

// A cell for a byte of text: 00h and FFh show as spaces, and take their
// place so that no text carries them.
char Cell(unsigned char byte) {
    return byte == 0x00 || byte == 0xFF ? ' ' : static_cast<char>(byte);
}

// Appends n as at least width decimal digits, zeros in front.
void AppendPadded(std::string& text, int64_t n, int width) {
    // A 64-bit magnitude has at most 20 decimal digits, so the buffer cannot overflow. Padding
    // goes straight into text, not through this buffer.
    char digits[20];
    int count = 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the lowest int64_t, whose
    // positive counterpart does not fit the signed type.
    uint64_t rest = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    // The sign stands outside the width: -5 at width 4 becomes "-0005".
    if (n < 0) text += '-';
    for (int i = count; i < width; ++i)
        text += '0';
    while (count > 0)
        text += digits[--count];
}

struct CivilDay {
    int64_t Year;
    int Month, Day;
};

// The calendar day of a count of days since 1970-01-01, in the proleptic
// Gregorian calendar (days of 400-year eras, from March, as Howard
// Hinnant's days_from_civil inverted).
CivilDay CivilFromDays(int64_t days) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so it does
    // not shift the months before it. 1970-01-01 becomes day 719468.
    days += 719468;
    // Rounds the era downward for negative counts too, so that dayOfEra stays within 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. For 1970-01-01, dayOfEra is
    // 135080 in era 4, which gives (135080 - 92 + 3 - 0) / 365 = 369.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March on, each run of five months has 153 days, which this line and the next use to
    // split off month and day. Day of year 306 gives (1530 + 2) / 153 = 10, then day 306 - 306 + 1
    // = 1.
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close the March-based year, so they belong to the next calendar year:
    // 369 + 1600 + 1 = 1970.
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Appends "YYYY-MM-DD" and " HH:MM:SS".
void AppendDate(std::string& text, int64_t year, int month, int day) {
    AppendPadded(text, year, 4);
    text += '-';
    AppendPadded(text, month, 2);
    text += '-';
    AppendPadded(text, day, 2);
}

void AppendTime(std::string& text, int hour, int minute, int second) {
    text += ' ';
    AppendPadded(text, hour, 2);
    text += ':';
    AppendPadded(text, minute, 2);
    text += ':';
    AppendPadded(text, second, 2);
}

bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table unchecked, so callers must have it within 1 to 12 first.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

std::string NonNumberText(bool isNan, bool negative) {
    if (isNan) return "NaN";
    return negative ? "-Infinity" : "Infinity";
}

template <typename Float> std::string ShortestText(Float value) {
    // Handled before to_chars, which would write "inf" and "nan" instead of the words the header
    // promises.
    if (std::isnan(value) || std::isinf(value))
        return NonNumberText(std::isnan(value), std::signbit(value));
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Takes 16 bytes already in printing order; the dashes before bytes 4, 6, 8 and 10 make the groups
// 8-4-4-4-12.
std::string GroupsText(const uint8_t* ordered, const char* digits) {
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[ordered[i] >> 4];
        text += digits[ordered[i] & 15];
    }
    return text;
}

} // namespace

uint64_t ReadLittleEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

uint64_t ReadBigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

int64_t SignExtend(uint64_t value, int bits) {
    if (bits >= 64) return static_cast<int64_t>(value);
    const uint64_t sign = uint64_t{1} << (bits - 1);
    value &= (sign << 1) - 1;
    // Flipping the sign bit and subtracting its weight carries the sign upward. For F6h in 8 bits:
    // F6h ^ 80h = 76h, and 118 - 128 = -10.
    return static_cast<int64_t>((value ^ sign) - sign);
}

std::string HexWithSuffix(uint64_t value) {
    int shift = 60;
    // Skips leading zero digits but stops at the last one, so that 0 still gives "0h".
    while (shift > 0 && (value >> shift) == 0)
        shift -= 4;
    // A number in this form starts with a digit: 0Eh, not Eh.
    std::string text = (value >> shift & 15) >= 10 ? "0" : "";
    for (; shift >= 0; shift -= 4)
        text += UpperDigits[value >> shift & 15];
    return text + "h";
}

std::string FixedHex(uint64_t value, int digits) {
    std::string text(static_cast<size_t>(digits), '0');
    // Fills from the right and drops digits that do not fit: 1234h in two digits is "34".
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
        text[static_cast<size_t>(i)] = UpperDigits[value & 15];
    return text;
}

std::string DecimalAndHex(uint64_t value) {
    return std::to_string(value) + " (" + HexWithSuffix(value) + ")";
}

std::string SignedDecimalAndHex(int64_t value, int bytes) {
    uint64_t bits = static_cast<uint64_t>(value);
    // Cuts off the sign extension, so -10 in one byte shows F6h. Eight bytes need no mask, and a
    // shift by 64 would be undefined.
    if (bytes < 8) bits &= (uint64_t{1} << (8 * bytes)) - 1;
    return std::to_string(value) + " (" + HexWithSuffix(bits) + ")";
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += UpperDigits[bytes[i] >> 4];
        text += UpperDigits[bytes[i] & 15];
    }
    return text;
}

std::string FloatText(float value) {
    return ShortestText(value);
}
std::string DoubleText(double value) {
    return ShortestText(value);
}

std::string CalendarText(int64_t seconds) {
    int64_t days = seconds / SecondsPerDay;
    int64_t rest = seconds % SecondsPerDay;
    // Division truncates toward zero, so times before 1970 leave a negative rest. For -1 it
    // becomes 86399 of day -1, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += SecondsPerDay;
        --days;
    }
    const CivilDay day = CivilFromDays(days);
    if (day.Year < -9999 || day.Year > 99999) return "out of range";
    const int second = static_cast<int>(rest);
    std::string text;
    text.reserve(32);
    AppendDate(text, day.Year, day.Month, day.Day);
    AppendTime(text, second / 3600, second / 60 % 60, second % 60);
    return text;
}

std::string UnixTimeText(int64_t seconds) {
    return CalendarText(seconds);
}

std::string FileTimeText(uint64_t ticks, size_t width) {
    // The quotient is below 2^63, so the cast keeps its value; dates before 1970 come out
    // negative, which CalendarText accepts.
    const int64_t seconds = static_cast<int64_t>(ticks / TicksPerSecond) - FileTimeEpochSeconds;
    const int64_t fraction = static_cast<int64_t>(ticks % TicksPerSecond);
    // FILETIME's years run from 1601 to 60056: never out of range.
    std::string text = CalendarText(seconds);
    // The 8 is the point and seven digits. A 19-character date therefore needs a width of 27, or
    // the fraction is left out whole.
    if (fraction != 0 && text.size() + 8 <= width) {
        text += '.';
        AppendPadded(text, fraction, 7);
    }
    return text;
}

bool DosDateIsValid(uint16_t date) {
    const int month = date >> 5 & 15, day = date & 31;
    // The month test must come before DaysInMonth, which would otherwise read outside its table
    // for month 0 or 13 to 15.
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(1980 + (date >> 9), month);
}

bool DosTimeIsValid(uint16_t time) {
    // Seconds are stored halved, so 29 means 58 and the values 30 and 31 name no real second.
    return (time >> 11) <= 23 && (time >> 5 & 63) <= 59 && (time & 31) <= 29;
}

std::string DosDateText(uint16_t date) {
    if (date == 0) return "none";
    std::string text;
    AppendDate(text, 1980 + (date >> 9), date >> 5 & 15, date & 31);
    if (!DosDateIsValid(date)) text += " invalid";
    return text;
}

std::string DosDateTimeText(uint16_t time, uint16_t date) {
    // Both words must be 0 here. A zero date with a time set is shown as 1980-00-00 and marked
    // invalid.
    if (date == 0 && time == 0) return "none";
    std::string text;
    text.reserve(32);
    // The date word holds seven bits of year, four of month and five of day: 5A21h is 45, 1 and 1,
    // so 2025-01-01.
    AppendDate(text, 1980 + (date >> 9), date >> 5 & 15, date & 31);
    AppendTime(text, time >> 11, time >> 5 & 63, (time & 31) * 2);
    if (!DosDateIsValid(date) || !DosTimeIsValid(time)) text += " invalid";
    return text;
}

std::string GuidText(const uint8_t* bytes) {
    // Reverses the first group of four bytes and the next two of two: stored 28 73 2A C1 prints as
    // C12A7328.
    const uint8_t ordered[16] = {bytes[3],  bytes[2],  bytes[1],  bytes[0], bytes[5],  bytes[4],
                                 bytes[7],  bytes[6],  bytes[8],  bytes[9], bytes[10], bytes[11],
                                 bytes[12], bytes[13], bytes[14], bytes[15]};
    return GroupsText(ordered, UpperDigits);
}

std::string UuidText(const uint8_t* bytes) {
    return GroupsText(bytes, LowerDigits);
}

std::string CellText(const uint8_t* bytes, size_t count) {
    std::string text(count, ' ');
    for (size_t i = 0; i < count; ++i)
        text[i] = Cell(bytes[i]);
    return text;
}

std::string LabelText(const uint8_t* bytes, size_t count) {
    size_t end = 0;
    while (end < count && bytes[end] != 0)
        ++end;
    std::string text = CellText(bytes, end);
    // For a text of nothing but spaces the search gives npos, and npos + 1 wraps to 0, so the
    // whole text is erased. Trailing FFh bytes go too, being spaces by now.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string Utf16Text(const uint8_t* bytes, size_t count, size_t maxCharacters, bool stopAtNul,
                      size_t* used) {
    std::string text;
    size_t i = 0;
    while (i + 2 <= count && text.size() < maxCharacters) {
        char32_t unit = static_cast<char32_t>(ReadLittleEndian(bytes + i, 2));
        i += 2;
        // The position has already moved past the terminator, so used counts its two bytes
        // although the text leaves it out.
        if (unit == 0 && stopAtNul) break;
        int code = -1;
        // A high surrogate without a low one after it takes one unit; the unit that follows is
        // then read on its own.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 <= count) {
            char32_t low = static_cast<char32_t>(ReadLittleEndian(bytes + i, 2));
            // A pair names a character beyond U+FFFF, which CP437 never has:
            // it stays "?", but takes both units.
            if (low >= 0xDC00 && low <= 0xDFFF) i += 2;
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            code = Cp437FromUnicode(unit);
        }
        // Each pass adds exactly one cell, which is why the text's size can serve as the character
        // count. Cell also turns a U+0000 kept in the text into a space.
        text += code < 0 ? '?' : Cell(static_cast<unsigned char>(code));
    }
    if (used != nullptr) *used = i;
    return text;
}

// Quotes inside the text are not escaped.
std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}
