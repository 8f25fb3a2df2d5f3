// The read-mode command loop, the question before quitting and the exit.
#pragma once

#include <string>

#include "ui/screen_writer.h"

// Reads keys and runs their commands until QuitRequested.
void CommandLoop();
// Runs the command bound to key (Beep for a key without one), first
// removing the found-bytes highlight for the keys that clear it.
void RunReadCommand(KeyCode key);
void ConfirmQuit(const std::string& interruptKeyName);
[[noreturn]] void ExitProgram();
