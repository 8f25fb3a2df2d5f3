// The program: the command line, the terminal, then start-up.
#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "platform/terminal/backends.h"
#include "shell/batch.h"
#include "shell/start_up.h"

int main(int argc, char** argv) {
    DosKeepStandardHandles();
    int code = SetCommandLine(argc, argv);
    if (code >= 0) return code;
    if (std::string target; JournalToList(target)) return ListRecordedWrites(target);
    // A batch run never touches the terminal.
    if (BatchRunRequested()) return RunBatch();
    // A usage error is one whatever the terminal.
    if (code = CheckStartPlaceTarget(); code >= 0) return code;
    if (!StartTerminalBackend(MouseWheelWanted())) return 1;
    // In static storage: on the stack, where the sector buffer lands varies
    // from run to run, and read mode's grid is drawn slower on average.
    static Program program;
    // Ends the program itself, once, with the run's exit status.
    StartUp(program);
}
