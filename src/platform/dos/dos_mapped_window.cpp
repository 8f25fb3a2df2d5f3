// Mapped windows and the guard against SIGBUS. The handler is installed
// once for the process; it acts only on a fault inside the window of a
// guarded run of the thread that faulted, which it leaves by a jump back
// to the start of the run. Any other SIGBUS is the handler's that was
// there before (by default the end of the process).
#include "platform/dos/dos_mapped_window.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

constexpr uint64_t PageBytes = 4096;

// The guarded run of this thread: where to jump, and the bytes it covers.
struct Guard {
    sigjmp_buf* Jump = nullptr;
    const uint8_t* Low = nullptr;
    const uint8_t* High = nullptr;
};
thread_local Guard ThreadGuard;

struct sigaction PreviousAction;

void OnBusError(int signal, siginfo_t* info, void* context) {
    const Guard& guard = ThreadGuard;
    const auto* at = static_cast<const uint8_t*>(info->si_addr);
    if (guard.Jump != nullptr && at >= guard.Low && at < guard.High) siglongjmp(*guard.Jump, 1);
    // Not a fault of a guarded window: what would have happened without us.
    if (PreviousAction.sa_flags & SA_SIGINFO) {
        if (PreviousAction.sa_sigaction != nullptr) {
            PreviousAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (PreviousAction.sa_handler != SIG_DFL && PreviousAction.sa_handler != SIG_IGN) {
        PreviousAction.sa_handler(signal);
        return;
    }
    // Once back from here the instruction faults again, now with the
    // default action.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGBUS, &standard, nullptr);
}

void InstallGuard() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // NODEFER: the jump out of the handler leaves SIGBUS unblocked, so
        // that the runs need not save the signal mask.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &PreviousAction);
    });
}

} // namespace

bool DosMapWindow(DosMappedWindow& window, int handle, uint64_t offset, size_t count,
                  size_t windowBytes) {
    if (window.Base != nullptr && offset >= window.Offset &&
        offset + count <= window.Offset + window.Length)
        return true;
    DosUnmapWindow(window);
    const uint64_t start = offset / windowBytes * windowBytes;
    uint64_t length = std::max<uint64_t>(windowBytes, offset + count - start);
    length = (length + PageBytes - 1) / PageBytes * PageBytes;
    void* base = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, handle,
                      static_cast<off_t>(start));
    if (base == MAP_FAILED) return false;
    InstallGuard();
    window.Base = static_cast<const uint8_t*>(base);
    window.Offset = start;
    window.Length = static_cast<size_t>(length);
    return true;
}

void DosUnmapWindow(DosMappedWindow& window) {
    if (window.Base != nullptr) munmap(const_cast<uint8_t*>(window.Base), window.Length);
    window = DosMappedWindow{};
}

void DosWindowTouching(DosMappedWindow& window, uint64_t offset, size_t count) {
    if (window.Base == nullptr || count == 0) return;
    const uint64_t first = (offset - window.Offset) / DosWindowPieceBytes;
    const uint64_t last = (offset - window.Offset + count - 1) / DosWindowPieceBytes;
    uint64_t touching = 0;
    for (uint64_t piece = first; piece <= last && piece < 64; ++piece)
        touching |= uint64_t{1} << piece;
    for (uint64_t done = window.Kept & ~touching; done != 0; done &= done - 1) {
        const auto piece = static_cast<size_t>(__builtin_ctzll(done));
        const size_t from = piece * DosWindowPieceBytes;
        if (from >= window.Length) continue;
        const size_t length = std::min(DosWindowPieceBytes, window.Length - from);
        (void)madvise(const_cast<uint8_t*>(window.Base + from), length, MADV_DONTNEED);
    }
    window.Kept = touching;
}

bool DosWindowResident(const DosMappedWindow& window, uint64_t offset, size_t count) {
    if (count == 0) return true;
    const uint64_t first = (offset - window.Offset) / PageBytes;
    const uint64_t last = (offset - window.Offset + count - 1) / PageBytes;
    constexpr size_t MostPages = 256;
    unsigned char resident[MostPages];
    for (uint64_t page = first; page <= last; page += MostPages) {
        const size_t pages = static_cast<size_t>(std::min<uint64_t>(MostPages, last + 1 - page));
        void* at = const_cast<uint8_t*>(window.Base + page * PageBytes);
        if (mincore(at, pages * PageBytes, resident) != 0) return false;
        for (size_t k = 0; k < pages; ++k)
            if ((resident[k] & 1) == 0) return false;
    }
    return true;
}

bool DosGuardedRun(const DosMappedWindow& window, void (*work)(void*), void* context) {
    sigjmp_buf jump;
    Guard& guard = ThreadGuard;
    if (sigsetjmp(jump, 0) != 0) {
        guard = Guard{};
        return false;
    }
    guard = Guard{&jump, window.Base, window.Base + window.Length};
    work(context);
    guard = Guard{};
    return true;
}
