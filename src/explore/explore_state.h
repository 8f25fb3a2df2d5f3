// What the commands that explore the target's layout keep between runs:
// the file being followed (Ctrl-G, then Ctrl-PgDn and Ctrl-PgUp) and the
// last entry of the path field.
#pragma once

#include <cstdint>
#include <string>

#include "layout/layout.h"

struct FollowedFile {
    bool Active = false;
    int Region = -1; // the region whose file system holds it
    FileExtents File;
    // The file's sector last shown, where Ctrl-PgDn and Ctrl-PgUp go on
    // from when the sector shown is not the file's.
    uint64_t LastShown = 0;
    // The layout's StructureWrites when the file's sectors were found: a
    // later write may have moved them.
    uint64_t FoundAfterWrites = 0;
};

struct ExploreState {
    FollowedFile Followed;
    // The last entry of "Path or #number: ", which the next Ctrl-G offers.
    std::string PathEntry;
};
