// The CP437 table and its reverse.
#include "platform/pc/cp437.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// The glyph of every CP437 byte, in IBM's own forms for 00h-1Fh and 7Fh.
// clang-format off
constexpr char32_t Cp437Glyphs[256] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•',  // 00h
    U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',  // 08h
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨',  // 10h
    U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',  // 18h
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'',  // 20h
    U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',  // 28h
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7',  // 30h
    U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',  // 38h
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G',  // 40h
    U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',  // 48h
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W',  // 50h
    U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',  // 58h
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g',  // 60h
    U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',  // 68h
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w',  // 70h
    U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',  // 78h
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',  // 80h
    U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',  // 88h
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù',  // 90h
    U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',  // 98h
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º',  // A0h
    U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',  // A8h
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖',  // B0h
    U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',  // B8h
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟',  // C0h
    U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',  // C8h
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫',  // D0h
    U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',  // D8h
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ',  // E0h
    U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',  // E8h
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈',  // F0h
    U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',  // F8h
};
// clang-format on

// Characters that terminals and fonts use for the same glyph as a CP437
// byte whose table entry is another code point.
constexpr std::pair<char32_t, unsigned char> LookAlikes[] = {
    {U'β', 0xE1}, {U'∑', 0xE4}, {U'μ', 0xE6}, {U'Ω', 0xEA},
    {U'∅', 0xED}, {U'ϕ', 0xED}, {U'∈', 0xEE},
};

using ReverseEntry = std::pair<char32_t, unsigned char>;

// Every character above U+007F that stands for a byte, sorted by character.
const std::vector<ReverseEntry>& ReverseTable() {
    static const std::vector<ReverseEntry> table = [] {
        std::vector<ReverseEntry> t;
        for (int code = 1; code < 256; ++code) {
            if (code >= 0x20 && code < 0x7F) continue; // ASCII stands for itself
            t.emplace_back(Cp437Glyphs[code], static_cast<unsigned char>(code));
        }
        t.insert(t.end(), std::begin(LookAlikes), std::end(LookAlikes));
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

// Decodes the UTF-8 character at text[i] and steps past it; -1 (one byte
// taken) for a malformed, overlong or surrogate sequence.
int32_t NextUtf8(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra;
    int32_t c;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        extra = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        extra = 3;
        c = lead & 0x07;
    } else {
        ++i;
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        ++i;
        return -1;
    }
    i += extra + 1;
    return c;
}

} // namespace

char32_t UnicodeFromCp437(unsigned char code) {
    return Cp437Glyphs[code];
}

int Cp437FromUnicode(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    const auto& table = ReverseTable();
    auto it = std::lower_bound(table.begin(), table.end(), ReverseEntry{c, 0});
    if (it == table.end() || it->first != c) return -1;
    return it->second;
}

std::string Cp437FromUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int32_t c = NextUtf8(text, i);
        int code = c < 0 ? -1 : Cp437FromUnicode(static_cast<char32_t>(c));
        out += code < 0 ? '?' : static_cast<char>(code);
    }
    return out;
}

std::vector<std::string> Utf8Characters(std::string_view text) {
    std::vector<std::string> characters;
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        NextUtf8(text, i);
        characters.emplace_back(text.substr(start, i - start));
    }
    return characters;
}

std::string Utf8FromUnicode(char32_t c) {
    std::string bytes;
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | c >> 6);
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += static_cast<char>(0xE0 | c >> 12);
        bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | c >> 18);
        bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    return bytes;
}

int32_t NextUtf8Character(std::string_view text, size_t& i) {
    return NextUtf8(text, i);
}

namespace {

// The ASCII look-alikes of 00h-1Fh, then of 7Fh-FFh.
// clang-format off
constexpr char AsciiOfControlGlyphs[] =
    " oo****o#o#*****><|!PS-|^v><L-^v";  // 00h-1Fh
constexpr char AsciiOfHighGlyphs[] =
    "^"                  // 7Fh
    "CueaaaaceeeiiiAA"   // 80h
    "EaAooouuyOUcLYPf"   // 90h
    "aiounNao?--%%!<>"   // A0h
    "###|++++++|+++++"   // B0h
    "++++-++++++++=++"   // C0h
    "+++++++++++#####"   // D0h
    "aBGpSsutFOOd8oen"   // E0h
    "=+><()/~o..vn2# ";  // F0h
// clang-format on
static_assert(sizeof AsciiOfControlGlyphs == 0x20 + 1 && sizeof AsciiOfHighGlyphs == 0x81 + 1);

} // namespace

char AsciiLookAlike(unsigned char code) {
    if (code < 0x20) return AsciiOfControlGlyphs[code];
    if (code < 0x7F) return static_cast<char>(code);
    return AsciiOfHighGlyphs[code - 0x7F];
}
