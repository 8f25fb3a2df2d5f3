// The tools that the image tests make containers with, run through the
// shell with their output thrown away.
#pragma once

#include <cstdlib>
#include <string>

inline bool RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool Have(const char* tool) {
    return RunQuietly(std::string("command -v ") + tool);
}

// A path quoted for the shell (the tests' own, which hold no quote).
inline std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}
