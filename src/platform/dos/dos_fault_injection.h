// Faults injected into the file services and the printer, for tests: a
// read or a write of a marked file that touches a marked byte fails as a
// failing device does (DosGeneralFailure, nothing transferred). Reads can
// also be made slow, as on a network share or a dying disk: each read of a
// file delayed, or a read held until the test lets it go. Nothing is
// marked unless a test or a benchmark marks it. The marks are one list
// for the process, as the file services they act on are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

// Marks byte offset of the named file (the file itself, by device and
// inode, however it is named or opened later): reads, or writes, that
// include it fail.
void DosInjectReadFault(const std::string& name, uint64_t offset);
void DosInjectWriteFault(const std::string& name, uint64_t offset);
// Marks byte offset of the named file for the printer, once: when the file
// is the printer's channel, the write that would put that byte there puts
// the bytes before it and fails, as a printer that refuses part of a line
// does; the writes after it go on.
void DosInjectPrinterFault(const std::string& name, uint64_t offset);
// Every read of the named file takes this many milliseconds more: the
// thread that reads sleeps, as it would wait for slow storage.
void DosInjectReadDelay(const std::string& name, unsigned milliseconds);
// A read of the named file that includes byte offset does not end until
// DosReleaseReadStalls (or DosClearInjectedFaults): a read that the test
// keeps in the kernel as long as it looks.
void DosInjectReadStall(const std::string& name, uint64_t offset);
// Lets every held read go on (and then succeed), and forgets the stalls.
void DosReleaseReadStalls();
// Forgets every mark, and lets held reads go on.
void DosClearInjectedFaults();

// The reads held at a stall now.
int DosStalledReads();
// The most reads of delayed files that were under way at the same time
// since the last DosClearInjectedFaults.
int DosMostDelayedReadsAtOnce();

// For the file services: the read (write) of count bytes at offset of file
// is to fail. A read first waits as the file's delay or stall says.
bool DosReadFaultAt(const DosFile& file, uint64_t offset, size_t count);
bool DosWriteFaultAt(const DosFile& file, uint64_t offset, size_t count);

// For the printer, about to append count bytes to the file open as fd:
// how many it may write before a marked byte (count when none is among
// them); 0 when the marked byte is the next, and the mark is forgotten:
// that write fails.
size_t DosPrinterBytesBeforeFault(int fd, size_t count);

// What is injected into the reads of a file, taken once: a reader on
// another thread applies it to its reads with DosInjectedReadFails, without
// the list of marks.
struct DosReadInjection {
    std::vector<uint64_t> FaultOffsets;
    // Each stall's offset and its number (a stall holds while its number
    // has not been released).
    std::vector<std::pair<uint64_t, uint64_t>> Stalls;
    unsigned DelayMs = 0;
    bool Any() const { return !FaultOffsets.empty() || !Stalls.empty() || DelayMs > 0; }
};
DosReadInjection DosReadInjectionOf(const DosFile& file);
// Waits as the injection says for a read of count bytes at offset (the
// delay, a stall that includes it), then whether the read is to fail.
bool DosInjectedReadFails(const DosReadInjection& injection, uint64_t offset, size_t count);
