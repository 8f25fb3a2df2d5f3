// The disk library's module: its one exported function, which gives the
// table of the library's functions.
#include "layout/disk_library.h"

namespace {

const DiskLibrary Table = {
    OpenLibraryDisk, ReadDiskLayout, PlaceOfSector, FindFileExtents,
    WalkOwners,      OpenImageFiles, DescribeImage, ReadImageAt,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const DiskLibrary*
VantorDiskLibrary(const char* build) {
    return build != nullptr && DiskLibraryBuild() == build ? &Table : nullptr;
}
