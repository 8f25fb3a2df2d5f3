// Key scripts in stages: one run of a piece of the program takes several
// scripts in turn, and after each one has been used up a check reads the
// screen as it stands, in the middle of a command if need be (edit mode, a
// prompt, a help window).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "harness.h"

struct KeyStage {
    std::vector<KeyCode> Keys;
    std::function<void()> Check;
};

inline RunResult RunStages(const std::vector<KeyStage>& stages,
                           const std::function<void()>& steps) {
    size_t next = 0;
    auto queue = [&] {
        for (KeyCode k : stages[next].Keys)
            KeyQueuePushCode(k);
    };
    SetIdleHook([&] {
        if (next >= stages.size()) return;
        if (stages[next].Check) stages[next].Check();
        if (++next < stages.size()) queue();
    });
    if (!stages.empty()) queue();
    RunResult result = RunSteps(steps);
    SetIdleHook(nullptr);
    // A program that ended on the last stage's keys is checked as it ended.
    if (result.Ended && next + 1 == stages.size()) {
        if (stages[next].Check) stages[next].Check();
        ++next;
    }
    // Every stage ran.
    EXPECT_EQ(next, stages.size());
    return result;
}
