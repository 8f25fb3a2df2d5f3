// What the check of a target's use by the system costs each open for
// reading and writing: on this machine as it is, against an open for
// reading only (which makes no check), and on a device tree and tables of
// the benchmark's own as large as a machine with a thousand loop devices
// and a thousand mounts has.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"

namespace {

namespace fs = std::filesystem;

constexpr int Rounds = 2000;
constexpr int LargeRounds = 50;
constexpr int LoopCount = 1000;
constexpr int MountCount = 1000;
// Once per open, and an open is a user's command: well under what a key
// may take.
constexpr double TargetMs = 20.0;

void WriteText(const std::string& path, const std::string& text) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

// Milliseconds per open and close of name with access.
double TimeOpens(const std::string& name, DosAccess access, int rounds) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        DosFile file;
        if (DosOpenFile(name, access, file) != DosOk) return -1;
        DosCloseFile(file);
    }
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

// A tree of LoopCount loop devices, every other one with a file of the
// directory behind it (none of them the target), and tables of MountCount
// mounts of them and of a few swap files.
void MakeLargeSystem(const std::string& dir) {
    for (int i = 0; i < LoopCount; ++i) {
        std::string name = "loop" + std::to_string(i);
        std::string device = dir + "/sys/devices/virtual/block/" + name;
        fs::create_directories(device);
        std::string number = "7:" + std::to_string(i);
        WriteText(device + "/dev", number + "\n");
        fs::create_directories(dir + "/sys/dev/block");
        fs::create_directories(dir + "/sys/block");
        fs::create_symlink(device, dir + "/sys/dev/block/" + number);
        fs::create_symlink(device, dir + "/sys/block/" + name);
        if (i % 2 == 0) {
            std::string file = dir + "/image" + std::to_string(i);
            WriteText(file, "x");
            fs::create_directories(device + "/loop");
            WriteText(device + "/loop/backing_file", file + "\n");
        }
    }
    std::string mounts, swaps = "Filename Type Size Used Priority\n";
    for (int i = 0; i < MountCount; ++i) {
        mounts += std::to_string(100 + i) + " 1 7:" + std::to_string(i % LoopCount) + " / /mnt/m" +
                  std::to_string(i) + " rw,relatime - ext4 /dev/loop" +
                  std::to_string(i % LoopCount) + " rw\n";
    }
    for (int i = 0; i < 4; ++i)
        swaps += dir + "/image" + std::to_string(2 * i + 1) + " file 1024 0 -2\n";
    WriteText(dir + "/mountinfo", mounts);
    WriteText(dir + "/swaps", swaps);
}

} // namespace

int RunOpenCheckBench() {
    char pattern[] = "/tmp/vantor-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string dir = pattern;
    std::string target = dir + "/target.img";
    WriteText(target, std::string(4096, '\0'));
    StartHeadlessBackend();
    int failed = 0;

    double readOnly = TimeOpens(target, DosAccess::ReadOnly, Rounds);
    double readWrite = TimeOpens(target, DosAccess::ReadWrite, Rounds);
    std::printf("this machine: open for reading and writing (checked) %.3f ms, for reading only "
                "(no check) %.3f ms\n",
                readWrite, readOnly);

    MakeLargeSystem(dir);
    SetDeviceTreeForTest(dir + "/sys");
    SetSystemTablesForTest(dir + "/mountinfo", dir + "/swaps");
    double large = TimeOpens(target, DosAccess::ReadWrite, LargeRounds);
    SetSystemTablesForTest("", "");
    SetDeviceTreeForTest("");
    std::printf("%d loop devices (%d with a file), %d mounts: open for reading and writing %.3f "
                "ms\n",
                LoopCount, LoopCount / 2, MountCount, large);

    for (double ms : {readWrite, large}) {
        if (ms < 0 || ms > TargetMs) failed = 1;
    }
    std::printf("target: each open under %.0f ms\n", TargetMs);
    DosCloseAll();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return failed;
}
