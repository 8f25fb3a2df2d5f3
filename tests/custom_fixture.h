// Fixtures of the customisation tests: program files holding a settings
// record, keys fed one at a time, and a fresh start of the program state.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "custom/program_file.h"
#include "custom/settings_block.h"
#include "harness.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "shell/start_up.h"

// A copy of the built program in dir, with the original's permissions.
inline std::string CopyOfProgram(const std::string& dir, const std::string& name = "vantor") {
    std::string copy = dir + "/" + name;
    std::filesystem::copy_file(VANTOR_BINARY, copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

// A small stand-in for the program file: the settings record (with the
// given settings) at byte 1024, between recognisable bytes.
inline std::string RecordFileBytes(const Settings& settings) {
    std::string record(reinterpret_cast<const char*>(SettingsRecordImage.data()), SectorSize);
    SettingsIntoRecord(settings, reinterpret_cast<uint8_t*>(record.data()));
    return PatternBytes(1024, 3) + record + PatternBytes(300, 5);
}
inline constexpr int RecordFileOffset = 1024;

inline Settings BuiltInSettings() {
    return SettingsFromRecord(SettingsRecordImage.data());
}

// The program as a start without parameters leaves it (a new value), on a
// fresh headless platform, with no customisation running.
inline void FreshStart(Program& program, const std::vector<std::string>& parameters = {},
                       uint8_t videoMode = 3) {
    program = Program();
    FreshPlatform(videoMode);
    ToolkitInit(program.Windows);
    SetParameters(parameters);
    SetBuiltInSettings(program.Settings);
    InitState(program, TestCommandLine());
}

// Feeds the keys one at a time, each only when the program waits for a
// key (so that timed waits run out on the test clock instead of taking
// them). beforeKey(i) runs when key i is asked for, to look at the screen
// as it is then; it is also run with i = keys.size() when the program asks
// for one more key than the script holds.
inline void FeedKeys(std::vector<KeyCode> keys, std::function<void(size_t)> beforeKey = nullptr) {
    auto next = std::make_shared<size_t>(0);
    SetIdleHook([keys = std::move(keys), beforeKey = std::move(beforeKey), next] {
        size_t i = *next;
        if (beforeKey) beforeKey(i);
        if (i < keys.size()) {
            KeyQueuePushCode(keys[i]);
            ++*next;
        }
    });
}

inline std::vector<KeyCode> Repeat(KeyCode key, int count) {
    return std::vector<KeyCode>(static_cast<size_t>(count), key);
}

inline std::vector<KeyCode> Join(std::initializer_list<std::vector<KeyCode>> parts) {
    std::vector<KeyCode> keys;
    for (const auto& part : parts)
        keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

// The positions where two byte strings differ (the shorter length only).
inline std::vector<size_t> DifferingOffsets(const std::string& a, const std::string& b) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) offsets.push_back(i);
    }
    return offsets;
}

inline unsigned FileMode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}
