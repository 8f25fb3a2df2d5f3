// The bytes that the file-system library reads: the target's, read through
// the program from any thread, or any other source of a disk's bytes (a
// disk held in memory; an image container's disk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "state/target.h"

struct ByteSource {
    // count bytes from offset into buffer; got tells how many (fewer, and
    // no error, at the end). DosOk, or the DOS code of a failed read. Safe
    // on any thread, on several at once.
    std::function<int(uint64_t offset, void* buffer, size_t count, size_t& got)> Read;
    // The bytes there are: a disk's sector n is the 512 bytes at n x 512.
    uint64_t Size = 0;
};

// The target's bytes as the program reads them: a file's or a block
// device's through a duplicate of its handle, a drive letter's sectors
// through its place in its image. False when the target is not open.
bool TargetByteSource(const Target& target, ByteSource& source);
// A disk held in memory (tests, the fuzzer).
ByteSource MemoryByteSource(std::vector<uint8_t> bytes);
