// The test harness: runs the program headless with a command line and
// scripted keys on the test clock, and reads the screen back by row and
// column, counted from 1.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "shell/command_line.h"
#include "state/program.h"
#include "ui/screen_writer.h"

struct RunResult {
    bool Ended = false; // the program ended (ExitCode holds its code)
    int ExitCode = -1;
    bool KeysRanOut = false; // the program waited for a key after the script
};

// A fresh headless platform: blank screen, empty key queue, test clock at
// 12:00:00.00, no files open. Video mode 3 (colour) or 7 (monochrome).
void FreshPlatform(uint8_t videoMode = 3);

// Queues keys; text queues each character as its key code.
void Keys(std::initializer_list<KeyCode> keys);
void TypeText(const std::string& text);

// Runs a piece of the program until it returns, ends or waits for a key
// that the script does not hold.
RunResult RunSteps(const std::function<void()>& steps);
// The same for one of the program's procedures on program (CommandLoop,
// StartUp, a command).
template <typename Steps> RunResult RunSteps(Program& program, Steps steps) {
    return RunSteps([&] { steps(program); });
}
// Starts the whole program with these parameters (no program name) on a
// fresh platform after queuing the keys. program becomes a new run's value.
RunResult RunProgram(Program& program, const std::vector<std::string>& parameters,
                     std::initializer_list<KeyCode> keys = {});
// Writes bytes as a new target file (its path into path) and starts the
// program on it, until it waits for the first key.
RunResult RunOnNewTarget(Program& program, const std::string& bytes, std::string& path);
// Sets the command line without running anything: the test's own, which
// StartProgram gives start-up.
void SetParameters(const std::vector<std::string>& parameters);
const CommandLine& TestCommandLine();
// Start-up with the test's command line.
[[noreturn]] void StartProgram(Program& program);

// The screen.
std::string RowText(int row);                        // 80 characters
std::string TextAt(int row, int column, int length); // characters only
uint8_t CharAt(int row, int column);
uint8_t AttrAt(int row, int column);
// The whole screen (characters and attributes), to compare screens.
std::vector<uint8_t> ScreenImage();

// An environment variable as it was when saved; Restore puts it back (set
// to that value, or unset when it was not set).
struct SavedVariable {
    explicit SavedVariable(const char* name);
    void Restore() const;
    const char* Name;
    bool WasSet;
    std::string Value;
};

// Files for fixtures: a temporary directory removed at the end of the test
// binary, and whole-file reads and writes. XDG_STATE_HOME names a directory
// in it from the start of the binary, so that no write of a test reaches
// the write journals of the user who runs the tests.
std::string TempDir();
// A fresh directory that every user may enter and write (TempDir's are
// root's alone), removed at the end of the test binary too.
std::string SharedDir();
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
// n bytes whose value is (offset * 7 + seed) mod 256: easy to recognise.
std::string PatternBytes(size_t n, int seed = 0);
