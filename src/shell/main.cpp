// The program: the command line, the terminal, then start-up.
#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc/backend.h"
#include "shell/batch.h"
#include "shell/command_loop.h"
#include "shell/start_up.h"

namespace {
// A termination signal ends the program the way quitting does, with the
// exit status that names the signal.
void TerminateLikeQuitting(void* program, int exitCode) {
    ExitProgram(*static_cast<Program*>(program), exitCode);
}
} // namespace

int main(int argc, char** argv) {
    DosKeepStandardHandles();
    int code = SetCommandLine(argc, argv);
    if (code >= 0) return code;
    if (std::string target; JournalToList(target)) return ListRecordedWrites(target);
    // A batch run never touches the terminal.
    if (BatchRunRequested()) return RunBatch();
    // A usage error is one whatever the terminal.
    if (code = CheckStartPlaceTarget(); code >= 0) return code;
    if (!StartTerminalBackend()) return 1;
    // In static storage: on the stack, where the sector buffer lands varies
    // from run to run, and read mode's grid is drawn slower on average.
    static Program program;
    SetTerminationHandler(TerminateLikeQuitting, &program);
    StartUp(program);
    return 0;
}
