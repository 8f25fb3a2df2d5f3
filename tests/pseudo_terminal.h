// A pseudo-terminal for the terminal back end, in the test's own process:
// the back end writes to its slave side while a thread gathers what
// arrives at the master side, and bytes typed at the master side reach the
// back end as a terminal's keys. Used by the back end's tests and by the
// benchmark of the bytes it sends.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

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
            std::lock_guard<std::mutex> lock(Mutex);
            if (std::chrono::steady_clock::now() - LastRead > std::chrono::milliseconds(50)) {
                std::string text;
                text.swap(Text);
                return text;
            }
        }
    }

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
