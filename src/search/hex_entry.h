// Reading the hexadecimal entry of a search: a series of two-digit values,
// each with any number of spaces before it.
#pragma once

#include <string>

// Turns the entry (already upper-cased) into its bytes. False, with bytes
// left as they were, when the entry is not such a series: an odd number of
// digits, a character that is not a hex digit, a space inside a pair, or
// no value at all.
bool ParseHexEntry(const std::string& entry, std::string& bytes);
