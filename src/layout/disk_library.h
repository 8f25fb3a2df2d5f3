// The disk library: the code of this module that reaches The Sleuth Kit,
// libewf, libvmdk and libvhdi (disk_layout.cpp, owner_walk.cpp,
// file_extents.cpp, image_container.cpp), built apart from the program as
// a module of its own (vantor-disks.so) and loaded at its first need: the
// first container to open, the first layout to read. A run that needs
// neither never loads those libraries (and what they pull in). The rest of
// the program reaches that code only through this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "layout/byte_source.h"
#include "layout/disk_layout.h"
#include "layout/image_container.h"

struct DiskLibrary {
    // The layout (disk_layout.h).
    LibraryDiskHandle (*OpenLibraryDisk)(const ByteSource& source, WalkProgress* walk);
    DiskLayout (*ReadDiskLayout)(LibraryDisk& disk, bool fileSystems);
    SectorPlace (*PlaceOfSector)(LibraryDisk& disk, const DiskLayout& layout, uint64_t sector);
    FileLookup (*FindFileExtents)(LibraryDisk& disk, const LayoutRegion& region,
                                  const std::string& name, FileExtents& extents);
    WalkResult (*WalkOwners)(LibraryDisk& disk, const LayoutRegion& region,
                             const WalkLimits& limits, WalkProgress& progress, OwnerIndex& index);
    // Image containers (image_container.h).
    ImageDiskHandle (*OpenImageFiles)(const ImageRecognition& found, std::string& note);
    const ImageDescription& (*DescribeImage)(const ImageDisk& disk);
    ImageRead (*ReadImageAt)(ImageDisk& disk, uint64_t offset, void* buffer, size_t count,
                             size_t& got);
};

// The module's one exported function: its table, when the program that
// asks was built as the module was (the table holds our own records, which
// only the same build lays out alike: the version, and the sizes of the
// records, DiskLibraryBuild()); nullptr otherwise.
extern "C" const DiskLibrary* VantorDiskLibrary(const char* build);
inline std::string DiskLibraryBuild() {
    return std::string(VANTOR_VERSION) + " " + std::to_string(sizeof(DiskLibrary)) + " " +
           std::to_string(sizeof(DiskLayout)) + " " + std::to_string(sizeof(SectorPlace)) + " " +
           std::to_string(sizeof(FileExtents)) + " " + std::to_string(sizeof(OwnerIndex)) + " " +
           std::to_string(sizeof(WalkProgress)) + " " + std::to_string(sizeof(ImageRecognition)) +
           " " + std::to_string(sizeof(ImageDescription)) + " " +
           std::to_string(sizeof(ByteSource));
}
inline constexpr const char* DiskLibraryModule = "vantor-disks.so";
inline constexpr const char* DiskLibraryEntry = "VantorDiskLibrary";

// The table, the module loaded the first time it is asked for; nullptr
// when it cannot be, why saying why ("the disk library could not be
// loaded: vantor-disks.so is not installed beside the program (...)").
const DiskLibrary* LoadDiskLibrary(std::string& why);

// Tests, benchmarks and fuzzers link the library's code into themselves
// (the vantor_disks library) and use it in place of the module.
void UseDiskLibraryInProcess();
// Tests: the library taken as one that cannot be loaded, for why (until
// UseDiskLibraryInProcess is called again).
void UseNoDiskLibraryForTest(const std::string& why);
// Called by UseDiskLibraryInProcess: the table in place of the module's.
void InstallDiskLibrary(const DiskLibrary* library, const std::string& why);
