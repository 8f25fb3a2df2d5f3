// Faults injected into the file services, for tests: a read or a write of
// a marked file that touches a marked byte fails as a failing device does
// (DosGeneralFailure, nothing transferred). Nothing is marked unless a test
// marks it. The marks are one list for the process, as the file services
// they act on are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

// Marks byte offset of the named file (the file itself, by device and
// inode, however it is named or opened later): reads, or writes, that
// include it fail.
void DosInjectReadFault(const std::string& name, uint64_t offset);
void DosInjectWriteFault(const std::string& name, uint64_t offset);
// Forgets every mark.
void DosClearInjectedFaults();

// For the file services: the read (write) of count bytes at offset of file
// is to fail.
bool DosReadFaultAt(const DosFile& file, uint64_t offset, size_t count);
bool DosWriteFaultAt(const DosFile& file, uint64_t offset, size_t count);

// The marked offsets of the file's reads, taken once: a reader on another
// thread tests its reads against them with DosFaultInRange.
std::vector<uint64_t> DosReadFaultOffsets(const DosFile& file);
bool DosFaultInRange(const std::vector<uint64_t>& offsets, uint64_t offset, size_t count);
