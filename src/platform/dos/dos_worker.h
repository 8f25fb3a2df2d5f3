// Work beside the program: reading a target's bytes on a thread of its
// own, starting such a thread, and work in a process of its own.
//
// A reader holds a duplicate of the target's handle, taken when it is
// opened, with the injected faults of that file copied then (and of an
// image container, its disk): nothing the program opens or closes later
// changes what it reads, and its reads never touch the file registry or
// the drive table, so any thread may read through it, several at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"
#include "platform/dos/dos_images.h"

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
    DosReadInjection Faults;
    std::shared_ptr<const DosImageDisk> Image; // read in place of the handle's bytes
};

// Starts work on a thread of its own, with every signal blocked there (the
// program's handlers are for the main thread). False when no thread can
// be made; the work is not run then.
bool DosStartWorker(std::function<void()> work, std::thread& thread);

// Work in a child process of its own, so that whatever goes wrong in it
// (a crash, memory past its limit, a loop that never ends) ends it alone:
// the program reads what it sent and ends it when it no longer wants it.
// The child is the program as it was at the start (a copy of its memory
// and of its open files, one thread: the one that started it); it sends
// bytes through a pipe, and its end is its own (no exit handlers run, no
// buffered output is written twice).
enum class DosChildRead {
    Data,  // bytes were added
    Quiet, // nothing came in the time given
    Ended, // the child has ended and everything it sent has been read
};

class DosChildWork {
  public:
    DosChildWork() = default;
    ~DosChildWork();
    DosChildWork(const DosChildWork&) = delete;
    DosChildWork& operator=(const DosChildWork&) = delete;

    // Starts work in a child process whose memory is limited to about
    // mostMemory bytes more than the program holds now. False when no
    // process can be made; the work is not run then.
    bool Start(const std::function<void(DosChildWork& child)>& work, uint64_t mostMemory);
    // In the child: sends bytes to the program. False when it can no
    // longer read them.
    bool Send(const void* bytes, size_t count);
    // In the program: adds what the child has sent to bytes, waiting at
    // most timeoutMs for something to come.
    DosChildRead Receive(std::string& bytes, int timeoutMs);
    // The child ended of itself with status 0 (after Receive gave Ended).
    bool EndedWell() const { return Status == 0; }
    // Ends the child at once, if it has not ended, and waits for it.
    void Stop();

  private:
    int Pid = -1;
    int Pipe = -1; // the program's end, or the child's
    int Status = -1;
    bool InChild = false;
};
