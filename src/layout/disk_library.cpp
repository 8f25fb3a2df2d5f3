// The disk library's table: the module loaded at the first need, or the
// code linked in (tests).
#include "layout/disk_library.h"

#include <cstring>

#include "platform/dos/dos.h"

namespace {

// A table given in place of the module's (tests), or the reason given for
// none.
struct GivenLibrary {
    bool Given = false;
    const DiskLibrary* Library = nullptr;
    std::string Why;
};

// Made at its first use: a test's static set-up may install a table
// before this file's own statics are made.
GivenLibrary& InProcess() {
    static GivenLibrary given;
    return given;
}

} // namespace

void InstallDiskLibrary(const DiskLibrary* library, const std::string& why) {
    InProcess() = GivenLibrary{true, library, why};
}

void UseNoDiskLibraryForTest(const std::string& why) {
    InstallDiskLibrary(nullptr, why);
}

const DiskLibrary* LoadDiskLibrary(std::string& why) {
    why.clear();
    const GivenLibrary& given = InProcess();
    if (given.Given) {
        if (!given.Library) why = "the disk library could not be loaded (" + given.Why + ")";
        return given.Library;
    }
    std::string problem;
    void* entry = DosLoadProgramModule(DiskLibraryModule, DiskLibraryEntry, problem);
    if (entry == nullptr) {
        why = "the disk library could not be loaded (" + problem + ")";
        return nullptr;
    }
    const DiskLibrary* (*table)(const char*) = nullptr;
    static_assert(sizeof table == sizeof entry);
    std::memcpy(&table, &entry, sizeof table);
    const DiskLibrary* library = table(DiskLibraryBuild().c_str());
    if (library == nullptr)
        why = std::string("the disk library could not be loaded (") + DiskLibraryModule +
              " is of another build than the program)";
    return library;
}
