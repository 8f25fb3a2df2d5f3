// Texts from outside, made safe for standard error.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos_internal.h"

namespace {

TEST(EscapeControlBytes, EscapesWhatATerminalWouldActOnAndKeepsTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"xterm-256color", "xterm-256color"},
        {"x\x1b[2Jy", "x\\e[2Jy"},
        {std::string("a\0b\tc\x7f", 6), "a\\x00b\\tc\\x7F"},
        {"caf\xc3\xa9 \xe2\x94\x80", "caf\xc3\xa9 \xe2\x94\x80"}, // UTF-8 characters stay
        {"\xc2\x9b[J", "\\xC2\\x9B[J"},                           // C1 CSI as UTF-8
        {"\x9b[J \xff", "\\x9B[J \\xFF"},                         // bytes that are no UTF-8
        {"a\\x1b", "a\\\\x1b"},                                   // a backslash is doubled
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(EscapeControlBytes(text), escaped) << testing::PrintToString(text);
}

} // namespace
