// The directory browser: choosing a file from a listing.
#pragma once

#include <cstdint>
#include <string>

// Lets the user pick a file; name becomes its full path, or empty after Esc.
void BrowseForTarget(std::string& name);
std::string DirectoryBrowser(int row, int column, const std::string& startName, uint8_t attribute);
