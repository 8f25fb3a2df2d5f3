// Loop devices for tests: an image file attached as a block device, and
// detached again when the test ends. Only root can attach one; where none
// can be made, Attach says why, for the test to skip with.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "process.h"

class LoopDevice {
  public:
    LoopDevice() = default;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    ~LoopDevice() { Detach(); }

    // Attaches the image to a free loop device (with partitions, its
    // partition table is read as well). False, with Why set, when none can
    // be made.
    bool Attach(const std::string& image, bool partitions = false) {
        if (geteuid() != 0) return Fail("loop devices can only be attached by root");
        std::string command =
            std::string("losetup -f --show ") + (partitions ? "-P " : "") + "'" + image + "' 2>&1";
        // Tests running side by side may take the same free device: the
        // loser tries the next one.
        std::string output;
        for (int attempt = 0; attempt < 5; ++attempt) {
            output = Run(command);
            if (output.rfind("/dev/loop", 0) == 0) {
                Path = output.substr(0, output.find('\n'));
                return true;
            }
        }
        return Fail("losetup could not attach a loop device: " + output);
    }

    // The device of partition n, or empty (with Why set) when the kernel
    // made none: it may not read that kind of partition table.
    std::string Partition(int n) {
        std::string name = Path + "p" + std::to_string(n);
        struct stat st {};
        if (stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return name;
        Fail("no " + name + " appeared: this kernel reads no such partition table");
        return {};
    }

    void Detach() {
        if (Path.empty()) return;
        Run("losetup -d '" + Path + "' 2>&1");
        Path.clear();
    }

    std::string Path;
    std::string Why;

  private:
    bool Fail(const std::string& why) {
        Why = why;
        return false;
    }
    static std::string Run(const std::string& command) { return CommandOutput(command); }
};
