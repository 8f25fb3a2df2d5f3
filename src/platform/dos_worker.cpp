// Work on a thread of its own: a target's reader there, and the thread.
#include "platform/dos_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "platform/dos_fault_injection.h"
#include "platform/platform_internal.h"

namespace {

// Gives a window of Bytes bytes starting at Base in a duplicated handle; ReadAt clips each request
// to it and shifts it by Base. An open drops the earlier target first, so after a failed one every
// read fails. The fields have no lock: finish opening before other threads read.
constexpr uint64_t SectorBytes = 512;

} // namespace

DosTargetReader::~DosTargetReader() {
    Close();
}

void DosTargetReader::Close() {
    if (Handle >= 0) close(Handle);
    Handle = -1;
    Base = 0;
    Bytes = 0;
    Faults.clear();
}

bool DosTargetReader::OpenFile(const DosFile& file) {
    Close();
    uint64_t size = 0;
    if (!DosFileIsOpen(file) || DosFileSize(file, size) != DosOk) return false;
    Handle = fcntl(file.Handle, F_DUPFD_CLOEXEC, 0);
    if (Handle < 0) return false;
    Bytes = size;
    Faults = DosReadFaultOffsets(file);
    return true;
}

bool DosTargetReader::OpenDrive(int drive) {
    Close();
    DosDiskPlace place;
    uint64_t size = 0;
    if (!DosFindDiskPlace(drive, place) || DosFileSize(place.File, size) != DosOk) return false;
    Handle = fcntl(place.File.Handle, F_DUPFD_CLOEXEC, 0);
    if (Handle < 0) return false;
    Base = place.Base;
    // An image ending before Base gives 0, not a wrapped difference. Size 10000 and Base 512 leave
    // 9488 bytes, 18 whole sectors: a 10-sector partition cuts that to 5120, a 20-sector one
    // changes nothing.
    Bytes = size > place.Base ? size - place.Base : 0;
    // A partition's sectors end where it ends, whatever follows it.
    if (place.Sectors != 0 && place.Sectors <= Bytes / SectorBytes)
        Bytes = place.Sectors * SectorBytes;
    Faults = DosReadFaultOffsets(place.File);
    return true;
}

int DosTargetReader::ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) const {
    got = 0;
    if (Handle < 0) return DosGeneralFailure;
    if (offset >= Bytes) return DosOk;
    if (count > Bytes - offset) count = static_cast<size_t>(Bytes - offset);
    // Checked after clipping, so a fault past the window's end cannot fail the read.
    if (DosFaultInRange(Faults, Base + offset, count)) return DosGeneralFailure;
    return DosReadHandleAt(Handle, Base + offset, buffer, count, got);
}

bool DosStartWorker(std::function<void()> work, std::thread& thread) {
    sigset_t all, before;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so blocking first leaves no moment when a handler
    // could run there.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        thread = std::thread(std::move(work));
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}
