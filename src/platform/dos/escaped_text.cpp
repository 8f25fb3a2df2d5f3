// Texts from outside the program (a terminal type, an argument) as they may
// be written to standard error: nothing in them can move the cursor,
// change colours or clear the user's terminal.
#include <cstdio>
#include <utility>

#include "platform/dos/dos_internal.h"
#include "platform/pc/cp437.h"

std::string EscapeControlBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The controls that have a common name are written by it.
    static const std::pair<unsigned char, const char*> Named[] = {
        {'\a', "\\a"}, {'\b', "\\b"}, {'\t', "\\t"}, {'\n', "\\n"},
        {'\v', "\\v"}, {'\f', "\\f"}, {'\r', "\\r"}, {0x1B, "\\e"}};
    auto escape = [&](unsigned char byte) {
        for (const auto& [named, name] : Named) {
            if (byte == named) {
                out += name;
                return;
            }
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        out += hex;
    };
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        int32_t c = NextUtf8Character(text, i);
        // C0 and C1 controls, DEL, and bytes that are no UTF-8 character:
        // a terminal could take any of them as the start of a command.
        bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
        if (c == '\\') {
            out += "\\\\";
        } else if (control) {
            for (size_t k = start; k < i; ++k)
                escape(static_cast<unsigned char>(text[k]));
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}
