// Searching the target for hexadecimal bytes or a text.
#pragma once

// F6, F8 and Shift-F8.
void FindHex();
void FindText();
void RepeatSearch();
void ResetSearchState();
