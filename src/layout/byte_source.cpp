// The bytes that the file-system library reads.
#include "layout/byte_source.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/dos/dos_worker.h"

// Makes ByteSource records whose Read function shares ownership of what it reads from, an opened
// DosTargetReader or a vector of bytes. The backing therefore lives as long as the last copy of
// Read. When the target does not open, source is left reset, with no Read and a Size of 0.
bool TargetByteSource(const Target& target, ByteSource& source) {
    source = ByteSource{};
    auto reader = std::make_shared<DosTargetReader>();
    bool open = target.TargetIsDisk ? reader->OpenDrive(target.DriveNumber)
                                    : reader->OpenFile(target.TargetFile);
    if (!open) return false;
    source.Size = reader->Size();
    source.Read = [reader](uint64_t offset, void* buffer, size_t count, size_t& got) {
        return reader->ReadAt(offset, buffer, count, got);
    };
    return true;
}

ByteSource MemoryByteSource(std::vector<uint8_t> bytes) {
    auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    ByteSource source;
    source.Size = held->size();
    source.Read = [held](uint64_t offset, void* buffer, size_t count, size_t& got) {
        got = 0;
        if (offset >= held->size()) return static_cast<int>(DosOk);
        // A read across the end is cut short without an error: of 1,000 bytes held, 512 asked for
        // at 600 give 400.
        got = static_cast<size_t>(std::min<uint64_t>(count, held->size() - offset));
        std::memcpy(buffer, held->data() + offset, got);
        return static_cast<int>(DosOk);
    };
    return source;
}
