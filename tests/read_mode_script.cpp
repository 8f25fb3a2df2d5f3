/*
 * Feeds a program batches of keys from the idle hook and keeps copies of the screen along the way.
 * RunScript resets the program and the platform, then hands over to RunScriptSteps, which sets the
 * hook, wraps the backend's pause, runs the steps and detaches both from its locals. The other
 * functions read kept screens, build key lists or run keys through the command loop without a
 * script.
 */
#include "read_mode_script.h"

#include "platform/pc/backend.h"
#include "platform/pc/pc.h"
#include "platform/terminal/backends.h"
#include "shell/command_loop.h"
#include "shell/start_up.h"

namespace {

// Null outside a script run, when RecordingPause only passes the call on.
std::vector<Screen>* PauseLog = nullptr;
void (*PlainPause)(unsigned) = nullptr;

void RecordingPause(unsigned milliseconds) {
    if (PauseLog) {
        Screen now(VideoMemory, VideoMemory + ScreenBytes);
        // Only neighbours are compared: screens A, A, B, A are kept as A, B, A.
        if (PauseLog->empty() || PauseLog->back() != now) PauseLog->push_back(std::move(now));
    }
    PlainPause(milliseconds);
}

} // namespace

ScriptResult RunScriptSteps(const std::function<void()>& steps, std::vector<Batch> batches) {
    ScriptResult script;
    size_t next = 0;
    bool done = false;
    SetIdleHook([&] {
        if (done) return;
        script.Screens.push_back(ScreenImage());
        // With two batches the third idle call ends up here, so three screens are kept and no more
        // keys are queued.
        if (next >= batches.size()) {
            done = true;
            return;
        }
        Batch& batch = batches[next++];
        if (batch.Before) batch.Before();
        for (KeyCode k : batch.Keys)
            KeyQueuePushCode(k);
    });
    // Wrapping twice would make PlainPause point at RecordingPause, which would then call itself
    // without end.
    if (ActiveBackend.Pause != RecordingPause) {
        PlainPause = ActiveBackend.Pause;
        ActiveBackend.Pause = RecordingPause;
    }
    PauseLog = &script.PauseScreens;
    script.Result = RunSteps(steps);
    PauseLog = nullptr;
    // The steps ended before the hook ran out of batches, so the final screen is still to be kept.
    if (!done) script.Screens.push_back(ScreenImage());
    // The hook refers to locals of this function and must not outlive it.
    SetIdleHook(nullptr);
    return script;
}

ScriptResult RunScript(Program& program, const std::vector<std::string>& parameters,
                       std::vector<Batch> batches) {
    program = Program();
    FreshPlatform();
    SetParameters(parameters);
    return RunScriptSteps([&] { StartProgram(program); }, std::move(batches));
}

std::string ScreenText(const Screen& screen, int row, int column, int length) {
    std::string text;
    // Each cell is a character byte, then its attribute: on 80 columns, row 2, column 3 starts at
    // byte 2 * (80 + 2) = 164.
    for (int i = 0; i < length; ++i)
        text += static_cast<char>(screen[2 * ((row - 1) * ScreenColumns + column - 1 + i)]);
    return text;
}

uint8_t ScreenAttr(const Screen& screen, int row, int column) {
    return screen[2 * ((row - 1) * ScreenColumns + column - 1) + 1];
}

bool AnyScreenShows(const std::vector<Screen>& screens, int row, int column,
                    const std::string& text) {
    for (const Screen& s : screens) {
        if (ScreenText(s, row, column, static_cast<int>(text.size())) == text) return true;
    }
    return false;
}

std::vector<KeyCode> Typed(const std::string& text, std::vector<KeyCode> after) {
    std::vector<KeyCode> keys;
    // Going through uint8_t keeps a byte such as 0xE9 at 233 where char is signed.
    for (char c : text)
        keys.push_back(static_cast<uint8_t>(c));
    keys.insert(keys.end(), after.begin(), after.end());
    return keys;
}

std::vector<KeyCode> Join(std::initializer_list<std::vector<KeyCode>> parts) {
    std::vector<KeyCode> keys;
    for (const std::vector<KeyCode>& p : parts)
        keys.insert(keys.end(), p.begin(), p.end());
    return keys;
}

RunResult PressInLoop(Program& program, std::initializer_list<KeyCode> keys,
                      const std::string& text, std::initializer_list<KeyCode> after) {
    Keys(keys);
    TypeText(text);
    Keys(after);
    return RunSteps(program, CommandLoop);
}
