// The manual page: it formats without warnings, and it describes every
// read-mode key that `vantor --help` names.
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "process.h"
#include "shell/command_line.h"

namespace {

const std::string ManPage = VANTOR_SOURCE_DIR "/docs/vantor.1";

bool HaveTool(const std::string& name) {
    return RunShell("command -v " + name + " >/dev/null 2>&1").Status == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Key names as both texts write them: F1 to F10, the named keys, those
// with Shift-, Ctrl- or Alt- in front, and Ctrl with a letter.
std::set<std::string> KeyNames(const std::string& text) {
    static const std::set<std::string> bases = {
        "F1",  "F2",   "F3",  "F4",   "F5",    "F6",        "F7",   "F8",   "F9",
        "F10", "Home", "End", "PgUp", "PgDn",  "Up",        "Down", "Left", "Right",
        "Tab", "Ins",  "Del", "Esc",  "Enter", "Backspace", "Break"};
    std::set<std::string> names;
    auto take = [&](const std::string& word) {
        std::vector<std::string> parts;
        std::istringstream split(word);
        for (std::string part; std::getline(split, part, '-');)
            parts.push_back(part);
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string& part = parts[i];
            bool modifier = part == "Shift" || part == "Ctrl" || part == "Alt";
            if (modifier && i + 1 < parts.size()) {
                const std::string& next = parts[i + 1];
                bool letter =
                    part == "Ctrl" && next.size() == 1 && next[0] >= 'A' && next[0] <= 'Z';
                if (bases.count(next) != 0 || letter) {
                    names.insert(part + "-" + next);
                    ++i;
                    continue;
                }
            }
            if (bases.count(part) != 0) names.insert(part);
        }
    };
    std::string word;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
            word += c;
        } else {
            take(word);
            word.clear();
        }
    }
    take(word);
    return names;
}

// The read-mode key list of --help: the lines after "Keys in read mode:"
// up to the first that is not indented.
std::string HelpReadModeKeys() {
    const char* args[] = {"vantor", "--help"};
    testing::internal::CaptureStdout();
    CommandLine parsed;
    int code = ReadCommandLine(2, args, parsed);
    std::string help = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    size_t start = help.find("Keys in read mode:\n");
    if (start == std::string::npos) return {};
    std::istringstream lines(help.substr(start + 19));
    std::string keys, line;
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0)
        keys += line + "\n";
    return keys;
}

// The "Read mode" subsection of the page, with the font changes and
// escapes that split a key's name in the source taken out.
std::string ManReadModeSection() {
    std::string page = ReadFile(ManPage);
    size_t start = page.find("\n.SS Read mode\n");
    if (start == std::string::npos) return {};
    size_t end = page.find("\n.S", start + 1);
    std::string section = page.substr(start, end - start);
    const std::pair<const char*, const char*> escapes[] = {
        {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\&", ""}, {"\\-", "-"}};
    for (const auto& [from, to] : escapes) {
        for (size_t at = section.find(from); at != std::string::npos; at = section.find(from, at))
            section.replace(at, std::strlen(from), to);
    }
    return section;
}

// The whole page with the escapes that split an option's name in the
// source taken out.
std::string ManPageText() {
    std::string page = ReadFile(ManPage);
    for (size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at))
        page.replace(at, 2, "-");
    return page;
}

// Every long option that --help names: "--" and a word.
std::set<std::string> HelpOptions() {
    const char* args[] = {"vantor", "--help"};
    testing::internal::CaptureStdout();
    CommandLine parsed;
    ReadCommandLine(2, args, parsed);
    std::string help = testing::internal::GetCapturedStdout();
    std::set<std::string> options;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < help.size() &&
               (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        if (end > at + 2) options.insert(help.substr(at, end - at));
    }
    return options;
}

TEST(ManPage, DescribesEveryOptionOfTheHelp) {
    std::set<std::string> options = HelpOptions();
    for (const char* known : {"--read-only", "--help", "--find", "--dump", "--no-mouse"})
        ASSERT_TRUE(options.count(known)) << known << " not read from --help";
    const std::string page = ManPageText();
    auto named = [&](const std::string& option) {
        for (size_t at = page.find(option); at != std::string::npos;
             at = page.find(option, at + 1)) {
            size_t end = at + option.size();
            bool whole = end == page.size() ||
                         (!std::islower(static_cast<unsigned char>(page[end])) && page[end] != '-');
            if (whole) return true;
        }
        return false;
    };
    for (const std::string& option : options)
        EXPECT_TRUE(named(option)) << option << " is in --help but not in the man page";
}

TEST(ManPage, FormatsWithoutWarnings) {
    bool checked = false;
    if (HaveTool("groff")) {
        ProcessResult r = RunShell("groff -man -ww -z '" + ManPage + "' 2>&1");
        EXPECT_EQ(r.Status, 0);
        EXPECT_EQ(r.Out, "");
        checked = true;
    }
    if (HaveTool("man")) {
        ProcessResult r = RunShell("MANWIDTH=80 MANPAGER=cat man --warnings -l -E UTF-8 '" +
                                   ManPage + "' 2>&1 >/dev/null");
        EXPECT_EQ(r.Status, 0);
        EXPECT_EQ(r.Out, "");
        checked = true;
    }
    if (!checked) GTEST_SKIP() << "neither groff nor man is installed";
}

TEST(ManPage, DescribesEveryReadModeKeyOfTheHelp) {
    std::set<std::string> help = KeyNames(HelpReadModeKeys());
    // The help's list was found and read: a few of its keys at both ends.
    for (const char* known : {"F1", "Shift-F2", "F10", "Shift-Tab", "Ctrl-Z"})
        ASSERT_TRUE(help.count(known)) << known << " not read from --help";
    std::set<std::string> page = KeyNames(ManReadModeSection());
    ASSERT_FALSE(page.empty()) << "no \"Read mode\" subsection in " << ManPage;
    for (const std::string& name : help)
        EXPECT_TRUE(page.count(name)) << name << " is in --help but not in the man page";
}

} // namespace
