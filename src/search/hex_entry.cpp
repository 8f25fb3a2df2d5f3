// The hexadecimal entry of a search.
#include "search/hex_entry.h"

namespace {

// Upper-case digits only: the entry is upper-cased before it is read.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool ParseHexEntry(const std::string& entry, std::string& bytes) {
    std::string result;
    size_t k = 0;
    for (;;) {
        while (k < entry.size() && entry[k] == ' ')
            ++k;
        if (k >= entry.size()) break; // spaces after the last value
        if (k + 1 >= entry.size()) return false;
        int high = HexDigitValue(entry[k]);
        int low = HexDigitValue(entry[k + 1]);
        if (high < 0 || low < 0) return false;
        result += static_cast<char>(high * 16 + low);
        k += 2;
    }
    if (result.empty()) return false;
    bytes = result;
    return true;
}
