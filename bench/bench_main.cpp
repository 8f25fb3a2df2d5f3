// Runs every benchmark, or those named on the command line; the large ones
// only when named.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "layout/disk_library.h"
#include "layout/image_container.h"
#include "platform/dos/dos.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "shell/start_up.h"

namespace {
// Filled by StartHeadlessOn and read by StartUpOnTarget, so the first must run before the second.
CommandLine BenchLine;
} // namespace

bool RunQuietly(const std::string& command) {
    // Stricter than TimeQuietCommand: here an exit status of 1 counts as failure too.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

double TimeQuietCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The value is a wait status, so WEXITSTATUS means something only once WIFEXITED holds. A
    // command the shell cannot find exits with 127 and gives -1, while a grep that matches nothing
    // exits with 1 and keeps its time.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return seconds;
}

std::string CommandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    pclose(pipe);
    return text;
}

void StartHeadlessOn(const std::string& target) {
    StartHeadlessBackend();
    const char* argv[] = {"vantor", target.c_str()};
    ReadCommandLine(2, argv, BenchLine);
}

void StartUpOnTarget(Program& program) {
    StartUp(program, BenchLine);
}

double TimeKeysToNextWait(const std::string& target, Program& program,
                          const std::function<void()>& queueKeys,
                          const std::function<void()>& atNext) {
    using Clock = std::chrono::steady_clock;
    StartHeadlessOn(target);
    int waits = 0;
    Clock::time_point start, end;
    // The count goes up inside the first test, so the second wait fails that test with waits at 1
    // and reaches the else branch with waits at 2. Later waits match neither branch and leave the
    // measurement alone.
    SetIdleHook([&] {
        if (waits++ == 0) {
            queueKeys();
            // Taken after queueKeys, so that filling the queue is not part of the time.
            start = Clock::now();
        } else if (waits == 2) {
            end = Clock::now();
            if (atNext) atNext();
        }
    });
    bool ended = false;
    try {
        // This call does not return; it is left by an exception. KeysExhausted is the normal way
        // out, and ProgramEnded makes the result -1.
        StartUpOnTarget(program);
    } catch (const KeysExhausted&) {
    } catch (const ProgramEnded&) {
        ended = true;
    }
    // The hook refers to locals of this call, so it must be gone before they are.
    SetIdleHook(nullptr);
    // With fewer than two waits, end was never set.
    if (ended || waits < 2) return -1;
    return std::chrono::duration<double>(end - start).count();
}

namespace {

struct Benchmark {
    const char* Name;
    int (*Run)();
    bool OnlyWhenNamed = false;
};

const Benchmark Benchmarks[] = {
    {"terminal-bytes", RunTerminalBytesBench},
    {"browser", RunBrowserBench},
    {"recovery-range", RunRecoveryBench},
    {"read-mode", RunReadModeBench},
    {"search", RunSearchBench},
    {"batch", RunBatchBench},
    {"journal", RunJournalBench},
    {"open-check", RunOpenCheckBench},
    {"print", RunPrintBench},
    {"layout", RunLayoutBench},
    {"examine", RunExamineBench},
    {"search-8gib", RunLargeSearchBench, true},
    {"images", RunImageBench, true},
};

bool Wanted(const Benchmark& benchmark, int argc, char** argv) {
    const char* name = benchmark.Name;
    if (argc < 2) return !benchmark.OnlyWhenNamed;
    for (int i = 1; i < argc; ++i) {
        // Whole names only: "search" does not select "search-8gib".
        if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // The disk library's code is linked in, in place of the program's module.
    UseDiskLibraryInProcess();
    InstallImageContainers();
    int failed = 0;
    // Table order decides the order of the runs, and a benchmark named twice runs once.
    for (const Benchmark& benchmark : Benchmarks) {
        if (!Wanted(benchmark, argc, argv)) continue;
        std::printf("== %s\n", benchmark.Name);
        std::fflush(stdout);
        if (benchmark.Run() != 0) {
            std::printf("-- %s: outside its targets\n", benchmark.Name);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
