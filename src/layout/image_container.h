// Image containers: the disk inside a forensic or virtual-machine image
// file (EnCase E01, AFF, VMware VMDK, Virtual PC / Hyper-V VHD and VHDX)
// or inside a raw image split into pieces, found from the target's name
// and read as a run of bytes, the disk's own. Only this module knows the
// libraries that read the formats (in the disk library's module,
// image_container.cpp); above it a container is its size, its
// description and reads at an offset. Which names are containers is
// decided without them (image_recognition.cpp), so that a plain file
// never loads the libraries.
//
// Which names are containers (the rule the manual page names):
//  - A file is taken for a container only when its name's extension and
//    its first bytes both say so, and the library then opens it whole:
//      .E01 (any case)  the EWF signature "EVF" 09 0D 0A FF 00;
//      .aff             "AFF10" 0D 0A 00;
//      .vmdk            "KDMV" (a sparse extent) or "# Disk DescriptorFile";
//      .vhd             "conectix" at the start (a dynamic disk) or in
//                       the last 512 bytes (a fixed one);
//      .vhdx            "vhdxfile".
//    A file whose bytes look like a header but whose name does not say
//    so, or that the library does not open, is read as its own bytes.
//  - NAME.001 (or NAME.000, or NAME.00 / NAME.01 as `split -d` names
//    them, or NAME.aa) is the first piece of a split raw image when the
//    next piece (NAME.002, ...; NAME.ab, ...) exists and every piece but
//    the last is as large as the first; the pieces are the names that
//    follow while they exist. NAME.001 beside an existing NAME.000 is a
//    second piece, and opens as its own bytes. A piece missing between
//    two that exist is part of the disk that cannot be read.
//  - With raw, every file is its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class ImageFormat { None, Ewf, Aff, Vmdk, Vhd, Vhdx, SplitRaw };

// What a target's name and first bytes say it is, before the library is
// asked to open it. Files: the container's files in order (an E01's
// segments as far as they are found; a split image's pieces, an empty
// name where one is missing); a single file for the others.
struct ImageRecognition {
    ImageFormat Format = ImageFormat::None;
    std::vector<std::string> Files;
    // Why a name that looks like a container is read as its own bytes
    // ("NAME.001 follows NAME.000"); empty otherwise.
    std::string Note;
    // A split image: the size of each piece but the last.
    uint64_t PieceBytes = 0;
};

// The format's name as the descriptions give it: "E01", "split raw".
inline const char* ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Ewf:
        return "E01";
    case ImageFormat::Aff:
        return "AFF";
    case ImageFormat::Vmdk:
        return "VMDK";
    case ImageFormat::Vhd:
        return "VHD";
    case ImageFormat::Vhdx:
        return "VHDX";
    case ImageFormat::SplitRaw:
        return "split raw";
    case ImageFormat::None:
        break;
    }
    return "raw";
}

// Decides from the name and the file's first and last bytes; never opens
// the container through its library. raw: ImageFormat::None at once.
ImageRecognition RecogniseImage(const std::string& name, bool raw);

// Makes every file that the platform opens (dos_images.h), the target's
// and a drive letter's image alike, open as the disk inside when the rule
// takes it for a container; the disk library is loaded for the first one.
void InstallImageContainers();

// A container opened for reading. Its description is what the status
// line or a window names it by: "E01 image, 2 segments", "VMDK image",
// "split raw image, 3 pieces".
struct ImageDisk;
struct ImageDescription {
    ImageFormat Format = ImageFormat::None;
    uint64_t Bytes = 0; // the size of the disk inside
    int Files = 0;      // segments or pieces
    std::string Text;
    // The files that hold the disk, in order (an empty name for a missing
    // piece): what writing to would change the disk.
    std::vector<std::string> FileNames;
};

// Closes a disk through the function of the code that opened it (the disk
// library's module, when it is loaded).
struct ImageDiskClose {
    void (*Close)(ImageDisk* disk) = nullptr;
    void operator()(ImageDisk* disk) const {
        if (Close) Close(disk);
    }
};
using ImageDiskHandle = std::unique_ptr<ImageDisk, ImageDiskClose>;

// Opens the container that the name is, as RecogniseImage finds it,
// through the disk library (loaded on the first container). An empty
// handle when the name is no container, or the library does not open it
// (or cannot be loaded): the caller then opens the file as its own bytes,
// and note says why when the name looked like a container (the library's
// words).
ImageDiskHandle OpenImageDisk(const std::string& name, bool raw, std::string& note);

// In the disk library's module (reached through its table, disk_library.h):
// opens the container that the rule found; empty when the library cannot
// read it, why giving the library's words (or nothing).
ImageDiskHandle OpenImageFiles(const ImageRecognition& found, std::string& why);
const ImageDescription& DescribeImage(const ImageDisk& disk);

enum class ImageRead {
    Done,   // got bytes read: all that were asked for, fewer only at the end of the disk
    Failed, // some of the bytes cannot be read (a missing segment or piece, a
            // chunk whose checksum is wrong, data cut short): none is given
};
// Reads count bytes at offset of the disk. A read that touches a chunk
// that cannot be read fails whole; reading the same range in smaller
// pieces finds which of them can be read (the library reads a chunk of
// 32 KiB or so at a time, so sector by sector only the sectors of the bad
// chunk fail). Safe on any number of threads at once: each read takes a
// library handle that no other read is using, and opens another (up to
// MostImageHandles) when all are in use, so that reads on several threads
// decompress side by side.
ImageRead ReadImageAt(ImageDisk& disk, uint64_t offset, void* buffer, size_t count, size_t& got);

// The library handles a disk keeps open at most; a read that finds all of
// them in use waits for one.
constexpr int MostImageHandles = 8;
// How many library handles the disk has opened so far (tests).
int ImageHandlesOpen(const ImageDisk& disk);
