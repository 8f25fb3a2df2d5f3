// The command-line rule.
#include "state/session.h"

#include "platform/dos/dos.h"

std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool TargetFromCommandLineRule(const Session& session) {
    int count = ParamCount();
    return count == 2 || (count == 1 && session.Param1 != "/B");
}
