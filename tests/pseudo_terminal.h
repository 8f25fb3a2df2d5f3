// A pseudo-terminal for the terminal back end, in the test's own process:
// the back end writes to its slave side while a thread gathers what
// arrives at the master side, and bytes typed at the master side reach the
// back end as a terminal's keys. Used by the back end's tests and by the
// benchmark of the bytes it sends. A program can be started on the slave
// side instead (StartOnTerminal), as the real binary's tests and
// benchmarks do.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A program to run on a pseudo-terminal.
struct TerminalProgram {
    std::vector<std::string> Argv; // Argv[0] is the file run
    // Its whole environment, as NAME=value (see EnvironmentWith).
    std::vector<std::string> Environment;
    // Its standard error goes to this file; empty: to the terminal.
    std::string ErrorPath;
};

// This process's environment with the given variables (NAME=value) set.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables) {
    std::vector<std::string> environment;
    auto nameOf = [](const std::string& variable) {
        return variable.substr(0, variable.find('='));
    };
    for (char** e = environ; *e != nullptr; ++e) {
        std::string variable = *e;
        bool replaced = false;
        for (const std::string& set : variables)
            replaced = replaced || nameOf(set) == nameOf(variable);
        if (!replaced) environment.push_back(variable);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    return environment;
}

// Starts the program with the terminal's slave side (slave) as its standard
// input and output, in a session of its own: the terminal is not its
// controlling terminal, so it gets no SIGHUP when the terminal hangs up.
// Nothing else of this process stays open in it, above all not the master
// side, which would keep the terminal from hanging up. Its pid, or -1.
inline pid_t StartOnTerminal(int slave, const TerminalProgram& program) {
    // Everything the child needs is made before the fork: this process may
    // have threads, and the child may only call what is safe after a fork.
    std::vector<std::string> strings = program.Argv;
    strings.insert(strings.end(), program.Environment.begin(), program.Environment.end());
    std::vector<char*> argv, envp;
    for (size_t i = 0; i < strings.size(); ++i)
        (i < program.Argv.size() ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const char* errorPath = program.ErrorPath.empty() ? nullptr : program.ErrorPath.c_str();
    pid_t pid = fork();
    if (pid == 0) {
        int err = errorPath ? open(errorPath, O_WRONLY | O_CREAT | O_TRUNC, 0600) : dup(slave);
        if (setsid() < 0 || err < 0) _exit(126);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() { Close(); }

    // Opens one of rows x columns; Input and Output are its slave side.
    bool Open(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        int slave = -1;
        if (openpty(&Master, &slave, nullptr, nullptr, &size) != 0) return false;
        Input = fdopen(slave, "r");
        Output = fdopen(dup(slave), "w");
        if (Input == nullptr || Output == nullptr) return false;
        Stopping = false;
        Reader = std::thread([this] { Read(); });
        return true;
    }

    void Close() {
        Stopping = true;
        if (Reader.joinable()) Reader.join();
        if (Input) std::fclose(Input);
        if (Output) std::fclose(Output);
        if (Master >= 0) close(Master);
        Input = Output = nullptr;
        Master = -1;
    }

    // The terminal goes away: its master side is closed, so that the slave
    // side reads as hung up. No SIGHUP is sent to a process that does not
    // have the terminal as its controlling terminal.
    void HangUp() {
        Stopping = true;
        if (Reader.joinable()) Reader.join();
        if (Master >= 0) close(Master);
        Master = -1;
    }

    // What the terminal has received since the last call, once nothing has
    // come for 50 ms.
    std::string Received() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Quiet for 50 ms, and nothing left unread in the terminal: a
            // reader held up by a busy machine has not yet taken it all.
            int unread = 0;
            if (ioctl(Master, FIONREAD, &unread) != 0) unread = 0;
            std::lock_guard<std::mutex> lock(Mutex);
            if (unread == 0 &&
                std::chrono::steady_clock::now() - LastRead > std::chrono::milliseconds(50)) {
                std::string text;
                text.swap(Text);
                return text;
            }
        }
    }

    // Starts a program on the terminal (see StartOnTerminal).
    pid_t Start(const TerminalProgram& program) { return StartOnTerminal(fileno(Input), program); }

    // Bytes typed at the terminal; false when they could not all be written.
    bool Type(const std::string& bytes) {
        return write(Master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    FILE* Input = nullptr;
    FILE* Output = nullptr;

  private:
    void Read() {
        char buffer[65536];
        while (!Stopping) {
            pollfd p{Master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            ssize_t n = read(Master, buffer, sizeof buffer);
            if (n <= 0) break;
            std::lock_guard<std::mutex> lock(Mutex);
            Text.append(buffer, static_cast<size_t>(n));
            LastRead = std::chrono::steady_clock::now();
        }
    }

    int Master = -1;
    std::thread Reader;
    std::mutex Mutex;
    std::string Text;
    std::chrono::steady_clock::time_point LastRead = std::chrono::steady_clock::now();
    std::atomic<bool> Stopping{false};
};
