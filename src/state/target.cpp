// The target's sectors.
#include "state/target.h"

#include <algorithm>
#include <cstring>

// Reads and writes a target's 512-byte sectors, by drive number for a disk and by byte offset for
// a file. TakeTargetSize keeps the file's size and last sector in step, the valid lengths come
// from them, and FollowFileSize refreshes them. Writes to a file ask for its present size first
// and refuse to pass its end. Disk calls give 0 or an error word, which the functions above them
// turn into a bool.
uint16_t AbsoluteRead(uint8_t* data, int drive, int count, int64_t sector) {
    if (sector < 0) return 0x0408; // sector not found
    int result = AbsoluteDiskReadSectors(drive, static_cast<uint64_t>(sector), count, data);
    // A result such as 0x10000 would become 0, meaning success, when narrowed to 16 bits, so it is
    // given as 0xFFFF.
    if (result != 0) return (result & 0xFFFF) != 0 ? static_cast<uint16_t>(result) : 0xFFFF;
    return 0;
}

uint16_t AbsoluteWrite(const uint8_t* data, int drive, int count, int64_t sector) {
    if (sector < 0) return 0x0408;
    for (int k = 0; k < count; ++k) {
        // Sectors are written one by one and the first failure stops the loop, so the sectors
        // before it are already written.
        int result =
            AbsoluteDiskWrite(drive, static_cast<uint64_t>(sector + k), data + k * SectorSize);
        if (result != 0) return (result & 0xFFFF) != 0 ? static_cast<uint16_t>(result) : 0xFFFF;
    }
    return 0;
}

// Sectors past the last one exist only after the file was shortened under
// the program: they hold nothing.
int FileSectorLength(const Target& target, int64_t sector) {
    if (sector > target.LastSector) return 0;
    if (sector != target.LastSector) return SectorSize;
    if (target.LastSectorFull) return SectorSize;
    return static_cast<int>(target.FileSize % SectorSize);
}

int ValidLength(const Target& target, int64_t sector) {
    return target.TargetIsDisk ? SectorSize : FileSectorLength(target, sector);
}

void TakeTargetSize(Target& target, uint64_t size) {
    target.FileSize = size;
    // 1024 bytes give last sector 1, full; 1000 bytes give last sector 1 with 488 valid bytes; 0
    // bytes give sector 0, not full, with none.
    target.LastSectorFull = size > 0 && size % SectorSize == 0;
    int64_t sectors = static_cast<int64_t>(size / SectorSize);
    target.LastSector = target.LastSectorFull ? sectors - 1 : sectors;
}

bool FollowFileSize(Target& target) {
    if (target.TargetIsDisk) return false;
    uint64_t size = 0;
    if (DosFileSize(target.TargetFile, size) != DosOk || size == target.FileSize) return false;
    TakeTargetSize(target, size);
    return true;
}

bool ReadTargetSectors(const Target& target, int64_t first, int count, uint8_t* buffer) {
    size_t bytes = static_cast<size_t>(count) * SectorSize;
    if (target.TargetIsDisk) return AbsoluteRead(buffer, target.DriveNumber, count, first) == 0;
    uint64_t start = static_cast<uint64_t>(first) * SectorSize;
    size_t got = 0;
    if (DosReadAt(target.TargetFile, start, buffer, bytes, got) != DosOk) return false;
    uint64_t size = target.FileSize;
    // Zeros may stand only for bytes past the size last taken. With a size of 1000, two sectors
    // from 0 must give 1000 bytes: 900 fail, and 1000 leave the last 24 to be zeroed.
    uint64_t expected = size > start ? std::min<uint64_t>(bytes, size - start) : 0;
    if (got < expected) return false;
    if (got < bytes) std::memset(buffer + got, 0, bytes - got);
    return true;
}

bool ReadTargetSector(const Target& target, int64_t sector, uint8_t* buffer) {
    if (target.TargetIsDisk) return AbsoluteRead(buffer, target.DriveNumber, 1, sector) == 0;
    uint64_t offset = static_cast<uint64_t>(sector) * SectorSize;
    size_t got = 0;
    return DosReadAt(target.TargetFile, offset, buffer, SectorSize, got) == DosOk;
}

namespace {

bool WriteFileSectorBytes(const Target& target, int64_t sector, const uint8_t* data,
                          size_t length) {
    uint64_t offset = static_cast<uint64_t>(sector) * SectorSize;
    uint64_t size = 0;
    if (DosFileSize(target.TargetFile, size) != DosOk || offset + length > size) return false;
    size_t written = 0;
    if (DosWriteAt(target.TargetFile, offset, data, length, written) != DosOk) return false;
    if (written != length) return false;
    return DosFlushFile(target.TargetFile) == DosOk;
}

} // namespace

bool WriteTargetSector(const Target& target, int64_t sector, const uint8_t* data) {
    if (target.TargetIsDisk) return AbsoluteWrite(data, target.DriveNumber, 1, sector) == 0;
    return WriteFileSectorBytes(target, sector, data,
                                static_cast<size_t>(FileSectorLength(target, sector)));
}

bool WriteTargetBytes(const Target& target, int64_t sector, const uint8_t* data, size_t length) {
    if (length == 0 || length > SectorSize) return false;
    if (!target.TargetIsDisk) return WriteFileSectorBytes(target, sector, data, length);
    // A disk is written in whole sectors: the bytes after length stay as
    // the disk holds them.
    uint8_t whole[SectorSize];
    // A full sector needs no read first, since the copy below replaces all of it.
    if (length < SectorSize && AbsoluteRead(whole, target.DriveNumber, 1, sector) != 0)
        return false;
    std::memcpy(whole, data, length);
    return AbsoluteWrite(whole, target.DriveNumber, 1, sector) == 0;
}

DosFile TargetStorage(const Target& target) {
    return target.TargetIsDisk ? DosDriveFile(target.DriveNumber) : target.TargetFile;
}
