// Opening the target: a disk by its letter, or a file.
#include "target/open_target.h"

#include "platform/dos/dos.h"
#include "platform/dos/dos_images.h"

namespace {

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t DoubleWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The last sector of a disk from its boot sector: its 16-bit total, or the
// 32-bit one of large volumes, less one; the device's own size when the
// sector is no FAT boot sector or gives no total.
int64_t DiskLastSector(const uint8_t* boot, int drive) {
    uint64_t total = 0;
    if (Word(boot + 11) == SectorSize) {
        total = Word(boot + 19);
        if (total == 0) total = DoubleWord(boot + 32);
    }
    if (total == 0) total = DosDriveSectorCount(drive);
    return total == 0 ? 0 : static_cast<int64_t>(total - 1);
}

// What the open file (the target's, or a drive's image) is when the rule
// takes it for an image container: its disk's format, or why its own bytes
// are shown.
void TakeContainer(Target& target, const DosFile& file) {
    target.ContainerText = DosImageDescription(file);
    target.ContainerNote = DosImageNote(file);
}

// The second line of the read-only notice: a container's, or why the
// system's use of the target makes it read-only.
std::string ReadOnlyReason(const Target& target, const std::string& inUse) {
    if (!target.ContainerText.empty()) return target.ContainerText + ": read-only";
    if (!target.ContainerNote.empty()) return target.ContainerNote;
    return inUse;
}

// The disk named by TargetName, its boot sector read into SectorBuffer.
TargetOpening OpenDisk(Program& p) {
    Target& target = p.Target;
    target.TargetIsDisk = true;
    target.TargetName = UpperCase(target.TargetName);
    char letter = target.TargetName[0];
    bool accepted = false;
    if (letter >= 'A' && letter <= 'Z') {
        target.DriveNumber = letter - 'A';
        // Opened anew, the drive's file is looked at anew: the system may
        // have mounted it since it was last the target.
        DosCloseDrive(target.DriveNumber);
        if (DosDriveExists(target.DriveNumber)) {
            accepted = AbsoluteRead(p.View.SectorBuffer, target.DriveNumber, 1, 0) == 0;
        } else {
            target.DriveNumber = -1;
        }
    } else {
        target.DriveNumber = -1;
    }
    if (!accepted) return TargetOpening{OpenResult::NoDisk, false, {}};
    target.LastSector = DiskLastSector(p.View.SectorBuffer, target.DriveNumber);
    target.LastSectorFull = true;
    // A write-protected image or one that the system uses is read-only.
    target.TargetReadOnly = DosDriveReadOnly(target.DriveNumber);
    TakeContainer(target, DosDriveFile(target.DriveNumber));
    TargetOpening opening;
    opening.ReadOnlyNotice = target.TargetReadOnly && !p.Session.ReadOnlyRun;
    if (opening.ReadOnlyNotice)
        opening.InUse = ReadOnlyReason(target, DosDriveInUseReason(target.DriveNumber));
    return opening;
}

// Why a file did not open. Two causes are told apart from a missing file:
// running out of file handles (the file is there, and another try can open
// it once handles are free) and a directory (which is no file to view; the
// directory browser lists it).
OpenResult Failure(const Target& target, int result) {
    if (result == DosTooManyOpenFiles) return OpenResult::TooManyOpenFiles;
    if (result == DosAccessDenied && DosIsDirectory(target.TargetName))
        return OpenResult::Directory;
    return OpenResult::NotFound;
}

TargetOpening OpenFile(Program& p) {
    Target& target = p.Target;
    const bool readOnlyRun = p.Session.ReadOnlyRun;
    TargetOpening opening;
    int result = DosAccessDenied;
    if (!readOnlyRun)
        result = DosOpenFile(target.TargetName, DosAccess::ReadWrite, target.TargetFile);
    if (result == DosAccessDenied) {
        // The file can still be viewed, searched, copied and printed; every
        // write is refused. A file that the system uses (a mounted image,
        // swap) is told apart by why.
        if (!readOnlyRun) opening.InUse = DosInUseReason();
        result = DosOpenFile(target.TargetName, DosAccess::ReadOnly, target.TargetFile);
        if (result != DosOk) return TargetOpening{Failure(target, result), false, {}};
        target.TargetReadOnly = true;
        opening.ReadOnlyNotice = !readOnlyRun;
    }
    if (result != DosOk) return TargetOpening{Failure(target, result), false, {}};
    uint64_t size = 0;
    if (DosFileSize(target.TargetFile, size) != DosOk) {
        DosCloseFile(target.TargetFile);
        return TargetOpening{OpenResult::NotFound, false, {}};
    }
    TakeTargetSize(target, size);
    TakeContainer(target, target.TargetFile);
    if (opening.ReadOnlyNotice) opening.InUse = ReadOnlyReason(target, opening.InUse);
    return opening;
}

// The target's size in bytes: a file's, or all the sectors of a disk.
uint64_t TargetBytes(const Target& target) {
    if (!target.TargetIsDisk) return target.FileSize;
    uint64_t sectors = static_cast<uint64_t>(target.LastSector) + 1;
    return sectors > UINT64_MAX / SectorSize ? UINT64_MAX : sectors * SectorSize;
}

} // namespace

TargetOpening OpenNamedTarget(Program& p) {
    Target& target = p.Target;
    if (!target.TargetIsDisk && DosFileIsOpen(target.TargetFile)) DosCloseFile(target.TargetFile);
    target.TargetIsDisk = false;
    target.TargetReadOnly = p.Session.ReadOnlyRun;
    target.ContainerText.clear();
    target.ContainerNote.clear();
    return IsDiskName(target.TargetName) ? OpenDisk(p) : OpenFile(p);
}

std::string StartPlaceProblem(const Target& target, const StartPlaceRequest& options) {
    const uint64_t last = static_cast<uint64_t>(target.LastSector);
    const std::string lastText = "the last sector is " + std::to_string(last);
    if (options.Start == StartPlace::Sector) {
        if (options.First > last) return options.StartText + ": past the end (" + lastText + ")";
        if (options.Range && !options.RangeToEnd && options.Last > last)
            return options.StartText + ": past the end (" + lastText + ")";
    }
    if (options.Start == StartPlace::Offset) {
        uint64_t bytes = TargetBytes(target);
        if (options.First >= bytes)
            return options.StartText + ": past the end (the target holds " + std::to_string(bytes) +
                   " bytes)";
    }
    return {};
}

bool OpenTargetForReading(Target& target, const std::string& name, std::string& problem) {
    target = Target{};
    target.TargetName = name;
    target.TargetReadOnly = true;
    if (IsDiskName(name)) {
        target.TargetIsDisk = true;
        target.TargetName = UpperCase(name);
        char letter = target.TargetName[0];
        target.DriveNumber = letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
        uint8_t boot[SectorSize] = {};
        if (target.DriveNumber < 0 || !DosDriveExists(target.DriveNumber) ||
            AbsoluteRead(boot, target.DriveNumber, 1, 0) != 0) {
            problem = "invalid disk letter or disk read error";
            return false;
        }
        target.LastSector = DiskLastSector(boot, target.DriveNumber);
        target.LastSectorFull = true;
        TakeContainer(target, DosDriveFile(target.DriveNumber));
        return true;
    }
    int result = DosOpenFile(name, DosAccess::ReadOnly, target.TargetFile);
    uint64_t size = 0;
    if (result == DosOk && DosFileSize(target.TargetFile, size) != DosOk) {
        DosCloseFile(target.TargetFile);
        result = DosGeneralFailure;
    }
    switch (result) {
    case DosOk:
        TakeTargetSize(target, size);
        TakeContainer(target, target.TargetFile);
        return true;
    case DosFileNotFound:
    case DosPathNotFound:
        problem = "file not found";
        break;
    case DosAccessDenied:
        problem = DosIsDirectory(name) ? "is a directory" : "access denied";
        break;
    case DosTooManyOpenFiles:
        problem = "too many open files";
        break;
    default:
        problem = "cannot be read (a target is a file or a block device)";
        break;
    }
    return false;
}

bool IsDiskName(const std::string& name) {
    return name.size() == 2 && name[1] == ':';
}
