// Number formatting and parsing.
#include "display/number_forms.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace {

// The fewest whole bytes that hold value (at least minBytes).
int BytesNeeded(uint64_t value, int minBytes) {
    int bytes = minBytes;
    // The test for 8 comes first because shifting a 64-bit value by 64 bits is undefined. With
    // minBytes 2, 70000 (hexadecimal 11170) still has a 1 above its low 16 bits, so the answer is
    // 3.
    while (bytes < 8 && (value >> (8 * bytes)) != 0)
        ++bytes;
    return bytes;
}

std::string RightAligned(std::string digits, size_t width) {
    // Text wider than the field is returned whole, never cut, so a large number widens its column
    // instead of losing digits.
    if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

int HexDigitValue(char c) {
    // HexDigits holds capitals only, so a to f are folded first. Other characters, the terminating
    // zero included, give -1.
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    size_t position = std::string_view(HexDigits).find(c);
    return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

} // namespace

std::string HexText(uint64_t value, int bytes) {
    const char* digits = HexDigits;
    std::string text;
    text.reserve(static_cast<size_t>(2 * bytes));
    for (int b = bytes - 1; b >= 0; --b) {
        unsigned byte = static_cast<unsigned>(value >> (8 * b)) & 0xFF;
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string WordText(int64_t value, bool hexValues) {
    if (hexValues) {
        // A negative value has its top bits set here and so takes all eight bytes: -1 becomes a
        // space and sixteen F digits. LongText treats small negatives differently.
        uint64_t v = static_cast<uint64_t>(value);
        std::string text(1, ' ');
        text += HexText(v, BytesNeeded(v, 2));
        return text;
    }
    return RightAligned(PlainDecimal(value), 5);
}

int WordTextWidestWidth(int64_t value) {
    // Must follow the layout rules of WordText, as the status line places its field by this width.
    // For 70000 the hexadecimal form takes 1 + 6 characters and the decimal one 5, so the result
    // is 7.
    int hex = 1 + 2 * BytesNeeded(static_cast<uint64_t>(value), 2);
    int decimal = std::max(5, static_cast<int>(PlainDecimal(value).size()));
    return std::max(hex, decimal);
}

std::string LongText(int64_t value, bool hexValues) {
    if (hexValues) {
        uint64_t v = static_cast<uint64_t>(value);
        // Negative values keep the 32-bit form while they fit it.
        if (value < 0 && value >= std::numeric_limits<int32_t>::min()) v &= 0xFFFFFFFFu;
        // -1 gives FFFFFFFF, while 5000000000 needs a fifth byte and gives 012A05F200.
        return HexText(v, BytesNeeded(v, 4));
    }
    return RightAligned(PlainDecimal(value), 8);
}

std::string OffsetLabel(int offset, bool hexValues) {
    // Two bytes give four digits and the first is dropped, which loses nothing up to offset 4095:
    // 511 is 01FF, shown as 1FF.
    if (hexValues) return HexText(static_cast<uint64_t>(offset), 2).substr(1);
    return RightAligned(PlainDecimal(offset), 3);
}

std::string SectorNumberText(int64_t value, bool hexValues) {
    std::string text = WordText(value, hexValues);
    // Only spaces go; the zeros of the hexadecimal form stay, so sector 10 reads "10" or "000A".
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

std::string PlainDecimal(int64_t value) {
    return std::to_string(value);
}

std::string SuffixedNumberText(uint64_t value, bool hexValues) {
    return hexValues ? HexNumberText(value) + "h" : std::to_string(value);
}

std::string GroupedDecimal(uint64_t value) {
    std::string digits = std::to_string(value);
    // Working from the right keeps the places still to come valid after each insertion: 1234567
    // becomes 1234,567 and then 1,234,567. Stopping at 3 avoids a comma in front of the first
    // digit.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

std::string HexNumberText(uint64_t value) {
    std::string text;
    // The body runs once even for 0, which therefore gives "0" and not an empty text.
    do {
        text.insert(text.begin(), HexDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text;
}

int64_t ParseHexadecimal(const std::string& text) {
    // Each character weighs 16 to the power of its place from the right, in
    // 64-bit arithmetic that wraps; a character that is not a hex digit
    // counts as 0.
    uint64_t result = 0;
    uint64_t weight = 1;
    for (size_t i = text.size(); i-- > 0;) {
        int digit = HexDigitValue(text[i]);
        if (digit > 0) result += static_cast<uint64_t>(digit) * weight;
        // The weight grows for an invalid character too, so "1G2" reads as 256 + 0 + 2 = 258.
        // After sixteen places it wraps to 0, and characters further left add nothing.
        weight *= 16;
    }
    return static_cast<int64_t>(result);
}

int64_t ParseDecimal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    // Empty text, or a sign or "$" with nothing after it, reads as 0.
    if (i >= text.size()) return 0;
    uint64_t value = 0;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (hex) {
            int digit = HexDigitValue(c);
            // If one of the top four bits is in use, another digit would push it out, so the text
            // reads as 0.
            if (digit < 0 || (value >> 60) != 0) return 0;
            value = value * 16 + static_cast<uint64_t>(digit);
        } else {
            if (c < '0' || c > '9') return 0;
            uint64_t digit = static_cast<uint64_t>(c - '0');
            // Tested before multiplying, so the product cannot overflow: 9223372036854775807 is
            // accepted, and one more reads as 0, with a minus sign as well.
            if (value > (limit - digit) / 10) return 0;
            value = value * 10 + digit;
        }
    }
    int64_t result = static_cast<int64_t>(value);
    // Negating in unsigned arithmetic stays defined for $8000000000000000, where signed negation
    // would overflow.
    return negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(result)) : result;
}

int64_t ParseNumber(const std::string& text, bool hexValues) {
    return hexValues ? ParseHexadecimal(text) : ParseDecimal(text);
}

bool ParseFieldNumber(const std::string& text, bool hexValues, int64_t& value) {
    std::string_view digits(text);
    while (!digits.empty() && digits.front() == ' ')
        digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ')
        digits.remove_suffix(1);
    // The sign is taken off before the base marks are looked for, so "-0x10" reads as -16. A "+"
    // is left in place and refused by the digit check.
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    bool hex = hexValues;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        hex = true;
        digits.remove_prefix(2);
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        hex = true;
        digits.remove_suffix(1);
    }
    if (digits.empty()) return false;
    // Both parsers are lenient, one counting a bad character as 0 and the other accepting "$", so
    // every character must be checked before they are called.
    for (char c : digits)
        if (hex ? HexDigitValue(c) < 0 : c < '0' || c > '9') return false;
    const std::string body(digits);
    int64_t read = 0;
    if (hex) {
        // Past 16 significant digits the reading would wrap.
        if (body.size() - std::min(body.size(), body.find_first_not_of('0')) > 16) return false;
        read = ParseHexadecimal(body);
    } else {
        // The decimal reading gives 0 for a number too large.
        read = ParseDecimal(body);
        if (read == 0 && body.find_first_not_of('0') != std::string::npos) return false;
    }
    // The only assignment to value, after the last refusal; this is what leaves it untouched when
    // the result is false.
    value = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(read)) : read;
    return true;
}

int NumberFieldWidth(int minimum, int64_t largest, bool hexValues) {
    uint64_t value = largest < 0 ? 0 : static_cast<uint64_t>(largest);
    uint64_t base = hexValues ? 16 : 10;
    int digits = 1;
    // One digit is counted for each division: 65535 needs five positions in decimal and four in
    // hexadecimal. A negative largest was taken as 0 and needs one.
    for (; value >= base; value /= base)
        ++digits;
    return digits > minimum ? digits : minimum;
}
