// Disks and file systems made at test time by their own tools: the shell
// that runs a tool, whether a tool is there, and the macros that skip a
// test for want of one or stop it when a making tool fails.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "process.h"

struct ShellResult {
    int Status = -1;
    std::string Output; // standard output and standard error
};

inline ShellResult Shell(const std::string& command) {
    ProcessResult run = RunShell("(" + command + ") 2>&1");
    return ShellResult{run.Status, run.Out};
}

inline bool HaveTool(const std::string& name) {
    return Shell("PATH=$PATH:/sbin:/usr/sbin command -v " + name).Status == 0;
}

// The tools, by name, that a test needs: the first missing one, or empty.
inline std::string MissingTool(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!HaveTool(name)) return name;
    return {};
}

#define NEED_TOOLS(...)                                                                            \
    do {                                                                                           \
        const std::string missing = MissingTool({__VA_ARGS__});                                    \
        if (!missing.empty())                                                                      \
            GTEST_SKIP() << missing << " is not installed (scripts/deps.sh test)";                 \
    } while (0)

// Runs a making tool; the test stops when it fails.
#define MAKE(command)                                                                              \
    do {                                                                                           \
        const ShellResult made = Shell(std::string("PATH=$PATH:/sbin:/usr/sbin; ") + (command));   \
        ASSERT_EQ(made.Status, 0) << (command) << "\n" << made.Output;                             \
    } while (0)

// A 16 MiB MBR disk (disk signature 1A2B3C4Dh) with a bootable FAT16 (LBA)
// partition from sector 2048 of 20,480 sectors, which holds FAT16 of 10 MiB
// (label VFAT16, serial 0BADF00D, a sector a cluster), and a Linux
// partition from 22528 of 8192. A test calls it under ASSERT_NO_FATAL_FAILURE.
inline void MakeMbrFat16Disk(const std::string& disk) {
    MAKE("truncate -s 16M " + disk);
    MAKE("printf 'label: dos\\nlabel-id: 0x1a2b3c4d\\nstart=2048, size=20480, type=e, "
         "bootable\\nstart=22528, size=8192, type=83\\n' | sfdisk -q " +
         disk);
    MAKE("mkfs.fat -F 16 -s 1 -n VFAT16 -i 0BADF00D --offset 2048 " + disk + " 10240");
}
