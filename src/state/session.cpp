// The command-line rule.
#include "state/session.h"

// Upper-cases the letters a to z alone, and decides from the parameters whether the first names a
// target: "/b" by itself does not.
std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool TargetFromCommandLineRule(const Session& session) {
    return TargetFromCommandLineRule(session.Parameters);
}

bool TargetFromCommandLineRule(const std::vector<std::string>& parameters) {
    size_t count = parameters.size();
    return count == 2 || (count == 1 && UpperCase(parameters[0]) != "/B");
}
