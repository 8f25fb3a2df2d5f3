// Taking the terminal over through ncurses and giving it back.
#include "platform/terminal/terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <term.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "platform/terminal/key_decoder.h"

namespace {

void RefuseTerminalType(const char* terminalType, const char* problem) {
    const char* name = terminalType ? terminalType : std::getenv("TERM");
    std::fprintf(stderr, "vantor: cannot use the terminal type \"%s\"%s\n",
                 EscapeControlBytes(name ? name : "").c_str(), problem);
}

} // namespace

const char* Capability(const char* name) {
    char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

void SendCapability(const TerminalSession& session, const char* name) {
    const char* value = Capability(name);
    if (value == nullptr) return;
    // tputs hands each byte to a function that has no context: they are
    // gathered here, for one write. Nothing stays from one call to the next.
    static std::string text;
    text.clear();
    tputs(value, 1, [](int c) {
        text += static_cast<char>(c);
        return c;
    });
    if (write(session.OutputFd, text.data(), text.size()) < 0) {
        // Nothing more can be done for the terminal on the way out.
    }
}

bool TerminalTypeUsable(const char* terminalType, int fd, int& colours) {
    int error = 0;
    const char* problem = nullptr;
    if (setupterm(terminalType, fd, &error) != OK) {
        problem = "";
    } else {
        if (Capability("cup") == nullptr) problem = ": it cannot place the cursor";
        colours = tigetnum("colors");
        del_curterm(cur_term);
        cur_term = nullptr;
    }
    if (problem == nullptr) return true;
    RefuseTerminalType(terminalType, problem);
    return false;
}

bool OpenTerminalScreen(TerminalSession& session, FILE* input, FILE* output,
                        const char* terminalType) {
    std::setlocale(LC_ALL, "");
    session.Screen = newterm(terminalType, output, input);
    if (session.Screen == nullptr) {
        RefuseTerminalType(terminalType, "");
        return false;
    }
    set_term(session.Screen);
    session.OutputFd = fileno(output);
    PushRestore(session, [&session] {
        delscreen(session.Screen);
        session.Screen = nullptr;
    });
    // A terminal without an alternate screen (a VT100, the Linux console)
    // keeps what the program showed: it is cleared, the cursor top left.
    PushRestore(session, [&session] {
        if (Capability("rmcup") == nullptr) SendCapability(session, "clear");
    });
    return true;
}

void SetTerminalModes(TerminalSession& session) {
    raw(); // no signal, flow-control or line-editing keys
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    typeahead(-1); // every update is sent whole; frames are few anyway
    set_escdelay(static_cast<int>(KeyDecoder::EscapeDelayMs));
    PushRestore(session, [] { endwin(); });
    PushRestore(session, [] { curs_set(1); });
    if (session.Wheel) AskForWheel(session);
}

void AskForWheel(TerminalSession& session) {
    // The wheel's buttons only. ncurses asks the terminal for the reports
    // of button presses (not of every motion), so the terminal's own text
    // selection stays with Shift and the mouse. Wheel steps are never
    // clicks to be told apart, so no time is spent waiting for a release.
    mouseinterval(0);
    // The terminal's own reports, on the Linux console as on every other
    // terminal: ncurses is kept from loading the console mouse daemon's
    // library (which writes to the terminal behind the program's back),
    // unless the user has named the terminals for it.
    setenv("NCURSES_GPM_TERMS", "", 0);
    if (mousemask(BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr) == 0) return;
    PushRestore(session, [] { mousemask(0, nullptr); });
}

void BindDescribedKeys(KeyDecoder& decoder) {
    struct DescribedKey {
        const char* Name;
        uint16_t KeyCode;
    };
    const DescribedKey keys[] = {{"kNXT5", 256 + CtrlPgDnScanCode},
                                 {"kPRV5", 256 + CtrlPgUpScanCode}};
    for (const DescribedKey& key : keys) {
        const char* sequence = Capability(key.Name);
        if (sequence == nullptr) continue;
        int code = key_defined(sequence);
        if (code > 0) decoder.BindKeyCode(static_cast<uint32_t>(code), key.KeyCode);
    }
}

void QuietStandardError(TerminalSession& session) {
    if (isatty(STDERR_FILENO) != 1) return;
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
        if (saved >= 0) close(saved);
        if (null >= 0) close(null);
        return;
    }
    close(null);
    PushRestore(session, [saved] {
        dup2(saved, STDERR_FILENO);
        close(saved);
    });
}

void PushRestore(TerminalSession& session, std::function<void()> restore) {
    session.Restores.push_back(std::move(restore));
}

void GiveBackTerminal(TerminalSession& session) {
    if (!session.Active) return;
    session.Active = false;
    while (!session.Restores.empty()) {
        std::function<void()> restore = std::move(session.Restores.back());
        session.Restores.pop_back();
        restore();
    }
}
