// Sector access and navigation.
#include "target/sector_access.h"

#include <cstring>

namespace {

SectorRead Failure(const char* word) {
    return SectorRead{ReadResult::Failed, word};
}

SectorRead ReadFileSector(Target& target, SectorView& view) {
    // A sector before the start, or one whose offset does not fit a file
    // position, cannot be sought.
    constexpr int64_t LastSeekable = INT64_MAX / SectorSize;
    SectorRead read;
    if (view.CurrentSector < 0 || view.CurrentSector > LastSeekable) {
        read = Failure("Seek Error!");
    } else {
        uint64_t offset = static_cast<uint64_t>(view.CurrentSector) * SectorSize;
        size_t got = 0;
        // Fewer bytes because the file ends is no error.
        if (DosReadAt(target.TargetFile, offset, view.SectorBuffer, SectorSize, got) != DosOk) {
            read = Failure("Read Error!");
        } else if (got < static_cast<size_t>(FileSectorLength(target, view.CurrentSector))) {
            FollowFileSize(target);
            read.Result = ReadResult::Short;
        }
    }
    view.SectorLength = FileSectorLength(target, view.CurrentSector);
    return read;
}

SectorRead ReadDiskSector(const Target& target, SectorView& view) {
    SectorRead read;
    if (AbsoluteRead(view.SectorBuffer, target.DriveNumber, 1, view.CurrentSector) != 0) {
        // A failed read shows an empty sector, never the part of it that
        // was read before the failure (the partial end of an image).
        std::memset(view.SectorBuffer, 0, SectorSize);
        read = Failure("Read Error!");
    }
    view.SectorLength = SectorSize;
    return read;
}

} // namespace

SectorRead ReadSector(Target& target, SectorView& view) {
    std::memset(view.SectorBuffer, 0, SectorSize);
    return target.TargetIsDisk ? ReadDiskSector(target, view) : ReadFileSector(target, view);
}

Outcome MoveToSector(Program& p, int64_t sector) {
    p.View.CurrentSector = sector;
    SectorRead read = ReadSector(p.Target, p.View);
    return Outcome::Drawing(RedrawStatusLine | RedrawGrid, read.ErrorWord);
}

TargetSector CompareWithTarget(const Target& target, int64_t sector, const uint8_t* asRead,
                               uint8_t* now) {
    std::memset(now, 0, SectorSize);
    if (!ReadTargetSector(target, sector, now)) return TargetSector::Unreadable;
    return std::memcmp(now, asRead, SectorSize) == 0 ? TargetSector::Unchanged
                                                     : TargetSector::Changed;
}

namespace {

// A move that cannot be made beeps; a size that changed meanwhile still
// shows on the status line.
Outcome Refused(bool resized) {
    return Outcome::Refusing(resized ? RedrawStatusLine : RedrawNothing);
}

} // namespace

// Each move first takes the file's size as it is now, so that End and the
// refusals at either end follow a file that another program changes. PgDn
// is pressed thousands of times in a row: the size query is its one system
// call besides the read.
Outcome GoFirstSector(Program& p) {
    bool resized = FollowFileSize(p.Target);
    if (p.View.CurrentSector == 0) return Refused(resized);
    return MoveToSector(p, 0);
}

Outcome GoLastSector(Program& p) {
    bool resized = FollowFileSize(p.Target);
    if (p.View.CurrentSector == p.Target.LastSector) return Refused(resized);
    return MoveToSector(p, p.Target.LastSector);
}

Outcome GoNextSector(Program& p) {
    bool resized = FollowFileSize(p.Target);
    if (p.View.CurrentSector >= p.Target.LastSector) return Refused(resized);
    return MoveToSector(p, p.View.CurrentSector + 1);
}

Outcome GoPreviousSector(Program& p) {
    bool resized = FollowFileSize(p.Target);
    // The file has been cut short below the sector shown: the sector before
    // it is the file's last one.
    if (p.View.CurrentSector > p.Target.LastSector) return MoveToSector(p, p.Target.LastSector);
    if (p.View.CurrentSector <= 0) return Refused(resized);
    return MoveToSector(p, p.View.CurrentSector - 1);
}
