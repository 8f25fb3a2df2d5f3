// A real terminal for end-to-end tests: a tmux server of the test's own
// (its socket in a fresh temporary directory), one pane of a given size and terminal type running
// one command, keys sent as tmux key names or as the raw bytes a terminal
// sends, and the pane read back as text or with its attributes.
//
// Waits poll the pane until a deadline instead of sleeping: a fast run
// takes as long as the program needs, a slow (sanitizer) run gets the
// generous default deadline.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TmuxOptions {
    std::string Term = "xterm-256color";
    int Width = 80, Height = 25;
    // Extra environment of the command, as NAME=value.
    std::vector<std::string> Environment;
    // The command's working directory; empty: the current one.
    std::string Directory;
};

class TmuxSession {
  public:
    static constexpr int DefaultTimeoutMs = 10000;

    // tmux can be run at all.
    static bool Available();

    TmuxSession();
    ~TmuxSession(); // kills the server
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Runs argv (the program and its arguments) in a new pane. After the
    // command ends its exit code is kept and the pane stays as it was.
    // False when tmux would not start the session.
    bool Start(const std::vector<std::string>& argv, const TmuxOptions& options = {});

    // Keys by tmux name, one tmux command for all ("F1", "S-F2", "Enter", "C-p").
    void Keys(const std::vector<std::string>& names);
    void Key(const std::string& name) { Keys({name}); }
    // Text typed character by character.
    void Type(const std::string& text);
    // Raw bytes as the terminal sends them, in one write to the pane.
    void Bytes(const std::string& bytes);

    // The pane as text (-p), or with its attributes as escape sequences (-e).
    std::string Screen() const;
    std::string ScreenWithAttributes() const;
    // The pane as it looks: each cell's character with the attributes that
    // show on it (a blank's foreground and boldness do not), one line a
    // row; two screens that look the same give the same string, however
    // the program drew them.
    std::string LookOfScreen() const;
    bool Shows(const std::string& text) const { return Screen().find(text) != std::string::npos; }

    // Polls until the condition holds; false when the deadline passed.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = DefaultTimeoutMs) const;
    bool WaitFor(const std::string& text, int timeoutMs = DefaultTimeoutMs) const;
    bool WaitForGone(const std::string& text, int timeoutMs = DefaultTimeoutMs) const;
    // The screen stays the same for quietMs: whatever the last key drew
    // is on it. False when it kept changing until the deadline.
    bool WaitForQuiet(int quietMs = 150, int timeoutMs = DefaultTimeoutMs) const;

    // The command's exit code once it has ended; -1 at the deadline.
    int WaitForExit(int timeoutMs = DefaultTimeoutMs) const;
    bool Ended() const;

    // Resizes the window (and with it the pane).
    void Resize(int width, int height);
    // A format of the pane, e.g. "#{alternate_on}".
    std::string PaneFormat(const std::string& format) const;

    const std::string& Directory() const { return Dir; }

  private:
    std::string Tmux(const std::vector<std::string>& arguments) const;
    std::string Dir, Socket;
    bool Started = false;
};

// The look of a capture taken with attributes (capture-pane -e).
std::string LookOfCapture(const std::string& capture);
// A pane's text split into its lines.
std::vector<std::string> PaneLines(const std::string& text);

// Quotes a word for sh.
std::string ShellQuoted(const std::string& word);
