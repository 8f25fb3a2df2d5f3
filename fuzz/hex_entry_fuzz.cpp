// The hexadecimal entry of a search: never a crash; a refused entry leaves
// the bytes as they were; an accepted one holds two digits per byte and
// nothing but spaces besides, and the bytes written back as pairs read the
// same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "search/hex_entry.h"

namespace {

std::string AsPairs(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string entry(reinterpret_cast<const char*>(data), size);
    const std::string before = "\x01unchanged";
    std::string bytes = before;
    if (!ParseHexEntry(entry, bytes)) {
        if (bytes != before) std::abort();
        return 0;
    }
    size_t digits = 0;
    for (char c : entry) {
        if (c == ' ') continue;
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) std::abort();
        ++digits;
    }
    if (bytes.empty() || digits != 2 * bytes.size()) std::abort();
    std::string again;
    if (!ParseHexEntry(AsPairs(bytes), again) || again != bytes) std::abort();
    return 0;
}
