// Faults injected into the file services and the printer, for tests: a
// read or a write of a marked file that touches a marked byte fails as a
// failing device does (DosGeneralFailure, nothing transferred). Nothing is marked unless a test
// marks it. The marks are one list for the process, as the file services
// they act on are.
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
// Forgets every mark.
void DosClearInjectedFaults();

// For the file services: the read (write) of count bytes at offset of file
// is to fail.
bool DosReadFaultAt(const DosFile& file, uint64_t offset, size_t count);
bool DosWriteFaultAt(const DosFile& file, uint64_t offset, size_t count);

// For the printer, about to append count bytes to the file open as fd:
// how many it may write before a marked byte (count when none is among
// them); 0 when the marked byte is the next, and the mark is forgotten:
// that write fails.
size_t DosPrinterBytesBeforeFault(int fd, size_t count);

// The marked offsets of the file's reads, taken once: a reader on another
// thread tests its reads against them with DosFaultInRange.
std::vector<uint64_t> DosReadFaultOffsets(const DosFile& file);
bool DosFaultInRange(const std::vector<uint64_t>& offsets, uint64_t offset, size_t count);
