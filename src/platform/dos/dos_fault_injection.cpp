// Injected faults of the file services and the printer, and slow reads
// (tests and benchmarks only mark any).
#include "platform/dos/dos_fault_injection.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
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

struct Delay {
    dev_t Device;
    ino_t Inode;
    unsigned Milliseconds;
};
std::vector<Delay> Delays;

// Number ties the mark to an entry in the gate's Holding set. Readers carry it in their
// DosReadInjection copies, so a release reaches them even after Stalls is cleared.
struct Stall {
    dev_t Device;
    ino_t Inode;
    uint64_t Offset;
    uint64_t Number;
};
std::vector<Stall> Stalls;

// What held and delayed reads share with the threads that make them. It
// is never freed: a reader thread may still be held at a stall when the
// process ends.
struct ReadGate {
    std::mutex Lock;
    std::condition_variable Released;
    std::set<uint64_t> Holding; // the numbers of the stalls not yet released
    // Never set back, so a number is not reused: a copy that still names a released stall cannot
    // be held by a later one.
    uint64_t NextNumber = 1;
    int Stalled = 0;
    int Delayed = 0;
    int MostDelayed = 0;
};

ReadGate& Gate() {
    static ReadGate* gate = new ReadGate;
    return *gate;
}

// The range is half open, and subtracting after the first test avoids the overflow that offset +
// count could have. For offset 512 and count 512, mark 1023 gives 511 and is included; mark 1024
// gives 512 and is not.
bool Includes(uint64_t mark, uint64_t offset, size_t count) {
    return mark >= offset && mark - offset < count;
}

// The file must exist when it is marked: a name that stat cannot resolve adds no mark, and the
// caller is not told.
void Inject(std::vector<Fault>& marks, const std::string& name, uint64_t offset, bool onWrite) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return;
    marks.push_back(Fault{st.st_dev, st.st_ino, offset, onWrite});
}

bool WriteFaultAt(const DosFile& file, uint64_t offset, size_t count) {
    // The usual case costs one test.
    if (Faults.empty() || count == 0) return false;
    struct stat st {};
    if (fstat(file.Handle, &st) != 0) return false;
    for (const Fault& f : Faults) {
        if (f.OnWrite && f.Device == st.st_dev && f.Inode == st.st_ino &&
            Includes(f.Offset, offset, count))
            return true;
    }
    return false;
}

void ReleaseStalls() {
    ReadGate& gate = Gate();
    {
        // Waiters test Holding under this same lock, so emptying it here, before the notify,
        // leaves no gap in which a wake-up could be missed.
        std::lock_guard<std::mutex> lock(gate.Lock);
        gate.Holding.clear();
    }
    gate.Released.notify_all();
    Stalls.clear();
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

void DosInjectReadDelay(const std::string& name, unsigned milliseconds) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return;
    Delays.push_back(Delay{st.st_dev, st.st_ino, milliseconds});
}

void DosInjectReadStall(const std::string& name, uint64_t offset) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return;
    ReadGate& gate = Gate();
    std::lock_guard<std::mutex> lock(gate.Lock);
    uint64_t number = gate.NextNumber++;
    gate.Holding.insert(number);
    Stalls.push_back(Stall{st.st_dev, st.st_ino, offset, number});
}

void DosReleaseReadStalls() {
    ReleaseStalls();
}

void DosClearInjectedFaults() {
    Faults.clear();
    PrinterFaults.clear();
    Delays.clear();
    // This must come before the lock below: ReleaseStalls takes the same mutex, which is not
    // recursive.
    ReleaseStalls();
    ReadGate& gate = Gate();
    std::lock_guard<std::mutex> lock(gate.Lock);
    // Reads still asleep count towards the new peak: with two under way it restarts at 2, not 0.
    gate.MostDelayed = gate.Delayed;
}

int DosStalledReads() {
    ReadGate& gate = Gate();
    std::lock_guard<std::mutex> lock(gate.Lock);
    return gate.Stalled;
}

int DosMostDelayedReadsAtOnce() {
    ReadGate& gate = Gate();
    std::lock_guard<std::mutex> lock(gate.Lock);
    return gate.MostDelayed;
}

bool DosReadFaultAt(const DosFile& file, uint64_t offset, size_t count) {
    // The usual case costs three tests.
    if (Faults.empty() && Delays.empty() && Stalls.empty()) return false;
    return DosInjectedReadFails(DosReadInjectionOf(file), offset, count);
}

bool DosWriteFaultAt(const DosFile& file, uint64_t offset, size_t count) {
    return WriteFaultAt(file, offset, count);
}

size_t DosPrinterBytesBeforeFault(int fd, size_t count) {
    struct stat st {};
    if (PrinterFaults.empty() || fstat(fd, &st) != 0) return count;
    // The printer appends: its next byte lands at the file's end.
    const uint64_t end = static_cast<uint64_t>(st.st_size);
    // Each mark found ahead shortens count, so the nearest one wins in whatever order they were
    // added. With the end at 100, count 50 and marks at 120 and 110, count becomes 20, then 10.
    // Once those 10 bytes are written the end is 110, and the next call erases that mark and
    // returns 0. The mark at 120 stays for later.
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

DosReadInjection DosReadInjectionOf(const DosFile& file) {
    DosReadInjection injection;
    struct stat st {};
    if ((Faults.empty() && Delays.empty() && Stalls.empty()) || fstat(file.Handle, &st) != 0)
        return injection;
    for (const Fault& f : Faults) {
        if (!f.OnWrite && f.Device == st.st_dev && f.Inode == st.st_ino)
            injection.FaultOffsets.push_back(f.Offset);
    }
    for (const Delay& d : Delays) {
        if (d.Device == st.st_dev && d.Inode == st.st_ino)
            injection.DelayMs = std::max(injection.DelayMs, d.Milliseconds);
    }
    for (const Stall& s : Stalls) {
        if (s.Device == st.st_dev && s.Inode == st.st_ino)
            injection.Stalls.emplace_back(s.Offset, s.Number);
    }
    return injection;
}

bool DosInjectedReadFails(const DosReadInjection& injection, uint64_t offset, size_t count) {
    if (!injection.Any() || count == 0) return false;
    ReadGate& gate = Gate();
    if (injection.DelayMs > 0) {
        {
            std::lock_guard<std::mutex> lock(gate.Lock);
            // Counting this read and raising the peak happen under one lock, so overlapping reads
            // are not missed. The sleep is outside the lock; otherwise delayed reads would run one
            // after another.
            gate.MostDelayed = std::max(gate.MostDelayed, ++gate.Delayed);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(injection.DelayMs));
        std::lock_guard<std::mutex> lock(gate.Lock);
        --gate.Delayed;
    }
    for (const auto& stall : injection.Stalls) {
        if (!Includes(stall.first, offset, count)) continue;
        const uint64_t number = stall.second;
        std::unique_lock<std::mutex> lock(gate.Lock);
        ++gate.Stalled;
        // The wait gives up the lock while it sleeps, so other reads and the release can proceed.
        // A number already released passes at once.
        gate.Released.wait(lock, [&] { return gate.Holding.count(number) == 0; });
        --gate.Stalled;
    }
    // Faults are tested last, so a read that was delayed or held still fails if it includes a
    // marked byte.
    for (uint64_t at : injection.FaultOffsets) {
        if (Includes(at, offset, count)) return true;
    }
    return false;
}
