// Copying a range of 10,001 sectors from a cached image into a new recovery
// file (F1, then Shift-F2 from 30000 to 40000) on the headless back end,
// timed against dd copying the same sectors in the same run. The two files
// must be byte-identical.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "platform/dos/dos.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "recovery/recovery_file.h"
#include "shell/start_up.h"
#include "ui/screen_writer.h"

namespace {

constexpr int64_t FirstSector = 30000;
constexpr int64_t SectorCount = 10001;
constexpr int64_t ImageSectors = 40960;
constexpr double MostTimesDd = 3.0;
constexpr int Rounds = 5;

using Clock = std::chrono::steady_clock;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void PushText(const std::string& text) {
    for (char c : text)
        KeyQueuePushCode(static_cast<uint8_t>(c));
}

// One run of the program on the image: the first wait opens the recovery
// file, the second asks for the range and starts the clock, the third
// (back in the command loop after the range) stops it.
double TimeProgramCopy(const std::string& image, const std::string& saveName) {
    StartHeadlessOn(image);
    Program program;
    int waits = 0;
    Clock::time_point start, end;
    SetIdleHook([&] {
        switch (waits++) {
        case 0:
            KeyQueuePushCode(KeyF1);
            PushText(saveName + "\r");
            break;
        case 1:
            KeyQueuePushCode(KeyShiftF2);
            PushText(std::to_string(FirstSector) + "\r");
            PushText(std::to_string(FirstSector + SectorCount - 1) + "\r");
            start = Clock::now();
            break;
        default:
            end = Clock::now();
            break; // no keys: the run ends
        }
    });
    try {
        StartUpOnTarget(program);
    } catch (const KeysExhausted&) {
    } catch (const ProgramEnded&) {
        return -1;
    }
    SetIdleHook(nullptr);
    CloseRecoveryFile(program);
    if (waits < 3) return -1;
    return std::chrono::duration<double>(end - start).count();
}

double TimeDd(const std::string& image, const std::string& out) {
    std::string command = "dd if='" + image + "' of='" + out +
                          "' bs=512 skip=" + std::to_string(FirstSector) +
                          " count=" + std::to_string(SectorCount) + " status=none";
    auto start = Clock::now();
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

} // namespace

int RunRecoveryBench() {
    char pattern[] = "/tmp/vantor-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string dir = pattern;
    std::string start;
    DosGetCurrentDirectory(start);
    if (chdir(dir.c_str()) != 0) return 1;

    // A recognisable image, read once so that both copies find it cached.
    std::string image = dir + "/image.img";
    {
        std::string bytes(static_cast<size_t>(ImageSectors) * 512, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
        std::ofstream(image, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ReadWhole(image);

    double best = 1e9, bestDd = 1e9;
    bool identical = true;
    for (int round = 0; round < Rounds; ++round) {
        std::filesystem::remove("save.bin");
        std::filesystem::remove("dd.bin");
        double ours = TimeProgramCopy(image, "save.bin");
        double dd = TimeDd(image, "dd.bin");
        if (ours < 0 || dd < 0) {
            std::printf("run failed (program %s, dd %s)\n", ours < 0 ? "failed" : "ok",
                        dd < 0 ? "failed" : "ok");
            identical = false;
            break;
        }
        best = std::min(best, ours);
        bestDd = std::min(bestDd, dd);
        std::string a = ReadWhole("save.bin"), b = ReadWhole("dd.bin");
        if (a != b || a.size() != static_cast<size_t>(SectorCount) * 512) identical = false;
    }
    if (chdir(start.c_str()) != 0) std::printf("could not go back to %s\n", start.c_str());
    std::filesystem::remove_all(dir);

    double ratio = best / bestDd;
    std::printf("range of %lld sectors: program %.2f ms, dd %.2f ms (best of %d), %.2f x dd "
                "(target at most %.1f x); files %s\n",
                static_cast<long long>(SectorCount), best * 1000, bestDd * 1000, Rounds, ratio,
                MostTimesDd, identical ? "byte-identical" : "DIFFER");
    return identical && ratio <= MostTimesDd ? 0 : 1;
}
