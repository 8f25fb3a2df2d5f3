// The read-mode command loop, the question before quitting and the exit.
#pragma once

#include <string>

// Reads one key and runs its command.
void CommandLoop();
void ConfirmQuit(const std::string& interruptKeyName);
[[noreturn]] void ExitProgram();
