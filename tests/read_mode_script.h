// Runs the whole program in batches of keys, keeping the screen each time
// it waits for the next batch, and the screens shown during its pauses
// (message boxes, error words, the banner): what the user would see.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

using Screen = std::vector<uint8_t>;

struct Batch {
    std::vector<KeyCode> Keys;
    // Runs just before the keys are queued (to change state as another
    // command would, or to look at it).
    std::function<void()> Before;
};

struct ScriptResult {
    RunResult Result;
    // Screens[i]: the screen when the program waited for batch i; the last
    // one is the screen after the last batch.
    std::vector<Screen> Screens;
    // Every screen shown during a pause that differed from the one before.
    std::vector<Screen> PauseScreens;
};

// A fresh platform, the command line, then StartUp fed with the batches;
// program becomes a new run's value.
ScriptResult RunScript(Program& program, const std::vector<std::string>& parameters,
                       std::vector<Batch> batches);
// The same on the running program: the batches feed whatever steps do.
ScriptResult RunScriptSteps(const std::function<void()>& steps, std::vector<Batch> batches);

// Reading a kept screen, row and column from 1.
std::string ScreenText(const Screen& screen, int row, int column, int length);
uint8_t ScreenAttr(const Screen& screen, int row, int column);
// True when some kept screen shows text at row and column.
bool AnyScreenShows(const std::vector<Screen>& screens, int row, int column,
                    const std::string& text);

// The keys, then the text typed, then the keys after it, run through the
// read-mode command loop (and the windows and modes its keys open) until
// they run out.
RunResult PressInLoop(Program& program, std::initializer_list<KeyCode> keys,
                      const std::string& text = "", std::initializer_list<KeyCode> after = {});

// Key lists for batches: a typed text followed by the keys after it (Enter
// unless told), and several lists joined.
std::vector<KeyCode> Typed(const std::string& text, std::vector<KeyCode> after = {KeyEnter});
std::vector<KeyCode> Join(std::initializer_list<std::vector<KeyCode>> parts);
