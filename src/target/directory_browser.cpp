// The directory browser.
#include "target/directory_browser.h"

#include "display/status_line.h"

void BrowseForTarget(std::string& name) { name.clear(); }
std::string DirectoryBrowser(int, int, const std::string&, uint8_t) { return {}; }
