// The disk library's code linked into the program itself (tests,
// benchmarks, fuzzers), used in place of the module.
#include "layout/disk_library.h"

void UseDiskLibraryInProcess() {
    InstallDiskLibrary(VantorDiskLibrary(DiskLibraryBuild().c_str()), "");
}
