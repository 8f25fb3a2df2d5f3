// How long the directory browser takes over a directory of 100,000 files:
// reading and sorting the listing, showing its first page, and paging
// through all of it with PgDn, End and Home, on the headless back end.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "choose/directory_browser.h"
#include "platform/dos/dos.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "ui/screen_writer.h"

namespace {

constexpr int EntryCount = 100000;
constexpr double TargetSeconds = 0.5; // "well under a second"

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool MakeFiles(const std::string& dir) {
    for (int i = 0; i < EntryCount; ++i) {
        // Names of every layout: 8 + 3, longer, without an extension.
        char name[64];
        std::snprintf(name, sizeof name,
                      i % 3 == 0   ? "f%07d.dat"
                      : i % 3 == 1 ? "file-%07d.txt"
                                   : "F%07d",
                      (i * 7919) % EntryCount);
        int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) return false;
        close(fd);
    }
    return true;
}

// One browser run over the current directory with these keys; Esc ends it.
double TimeBrowser(const std::vector<KeyCode>& keys) {
    StartHeadlessBackend();
    for (KeyCode k : keys)
        KeyQueuePushCode(k);
    KeyQueuePushCode(KeyEsc);
    BrowserState browser;
    WindowStack windows;
    auto start = std::chrono::steady_clock::now();
    DirectoryBrowser(browser, windows, 4, 45, "", 0x1E);
    return SecondsSince(start);
}

} // namespace

int RunBrowserBench() {
    char pattern[] = "/tmp/vantor-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string dir = pattern;
    std::string start;
    DosGetCurrentDirectory(start);

    auto made = std::chrono::steady_clock::now();
    bool ok = MakeFiles(dir);
    std::printf("created %d files in %.2f s (not measured against a target)\n", EntryCount,
                SecondsSince(made));
    int failed = ok ? 0 : 1;
    if (ok && DosChangeDirectory(dir) == DosOk) {
        std::vector<DosDirEntry> entries;
        auto read = std::chrono::steady_clock::now();
        DosReadDirectory(".", entries);
        double readSeconds = SecondsSince(read);
        std::printf("DosReadDirectory (read, stat, sort): %zu entries in %.3f s\n", entries.size(),
                    readSeconds);

        double firstPage = TimeBrowser({});
        std::printf("browser: list, first page, Esc: %.3f s\n", firstPage);

        std::vector<KeyCode> paging(EntryCount / 18 + 1, KeyPgDn);
        paging.push_back(KeyHome);
        paging.push_back(KeyEnd);
        paging.insert(paging.end(), 500, KeyPgUp);
        double allPages = TimeBrowser(paging);
        std::printf("browser: list, %zu page keys, Esc: %.3f s\n", paging.size(), allPages);

        for (double seconds : {firstPage, allPages}) {
            if (seconds > TargetSeconds) failed = 1;
        }
        std::printf("target: each run under %.1f s\n", TargetSeconds);
    }
    DosChangeDirectory(start);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failed;
}
