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
};

// Makes the window cover count bytes from offset of the open handle,
// mapping anew (at least windowBytes, from the page that holds offset)
// when it does not. False when the handle cannot be mapped; the window is
// then empty.
bool DosMapWindow(DosMappedWindow& window, int handle, uint64_t offset, size_t count,
                  size_t windowBytes);
void DosUnmapWindow(DosMappedWindow& window);
// The bytes at offset, inside the window.
inline const uint8_t* DosWindowBytes(const DosMappedWindow& window, uint64_t offset) {
    return window.Base + (offset - window.Offset);
}
// Whether every page of count bytes from offset (inside the window) is in
// memory now, so that touching them waits for no storage.
bool DosWindowResident(const DosMappedWindow& window, uint64_t offset, size_t count);
// Runs work(context), which may touch the window's bytes: true when it ran
// to its end, false when it touched a page that could not be had and was
// stopped there. work must leave nothing to undo when it is stopped part
// way: no allocation, no lock, no object with a destructor.
bool DosGuardedRun(const DosMappedWindow& window, void (*work)(void* context), void* context);
