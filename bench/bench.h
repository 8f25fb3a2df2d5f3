// The benchmarks, run one after another by bench_main.cpp. Each prints its
// measurements and returns 0 when they are within its targets.
#pragma once

#include <functional>
#include <string>

struct Program;

// A fresh headless platform with the program's command line naming target,
// ready for StartUpOnTarget.
void StartHeadlessOn(const std::string& target);
// Start-up with that command line.
[[noreturn]] void StartUpOnTarget(Program& program);
// Starts the program headless on target. At its first wait for a key,
// queueKeys runs and then the clock starts; at the next wait the clock
// stops and atNext (when given) looks at the program. The seconds between
// the two, or -1 when the program ended or did not wait twice.
double TimeKeysToNextWait(const std::string& target, Program& program,
                          const std::function<void()>& queueKeys,
                          const std::function<void()>& atNext = nullptr);

// A command through sh, its output dropped: true when it exited with 0.
bool RunQuietly(const std::string& command);
// The same, timed: the seconds it took, or -1 when it failed (an exit
// status of 1, nothing found for grep, rg and vantor, is no failure).
double TimeQuietCommand(const std::string& command);
// What a command through sh writes on its standard output.
std::string CommandOutput(const std::string& command);

// The bytes the terminal back end sends for a full repaint, a changed grid
// and a key that changes nothing.
int RunTerminalBytesBench();
// Listing, sorting and paging a directory of 100,000 files.
int RunBrowserBench();
// Copying a range of 10,001 sectors into a new recovery file, against dd.
int RunRecoveryBench();
// 100,000 PgDn keys on a 1 GiB image, and the bytes a PgDn sends to a terminal.
int RunReadModeBench();
// A search over a cached 1 GiB image for an absent text, against ripgrep.
int RunSearchBench();
// The same over an 8 GiB image (run only when named).
int RunLargeSearchBench();
// Printing every sector of a 1 MiB file into a file channel, against xxd.
int RunPrintBench();
// `vantor --find` as a whole process on a cached 1 GiB image, against the
// interactive scan, ripgrep and grep.
int RunBatchBench();
// Image containers: searching a 1 GiB E01 and VMDK on 1, 2 and 4 threads
// against ewfexport or qemu-img and rg, and opening an 8 GiB E01 (run only
// when named).
int RunImageBench();
// The write journal at its size bound: the first append of a run, the next,
// the one that rewrites the journal, and reading it for an undo.
int RunJournalBench();
// The check of a target's use by the system at each open for writing, on
// this machine and on a system of a thousand loop devices and mounts.
int RunOpenCheckBench();
// The owner index of a 1 GiB ext4 image of 20,000 files, against fls.
int RunLayoutBench();
// A key in edit mode with the data window open, against it closed; the
// structure view's opening; --struct against fsstat.
int RunExamineBench();
