// Slow storage for tests: a file system in user space, served by this
// process, that holds one file ("target.bin") whose reads take as long as
// the test says: each read delayed, the reads of a range failing after a
// delay, or the reads past a point held until the test lets them go. The
// requests are answered from a thread of the helper's own, so that the
// file system's threads stay free for the system's other requests (an
// interrupted read is answered at once). Mounting needs /dev/fuse and the
// right to mount (root).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SlowFileSystem {
  public:
    SlowFileSystem();
    ~SlowFileSystem(); // lets every read go, and unmounts
    SlowFileSystem(const SlowFileSystem&) = delete;
    SlowFileSystem& operator=(const SlowFileSystem&) = delete;

    // Mounts the file system on a new directory with the file's bytes;
    // false with the reason when it cannot be mounted here.
    bool Mount(const std::string& bytes, std::string& why);
    // The file's path.
    std::string FilePath() const;

    // Each read is answered this many milliseconds after it came.
    void SetDelay(unsigned milliseconds);
    // Reads that include a byte of [from, to) fail (EIO) after delayMs.
    void FailRange(uint64_t from, uint64_t to, unsigned delayMs);
    // Reads that include a byte at or past offset are not answered until
    // Release.
    void HoldFrom(uint64_t offset);
    void Release();

    // Reads not answered now because they are held.
    int ReadsHeld() const;
    // Reads not answered yet, whatever they wait for.
    int ReadsWaiting() const;
    // Reads answered so far (the failed ones too), and those that failed.
    int ReadsAnswered() const;
    int ReadsFailed() const;
    // The most reads that waited for their answer at the same time.
    int MostReadsAtOnce() const;

    struct Server;

  private:
    std::unique_ptr<Server> Serving;
};
