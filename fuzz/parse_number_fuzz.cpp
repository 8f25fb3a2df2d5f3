// Typed numbers in both bases: never a crash, and the decimal reading of a
// plain run of digits gives its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/number_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ParseHexadecimal(text);
    int64_t value = ParseDecimal(text);
    bool digitsOnly = !text.empty() && text.size() <= 18 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
    if (digitsOnly && value != std::strtoll(text.c_str(), nullptr, 10)) std::abort();
    return 0;
}
