// The data window and the structure view on their hot paths, headless on
// a 16 MiB MBR disk whose first partition holds FAT16 (made by sfdisk and
// mkfs.fat):
//  - a key in edit mode with the data window open (it is drawn again
//    after every key), against the same keys with it closed;
//  - Ctrl-T at the partition's first sector, the first time on the target
//    (the layout read) and again (the layout kept);
//  - `vantor --struct auto` as a whole process, against `fsstat` on the
//    same file system.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "platform/pc/backend.h"
#include "platform/pc/pc.h"
#include "shell/start_up.h"
#include "state/program.h"
#include "ui/screen_writer.h"

namespace {

constexpr int EditKeys = 20000;
constexpr int ViewOpens = 10000;

std::string MakeDisk(const std::string& dir) {
    const std::string disk = dir + "/disk.img";
    const std::string path = "PATH=$PATH:/sbin:/usr/sbin; ";
    if (!RunQuietly(path + "truncate -s 16M " + disk) ||
        !RunQuietly(path + "printf 'label: dos\\nstart=2048, size=20480, type=e\\n' | sfdisk -q " +
                    disk) ||
        !RunQuietly(path + "mkfs.fat -F 16 -s 1 -n VFAT16 --offset 2048 " + disk + " 10240"))
        return "";
    return disk;
}

void Push(KeyCode key, int times = 1) {
    for (int i = 0; i < times; ++i)
        KeyQueuePushCode(key);
}

void GoToPartition() {
    Push(KeyF4);
    for (char c : std::string("2048"))
        Push(static_cast<KeyCode>(c));
    Push(KeyEnter);
}

// Microseconds per edit-mode key: F3, Ctrl-D when open, then Right keys.
double MicrosecondsPerEditKey(const std::string& disk, bool window) {
    Program program;
    const double seconds = TimeKeysToNextWait(disk, program, [&] {
        Push(KeyF3);
        if (window) Push(KeyCtrlD);
        Push(KeyRight, EditKeys);
    });
    return seconds < 0 ? -1 : seconds * 1e6 / EditKeys;
}

// Milliseconds from Ctrl-T at the partition's first sector to its window,
// opened count times (Esc between them): the first, then each after it.
double MillisecondsOfViews(const std::string& disk, int count) {
    Program program;
    const double seconds = TimeKeysToNextWait(disk, program, [&] {
        GoToPartition();
        for (int i = 0; i < count; ++i) {
            if (i > 0) Push(KeyEsc);
            Push(KeyCtrlT);
        }
    });
    return seconds < 0 ? -1 : seconds * 1e3;
}

// The best and the median of runs of a whole command, in milliseconds.
void TimeCommand(const char* what, const std::string& command) {
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const bool ran = RunQuietly(command);
        const auto end = std::chrono::steady_clock::now();
        if (!ran) {
            std::printf("  %s: failed\n", what);
            return;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("  %-44s best %.2f ms, median %.2f ms\n", what, times.front(),
                times[times.size() / 2]);
}

} // namespace

int RunExamineBench() {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("vantor-examine-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(dir);
    const std::string disk = MakeDisk(dir);
    if (disk.empty()) {
        std::printf("  sfdisk or mkfs.fat is missing: skipped\n");
        std::filesystem::remove_all(dir);
        return 0;
    }
    double closed = 1e9, open = 1e9;
    for (int round = 0; round < 5; ++round) {
        closed = std::min(closed, MicrosecondsPerEditKey(disk, false));
        open = std::min(open, MicrosecondsPerEditKey(disk, true));
    }
    std::printf("  edit-mode Right, data window open: %.2f us a key (closed: %.2f us)\n", open,
                closed);
    double first = 1e9, many = 1e9;
    for (int round = 0; round < 3; ++round) {
        first = std::min(first, MillisecondsOfViews(disk, 1));
        many = std::min(many, MillisecondsOfViews(disk, ViewOpens));
    }
    std::printf("  Ctrl-T at the boot sector: first %.2f ms (layout read), then %.3f ms each\n",
                first, (many - first) / (ViewOpens - 1));
    TimeCommand("vantor --struct auto --sector 2048 (process)",
                std::string(VANTOR_BINARY) + " --struct auto --sector 2048 " + disk);
    TimeCommand("fsstat -o 2048 (process)", "fsstat -o 2048 " + disk);
    std::filesystem::remove_all(dir);
    // The aim: a key with the window open stays under 50 us.
    return open >= 0 && open < 50 ? 0 : 1;
}
