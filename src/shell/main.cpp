// The program: the command line, the terminal, then start-up.
#include <cstdio>

#include "platform/backend.h"
#include "platform/dos.h"
#include "shell/command_loop.h"
#include "shell/program_state.h"

namespace {
// A termination signal ends the program the way quitting does.
void TerminateLikeQuitting() {
    ExitProgram();
}
} // namespace

int main(int argc, char** argv) {
    int code = SetCommandLine(argc, argv);
    if (code >= 0) return code;
    if (!StartTerminalBackend()) return 1;
    SetTerminationHandler(TerminateLikeQuitting);
    StartUp();
    return 0;
}
