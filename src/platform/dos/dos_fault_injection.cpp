// Injected faults of the file services and the printer (tests only mark
// any).
#include "platform/dos/dos_fault_injection.h"

#include <sys/stat.h>

#include <vector>

namespace {

struct Fault {
    dev_t Device;
    ino_t Inode;
    uint64_t Offset;
    bool OnWrite;
};
std::vector<Fault> Faults;
// The printer's marks: each is taken once.
std::vector<Fault> PrinterFaults;

void Inject(std::vector<Fault>& marks, const std::string& name, uint64_t offset, bool onWrite) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return;
    marks.push_back(Fault{st.st_dev, st.st_ino, offset, onWrite});
}

bool FaultAt(const DosFile& file, uint64_t offset, size_t count, bool onWrite) {
    // The usual case costs one test.
    if (Faults.empty() || count == 0) return false;
    struct stat st {};
    if (fstat(file.Handle, &st) != 0) return false;
    for (const Fault& f : Faults) {
        if (f.OnWrite == onWrite && f.Device == st.st_dev && f.Inode == st.st_ino &&
            f.Offset >= offset && f.Offset - offset < count)
            return true;
    }
    return false;
}

} // namespace

void DosInjectReadFault(const std::string& name, uint64_t offset) {
    Inject(Faults, name, offset, false);
}
void DosInjectWriteFault(const std::string& name, uint64_t offset) {
    Inject(Faults, name, offset, true);
}
void DosInjectPrinterFault(const std::string& name, uint64_t offset) {
    Inject(PrinterFaults, name, offset, true);
}
void DosClearInjectedFaults() {
    Faults.clear();
    PrinterFaults.clear();
}

bool DosReadFaultAt(const DosFile& file, uint64_t offset, size_t count) {
    return FaultAt(file, offset, count, false);
}
bool DosWriteFaultAt(const DosFile& file, uint64_t offset, size_t count) {
    return FaultAt(file, offset, count, true);
}

size_t DosPrinterBytesBeforeFault(int fd, size_t count) {
    struct stat st {};
    if (PrinterFaults.empty() || fstat(fd, &st) != 0) return count;
    // The printer appends: its next byte lands at the file's end.
    const uint64_t end = static_cast<uint64_t>(st.st_size);
    for (auto f = PrinterFaults.begin(); f != PrinterFaults.end(); ++f) {
        if (f->Device != st.st_dev || f->Inode != st.st_ino || f->Offset < end ||
            f->Offset - end >= count)
            continue;
        if (f->Offset == end) {
            PrinterFaults.erase(f);
            return 0;
        }
        count = static_cast<size_t>(f->Offset - end);
    }
    return count;
}

std::vector<uint64_t> DosReadFaultOffsets(const DosFile& file) {
    std::vector<uint64_t> offsets;
    struct stat st {};
    if (Faults.empty() || fstat(file.Handle, &st) != 0) return offsets;
    for (const Fault& f : Faults) {
        if (!f.OnWrite && f.Device == st.st_dev && f.Inode == st.st_ino)
            offsets.push_back(f.Offset);
    }
    return offsets;
}

bool DosFaultInRange(const std::vector<uint64_t>& offsets, uint64_t offset, size_t count) {
    for (uint64_t at : offsets) {
        if (at >= offset && at - offset < count) return true;
    }
    return false;
}
