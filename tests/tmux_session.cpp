/*
 * Drives a program in a private tmux server, so that a test can type to it, read its screen and
 * learn its exit status. Start builds one shell line that runs the program and then leaves its
 * status in a file, and Ended and WaitForExit watch for that file. Every command to the server
 * goes through Tmux and names the session "e2e", so Start has to come before keys, captures or
 * waits on the screen. LookOfCapture turns a capture with escape sequences into plain text that
 * tests can compare.
 */
#include "tmux_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

// Runs argv with no shell between, standard input from /dev/null and
// standard error dropped; its standard output.
std::string RunArgv(const std::vector<std::string>& argv) {
    return RunProcess(argv).Out;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two digits a byte with blanks between: ESC and "[" give "1b 5b". The loop variable is unsigned
// because a negative char would index before the digit table.
std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        if (!hex.empty()) hex += ' ';
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

} // namespace

// Within single quotes the shell takes everything literally except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'. An empty word becomes '' and
// so stays an argument.
std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives three.
std::vector<std::string> PaneLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Writes each character as itself plus {background|flags, foreground, b for bold}, so
// "\033[1;33mA" gives "A{|33b}". The rendition lasts until a sequence changes it, across line ends
// too, as on a terminal.
std::string LookOfCapture(const std::string& capture) {
    // The graphic rendition in effect: colours as their SGR text.
    std::string foreground, background;
    bool bold = false, underline = false, blink = false, reverse = false;
    auto apply = [&](const std::string& parameters) {
        std::vector<int> p;
        std::istringstream in(parameters);
        for (std::string item; std::getline(in, item, ';');)
            p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
        // "\033[m" has no parameters and means a reset, the same as 0.
        if (p.empty()) p.push_back(0);
        for (size_t i = 0; i < p.size(); ++i) {
            int n = p[i];
            if (n == 0) {
                foreground.clear();
                background.clear();
                bold = underline = blink = reverse = false;
            } else if (n == 1) {
                bold = true;
            } else if (n == 4) {
                underline = true;
            } else if (n == 5) {
                blink = true;
            } else if (n == 7) {
                reverse = true;
            } else if (n == 22) {
                bold = false;
            } else if (n == 24) {
                underline = false;
            } else if (n == 25) {
                blink = false;
            } else if (n == 27) {
                reverse = false;
            } else if (n == 38 || n == 48) {
                std::string colour;
                // An extended colour takes its arguments with it: four after 38 for 2;r;g;b, two
                // for 5;n. Skipping them keeps 38;5;130 from also being read as 5, which would
                // switch blink on.
                size_t count = i + 1 < p.size() && p[i + 1] == 2 ? 4 : 2;
                for (size_t k = 0; k <= count && i + k < p.size(); ++k)
                    colour += std::to_string(p[i + k]) + ";";
                i += count;
                (n == 38 ? foreground : background) = colour;
            } else if (n == 39) {
                foreground.clear();
            } else if (n == 49) {
                background.clear();
            } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
                foreground = std::to_string(n);
            } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
                background = std::to_string(n);
            }
        }
    };
    std::string look;
    for (size_t i = 0; i < capture.size();) {
        unsigned char c = static_cast<unsigned char>(capture[i]);
        if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
            size_t end = i + 2;
            // A control sequence runs to its first byte from 0x40 to 0x7e. Those ending in
            // something other than m are dropped, and one cut off by the end of the capture ends
            // the loop.
            while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7e))
                ++end;
            if (end < capture.size() && capture[end] == 'm')
                apply(capture.substr(i + 2, end - i - 2));
            i = end + 1;
            continue;
        }
        if (c == '\n') {
            look += '\n';
            ++i;
            continue;
        }
        // The first byte of a UTF-8 character tells its length, so a box-drawing character of
        // three bytes gets one look, not three.
        size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::string character = capture.substr(i, length);
        i += length;
        // A blank shows neither blink nor, unless reversed or underlined, its foreground and bold.
        // Leaving them out makes screens that look the same compare equal.
        bool blank = character == " ";
        look += character + "{" + background + "|" + (reverse ? "r" : "") + (underline ? "u" : "") +
                (blink && !blank ? "k" : "") +
                (blank && !reverse && !underline ? "" : foreground + (bold ? "b" : "")) + "}";
    }
    return look;
}

bool TmuxSession::Available() {
    return RunShell("tmux -V").Status == 0;
}

TmuxSession::TmuxSession() {
    Dir = TempDir();
    // The socket lives in the session's directory, which goes with it.
    Socket = Dir + "/socket";
}

TmuxSession::~TmuxSession() {
    // The server must go first, as kill-server reaches it through the socket in the directory
    // removed below.
    if (Started) Tmux({"kill-server"});
    std::error_code ignored;
    if (!Dir.empty()) fs::remove_all(Dir, ignored);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments) const {
    // The own socket keeps the session apart from a tmux the user is running, and /dev/null as
    // configuration keeps the user's settings out.
    std::vector<std::string> argv{"tmux", "-S", Socket, "-f", "/dev/null"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunArgv(argv);
}

bool TmuxSession::Start(const std::vector<std::string>& argv, const TmuxOptions& options) {
    // The environment of the test run does not leak into the program: the
    // variables that change its behaviour are given only when a test gives
    // them, and the character set is UTF-8 unless a test gives another.
    std::string command =
        "cd " +
        ShellQuoted(options.Directory.empty() ? fs::current_path().string() : options.Directory) +
        " && env -u NO_COLOR -u MTOOLSRC -u VANTOR_LPT1 LC_ALL=C.UTF-8 TERM=" +
        ShellQuoted(options.Term);
    // These follow the defaults because env lets the later assignment win: a test's LC_ALL
    // replaces C.UTF-8.
    for (const std::string& variable : options.Environment)
        command += " " + ShellQuoted(variable);
    for (const std::string& word : argv)
        command += " " + ShellQuoted(word);
    // Ended looks only for the file's existence, so the status is written under another name and
    // then renamed; otherwise a reader could find the file still empty and take the status for 0.
    std::string exitFile = ShellQuoted(Dir + "/exit");
    // The pane stays for the test to read, and the server ends by itself
    // a while later should the test be killed before it kills the server.
    command += "; echo $? > " + exitFile + ".new && mv " + exitFile + ".new " + exitFile +
               "; exec sleep 120";
    // Set before the command, so that the destructor also kills a server whose start went only
    // half way.
    Started = true;
    Tmux({"new-session", "-d", "-x", std::to_string(options.Width), "-y",
          std::to_string(options.Height), "-s", "e2e", command});
    // Tmux hands back output but no status, so success is judged by whether the session has a pane
    // to name.
    return !PaneFormat("#{pane_id}").empty();
}

void TmuxSession::Keys(const std::vector<std::string>& names) {
    std::vector<std::string> arguments{"send-keys", "-t", "e2e"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    Tmux(arguments);
}

void TmuxSession::Type(const std::string& text) {
    // With -l the text is sent as characters: "Enter" here types five letters, where Keys would
    // press the key.
    Tmux({"send-keys", "-t", "e2e", "-l", text});
}

void TmuxSession::Bytes(const std::string& bytes) {
    std::vector<std::string> arguments{"send-keys", "-t", "e2e", "-H"};
    std::istringstream hex(HexOf(bytes));
    for (std::string byte; hex >> byte;)
        arguments.push_back(byte);
    Tmux(arguments);
}

std::string TmuxSession::Screen() const {
    return Tmux({"capture-pane", "-p", "-t", "e2e"});
}

std::string TmuxSession::ScreenWithAttributes() const {
    return Tmux({"capture-pane", "-p", "-e", "-t", "e2e"});
}

std::string TmuxSession::LookOfScreen() const {
    return LookOfCapture(ScreenWithAttributes());
}

bool TmuxSession::WaitUntil(const std::function<bool()>& condition, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the deadline, so even a timeout of 0 checks the condition once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool TmuxSession::WaitFor(const std::string& text, int timeoutMs) const {
    return WaitUntil([&] { return Shows(text); }, timeoutMs);
}

bool TmuxSession::WaitForGone(const std::string& text, int timeoutMs) const {
    return WaitUntil([&] { return !Shows(text); }, timeoutMs);
}

// True once captures taken about every 20 ms have stayed equal for quietMs. Attributes are
// compared too, so a mere change of colour restarts the count; a change undone between two
// captures goes unnoticed.
bool TmuxSession::WaitForQuiet(int quietMs, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string last = ScreenWithAttributes();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string now = ScreenWithAttributes();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(quietMs)) {
            return true;
        }
    }
    return false;
}

bool TmuxSession::Ended() const {
    return fs::exists(Dir + "/exit");
}

int TmuxSession::WaitForExit(int timeoutMs) const {
    // The -1 for a timeout cannot be mistaken for a shell's exit status, which is never negative.
    if (!WaitUntil([&] { return Ended(); }, timeoutMs)) return -1;
    return std::atoi(ReadWhole(Dir + "/exit").c_str());
}

void TmuxSession::Resize(int width, int height) {
    Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::string TmuxSession::PaneFormat(const std::string& format) const {
    std::string value = Tmux({"display-message", "-p", "-t", "e2e", format});
    // Without the newline callers can compare with a bare "1", and Start can take an empty value
    // as failure.
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}
