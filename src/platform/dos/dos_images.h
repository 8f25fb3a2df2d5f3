// Image containers as files: a regular file whose bytes hold a disk (an
// E01 and its further segments, a VMDK, a VHD, the first piece of a split
// raw image) opens as that disk, for reading only. DosReadAt, DosFileSize,
// the drives mapped to it, the read-ahead and the readers of other threads
// then read the disk's bytes, and a read that the container cannot give (a
// missing segment, a chunk whose checksum is wrong) fails as a failing
// disk's does. The platform knows no format: the program installs the
// reader, with the rule of which names are containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

// What an opened container is.
struct DosImageFacts {
    uint64_t Bytes = 0;             // the disk's size
    std::string Description;        // "E01 image, 2 segments"
    std::vector<std::string> Files; // the files that hold it (empty names: missing pieces)
};

struct DosImageReader {
    // The name is a container by the rule (its name and first bytes). Cheap:
    // no library is loaded for it.
    bool (*Recognise)(const std::string& name) = nullptr;
    // Opens the container: its disk, or nullptr when it cannot be read (note
    // says why the file is then read as its own bytes).
    void* (*Open)(const std::string& name, DosImageFacts& facts, std::string& note) = nullptr;
    void (*Close)(void* disk) = nullptr;
    // count bytes at offset, all inside the disk; false when some of them
    // cannot be read. Any thread, several at once.
    bool (*ReadAt)(void* disk, uint64_t offset, void* buffer, size_t count) = nullptr;
};

// The reader of containers, installed once at start (and by tests); none:
// every file is its own bytes.
void DosInstallImageReader(const DosImageReader& reader);
// Off (a --raw run): every file opened from now on is its own bytes.
void DosSetImageRecognition(bool on);

// An open container's disk, shared by the file and the readers of other
// threads that read it: it is closed when the last of them lets it go.
struct DosImageDisk {
    void* Disk = nullptr;
    DosImageReader Reader;
    DosImageFacts Facts;
    ~DosImageDisk();
};
std::shared_ptr<const DosImageDisk> DosImageOf(const DosFile& file);
// count bytes from offset; got tells how many (fewer, and no error, at the
// end of the disk). DosGeneralFailure, none given, when some of them
// cannot be read.
int DosReadImageAt(const DosImageDisk& image, uint64_t offset, void* buffer, size_t count,
                   size_t& got);
// What the open file is when it is a container's disk ("E01 image, 2
// segments"); empty otherwise.
std::string DosImageDescription(const DosFile& file);
// Why the open file, whose name the rule takes for a container, is read as
// its own bytes ("the E01 image cannot be read: ..."); empty otherwise.
std::string DosImageNote(const DosFile& file);

// The DOS layer's own (dos_files.cpp): whether the name is a container by
// the rule of the installed reader, with recognition on; and the container
// opened, or nullptr, with note saying why it is read as its own bytes.
bool NameIsImage(const std::string& name);
std::shared_ptr<const DosImageDisk> OpenImage(const std::string& name, std::string& note);
