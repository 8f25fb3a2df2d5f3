// A window of an open file or block device mapped into memory, for a scan
// that looks at cached bytes where the system keeps them instead of
// copying them out. A page that the file no longer has (another program
// has cut the file short) or that its storage cannot give would end the
// process with SIGBUS when touched: the bytes of a window are only touched
// inside a guarded run, which such a fault stops, and the caller then
// reads those bytes as it would have without the window.
#pragma once

#include <cstddef>
#include <cstdint>

struct DosMappedWindow {
    const uint8_t* Base = nullptr; // the mapping, or nullptr
    uint64_t Offset = 0;           // the file offset of Base (a page's start)
    size_t Length = 0;
    // The pieces of the window (DosWindowPieceBytes each) whose pages may
    // be in the process's memory, one bit each from Base.
    uint64_t Kept = 0;
};

// The unit in which a window's pages are given back.
inline constexpr size_t DosWindowPieceBytes = 2u << 20;

// Makes the window cover count bytes from offset of the open handle,
// mapping anew when it does not: windowBytes (a power of two, a multiple
// of the page) from a multiple of windowBytes, more where the bytes run
// past its end. (A window that starts part way into the system's cached
// pieces of the file takes several times the faults to touch.) False when
// the handle cannot be mapped; the window is then empty.
bool DosMapWindow(DosMappedWindow& window, int handle, uint64_t offset, size_t count,
                  size_t windowBytes);
void DosUnmapWindow(DosMappedWindow& window);
// The bytes at offset, inside the window.
inline const uint8_t* DosWindowBytes(const DosMappedWindow& window, uint64_t offset) {
    return window.Base + (offset - window.Offset);
}
// The bytes of the window that a scan will touch next: the pieces of the
// window that hold none of them are given back (their pages leave the
// process's memory; the system keeps them cached), so that a scan of any
// size holds a piece or two at a time.
void DosWindowTouching(DosMappedWindow& window, uint64_t offset, size_t count);
// Whether every page of count bytes from offset (inside the window) is in
// memory now, so that touching them waits for no storage.
bool DosWindowResident(const DosMappedWindow& window, uint64_t offset, size_t count);
// Runs work(context), which may touch the window's bytes: true when it ran
// to its end, false when it touched a page that could not be had and was
// stopped there. work must leave nothing to undo when it is stopped part
// way: no allocation, no lock, no object with a destructor.
bool DosGuardedRun(const DosMappedWindow& window, void (*work)(void* context), void* context);
