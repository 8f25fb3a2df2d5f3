// The version that the screens show.
#pragma once

#include <string_view>

// "6.6": the build's VANTOR_VERSION ("6.6.0") up to its second dot.
inline constexpr std::string_view ShownVersion = [] {
    constexpr std::string_view full = VANTOR_VERSION;
    const size_t first = full.find('.');
    return first == std::string_view::npos ? full : full.substr(0, full.find('.', first + 1));
}();
