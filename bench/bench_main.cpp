// Runs every benchmark, or those named on the command line; the large ones
// only when named.
#include <cstdio>
#include <cstring>

#include "bench.h"
#include "platform/backend.h"
#include "platform/dos.h"

void StartHeadlessOn(const std::string& target) {
    StartHeadlessBackend();
    const char* argv[] = {"vantor", target.c_str()};
    SetCommandLine(2, argv);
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
    {"print", RunPrintBench},
    {"search-8gib", RunLargeSearchBench, true},
};

bool Wanted(const Benchmark& benchmark, int argc, char** argv) {
    const char* name = benchmark.Name;
    if (argc < 2) return !benchmark.OnlyWhenNamed;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    int failed = 0;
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
