#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "layout/disk_library.h"
#include "layout/image_container.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_journal_files.h"
#include "platform/pc/pc.h"
#include "shell/start_up.h"

void FreshPlatform(uint8_t videoMode) {
    StartHeadlessBackend(videoMode);
}

void Keys(std::initializer_list<KeyCode> keys) {
    for (KeyCode k : keys)
        KeyQueuePushCode(k);
}

void TypeText(const std::string& text) {
    for (char c : text)
        KeyQueuePushCode(static_cast<uint8_t>(c));
}

RunResult RunSteps(const std::function<void()>& steps) {
    RunResult result;
    try {
        steps();
    } catch (const ProgramEnded& end) {
        result.Ended = true;
        result.ExitCode = end.Code;
    } catch (const KeysExhausted&) {
        result.KeysRanOut = true;
    }
    return result;
}

namespace {
CommandLine TestLine;
} // namespace

void SetParameters(const std::vector<std::string>& parameters) {
    std::vector<const char*> argv{"vantor"};
    for (const std::string& p : parameters)
        argv.push_back(p.c_str());
    ReadCommandLine(static_cast<int>(argv.size()), argv.data(), TestLine);
}

const CommandLine& TestCommandLine() {
    return TestLine;
}

void StartProgram(Program& program) {
    StartUp(program, TestLine);
}

RunResult RunProgram(Program& program, const std::vector<std::string>& parameters,
                     std::initializer_list<KeyCode> keys) {
    program = Program();
    FreshPlatform();
    Keys(keys);
    SetParameters(parameters);
    return RunSteps(program, StartProgram);
}

RunResult RunOnNewTarget(Program& program, const std::string& bytes, std::string& path) {
    path = TempDir() + "/target.bin";
    WriteFileBytes(path, bytes);
    return RunProgram(program, {path});
}

SavedVariable::SavedVariable(const char* name) : Name(name) {
    const char* value = std::getenv(name);
    // WasSet keeps an unset variable apart from one set to an empty string, which Value alone
    // cannot do.
    WasSet = value != nullptr;
    Value = value ? value : "";
}

void SavedVariable::Restore() const {
    if (WasSet) {
        setenv(Name, Value.c_str(), 1);
    } else {
        unsetenv(Name);
    }
}

std::string RowText(int row) {
    return TextAt(row, 1, ScreenColumns);
}

std::string TextAt(int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text += static_cast<char>(CharAt(row, column + i));
    return text;
}

uint8_t CharAt(int row, int column) {
    // Each cell takes two bytes, the character first: row 2, column 3 is at 2 * (80 + 2) = 164,
    // and its attribute at 165. Nothing checks the range, so callers must stay on the screen.
    return VideoMemory[2 * ((row - 1) * ScreenColumns + column - 1)];
}

uint8_t AttrAt(int row, int column) {
    return VideoMemory[2 * ((row - 1) * ScreenColumns + column - 1) + 1];
}

std::vector<uint8_t> ScreenImage() {
    return {VideoMemory, VideoMemory + ScreenBytes};
}

namespace {
// The directories made in /tmp for the test binary, removed when it ends.
struct TemporaryDirectories {
    std::vector<std::string> Made;
    std::string Root; // TempDir's, made on first use
    int Counter = 0;
    ~TemporaryDirectories() {
        for (const std::string& dir : Made) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
    std::string Make(const std::string& kind) {
        std::string pattern = "/tmp/vantor-" + kind + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return {};
        Made.push_back(pattern);
        return pattern;
    }
};
TemporaryDirectories Temporary;
} // namespace

std::string TempDir() {
    if (Temporary.Root.empty()) Temporary.Root = Temporary.Make("test");
    std::string dir = Temporary.Root + "/t" + std::to_string(++Temporary.Counter);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string SharedDir() {
    std::string dir = Temporary.Make("shared");
    chmod(dir.c_str(), 0777);
    return dir;
}

namespace {
// Every write of a test is journalled in the test binary's own temporary
// directory, never in the home of whoever runs the tests, and so is every
// write of a program that a test starts (they inherit the environment).
// Tests of the journal point XDG_STATE_HOME at a directory of their own.
// Where a test names another user's directory, the journal would go to the
// home that the password database gives: a directory of the binary's too.
struct TestStateHome {
    TestStateHome() {
        setenv("XDG_STATE_HOME", (TempDir() + "/state").c_str(), 1);
        DosSetUserHomeForTest(TempDir() + "/user-home");
    }
};
TestStateHome StateHome;

// The disk library's code is linked into the tests, in place of the module
// that the program loads; image containers open as their disks as in the
// program (tests/disk_module_test.cpp runs the program, which loads the
// module).
struct LinkedDiskLibrary {
    LinkedDiskLibrary() {
        UseDiskLibraryInProcess();
        InstallImageContainers();
    }
};
LinkedDiskLibrary DiskLibrary;
} // namespace

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string PatternBytes(size_t n, int seed) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
    return bytes;
}
