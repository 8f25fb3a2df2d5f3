// Work on a thread of its own, beside the program: reading a target's
// bytes there, and starting such a thread.
//
// A reader holds a duplicate of the target's handle, taken when it is
// opened, with the injected faults of that file copied then: nothing the
// program opens or closes later changes what it reads, and its reads never
// touch the file registry or the drive table, so any thread may read
// through it, several at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/dos.h"

class DosTargetReader {
  public:
    DosTargetReader() = default;
    ~DosTargetReader();
    DosTargetReader(const DosTargetReader&) = delete;
    DosTargetReader& operator=(const DosTargetReader&) = delete;

    // An open file or block device: byte n of the reader is byte n of the
    // file. False when the file is not open or its size cannot be taken.
    bool OpenFile(const DosFile& file);
    // A drive's sectors: byte n of the reader is byte n of its sector 0 on,
    // up to the end of its partition or of its image. False when the drive
    // has no disk.
    bool OpenDrive(int drive);
    // The bytes there are to read, as taken when it was opened.
    uint64_t Size() const { return Bytes; }
    // count bytes from offset into buffer; got tells how many. Reading at
    // or past the end gives fewer (none) and no error. DosOk, or the DOS
    // code of a failed read (an injected fault: DosGeneralFailure).
    int ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) const;

  private:
    void Close();
    int Handle = -1;
    uint64_t Base = 0;  // the reader's byte 0 in the file
    uint64_t Bytes = 0; // readable from Base on
    std::vector<uint64_t> Faults;
};

// Starts work on a thread of its own, with every signal blocked there (the
// program's handlers are for the main thread). False when no thread can
// be made; the work is not run then.
bool DosStartWorker(std::function<void()> work, std::thread& thread);
