// The program: the command line, the terminal, then start-up.
#include "layout/image_container.h"
#include "platform/dos/dos.h"
#include "platform/terminal/backends.h"
#include "shell/batch.h"
#include "shell/command_line.h"
#include "shell/start_up.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build: libewf (20140813) loses the chunk buffer of a
// missing or damaged chunk on its first read, which no caller can free;
// the libraries' own leak is kept out of the program's leak report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libewf_chunk_data_initialize\n"
           "leak:libcerror_error_initialize\n"
           "leak:libcerror_error_set\n"
           "leak:libcerror_error_resize\n";
}
#endif

int main(int argc, char** argv) {
    DosKeepStandardHandles();
    // Image containers open as their disks (the disk library is loaded for
    // the first one).
    InstallImageContainers();
    // A usage error is one whatever the terminal: it is found first.
    CommandLine line;
    if (int code = ReadCommandLine(argc, argv, line); code >= 0) return code;
    if (line.ListJournal) return ListRecordedWrites(line.JournalTarget);
    // A batch run never touches the terminal.
    if (line.Options.Batch != BatchAction::None) return RunBatch(line);
    if (!StartTerminalBackend(!line.NoMouse)) return 1;
    // In static storage: on the stack, where the sector buffer lands varies
    // from run to run, and read mode's grid is drawn slower on average.
    static Program program;
    // Ends the program itself, once, with the run's exit status.
    StartUp(program, line);
}
