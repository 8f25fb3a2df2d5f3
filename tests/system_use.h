// File systems mounted and swap areas switched on for tests, and taken
// down again when the test ends, whatever it found. Only root can do
// either; where it cannot be done, the call says why, for the test to skip
// with.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "process.h"

// Runs a shell command; its output and standard error, and whether it
// ended well.
inline bool RunCommand(const std::string& command, std::string& output) {
    ProcessResult run = RunShell("PATH=$PATH:/usr/sbin:/sbin; " + command + " 2>&1");
    output = run.Out;
    return run.Status == 0;
}

inline std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Writes an empty ext4 file system (a FAT one where mkfs.ext4 is missing)
// into the file, which keeps its size. False, with why, when neither can
// be made.
inline bool MakeFileSystem(const std::string& file, std::string& why) {
    std::string output;
    // Made whole at once: a file system that finishes its tables in the
    // background writes the image while the test looks at it.
    if (RunCommand("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + Quoted(file),
                   output) ||
        RunCommand("mkfs.fat " + Quoted(file), output))
        return true;
    why = "no file system could be made: " + output;
    return false;
}

// A file system mounted at a directory of its own, unmounted at the end
// (a loop device that the mount made goes with it).
class MountedFileSystem {
  public:
    MountedFileSystem() = default;
    MountedFileSystem(const MountedFileSystem&) = delete;
    MountedFileSystem& operator=(const MountedFileSystem&) = delete;
    ~MountedFileSystem() { Unmount(); }

    // Mounts source (an image with options "loop", or a device) at point,
    // which is made. Device is the device that the system mounted.
    bool Mount(const std::string& source, const std::string& point,
               const std::string& options = "") {
        if (geteuid() != 0) return Fail("only root can mount a file system");
        std::filesystem::create_directories(point);
        std::string output;
        if (!RunCommand("mount " + (options.empty() ? "" : "-o " + options + " ") + Quoted(source) +
                            " " + Quoted(point),
                        output))
            return Fail("mount failed: " + output);
        Point = point;
        RunCommand("findmnt -n -o SOURCE --mountpoint " + Quoted(point), Device);
        Device = FirstLine(Device);
        if (Device.rfind("/dev/loop", 0) == 0) Backing = LoopFile(Device);
        return true;
    }

    void Unmount() {
        if (Point.empty()) return;
        std::string output;
        if (!RunCommand("umount " + Quoted(Point), output))
            RunCommand("umount -l " + Quoted(Point), output);
        // A loop device that the mount made and the unmount left behind;
        // one that has another file by now is someone else's.
        if (!Backing.empty() && LoopFile(Device) == Backing)
            RunCommand("losetup -d " + Quoted(Device), output);
        rmdir(Point.c_str());
        Point.clear();
    }

    std::string Point, Device, Why;

  private:
    static std::string FirstLine(const std::string& text) {
        return text.substr(0, text.find('\n'));
    }
    static std::string LoopFile(const std::string& device) {
        std::string file;
        return RunCommand("losetup -n -O BACK-FILE " + Quoted(device), file) ? FirstLine(file) : "";
    }
    std::string Backing;

    bool Fail(const std::string& why) {
        Why = why;
        return false;
    }
};

// A file in use as a swap area, switched off at the end.
class SwapFile {
  public:
    SwapFile() = default;
    SwapFile(const SwapFile&) = delete;
    SwapFile& operator=(const SwapFile&) = delete;
    ~SwapFile() { Off(); }

    // Makes the file (size bytes, no holes, mode 0600) a swap area and
    // switches it on.
    bool On(const std::string& file, size_t size) {
        if (geteuid() != 0) return Fail("only root can switch swap on");
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) return Fail("cannot make " + file);
        std::string zeros(size, '\0');
        bool written = std::fwrite(zeros.data(), 1, size, out) == size;
        written = std::fclose(out) == 0 && written;
        chmod(file.c_str(), 0600);
        std::string output;
        if (!written || !RunCommand("mkswap " + Quoted(file), output))
            return Fail("mkswap failed: " + output);
        if (!RunCommand("swapon " + Quoted(file), output))
            return Fail("swapon failed (the file system may not hold swap): " + output);
        Path = file;
        return true;
    }

    void Off() {
        if (Path.empty()) return;
        std::string output;
        RunCommand("swapoff " + Quoted(Path), output);
        Path.clear();
    }

    std::string Path, Why;

  private:
    bool Fail(const std::string& why) {
        Why = why;
        return false;
    }
};
