// Opening the target: a file or a disk, by name. Nothing here draws or
// asks: the caller shows what the opening found (choose/choose_target.h).
#pragma once

#include <string>

#include "state/program.h"

// How an opening ended.
enum class OpenResult {
    Open,
    NoDisk,           // not a drive letter, no such drive, or its boot sector unreadable
    NotFound,         // the file cannot be opened
    TooManyOpenFiles, // the file is there; another try can open it once handles are free
    Directory,        // a directory, which is no file to view
};
struct TargetOpening {
    OpenResult Result = OpenResult::Open;
    // Open, but for reading only though the run may write: the target
    // cannot be written, the system uses it, or it is an image container
    // (InUse says why: "in use: mounted at /m through /dev/loop3", "E01
    // image, 2 segments: read-only"). A --read-only run is told nothing:
    // it asked for that.
    bool ReadOnlyNotice = false;
    std::string InUse;
};

// Opens the target named by TargetName, after closing the file of the one
// before: a disk (a letter and a colon, upper-cased in TargetName; its boot
// sector read into SectorBuffer to size it) or a file. Every target of a
// --read-only run opens for reading only; so does one that cannot be
// written, and an image container (a file or a drive's image that the
// rule of layout/image_container.h takes for one), whose disk is the
// target: ContainerText tells its format.
TargetOpening OpenNamedTarget(Program& p);
// A name is a disk when it is a letter (either case) or another character
// followed by a colon, nothing more.
bool IsDiskName(const std::string& name);

// Why the start place of the command line (--sector N or N-M, --offset N)
// lies past the end of the open target; empty when it lies inside it. An
// offset must name a byte that the target holds. The target named on the
// command line does not open at a place past its end (exit status 2),
// before anything is shown.
std::string StartPlaceProblem(const Target& target, const StartPlaceRequest& options);
// Opens the named target for reading only, without a word on the screen (a
// run without the screen): a file or a drive letter, sized as OpenTarget
// sizes it. False, with what went wrong in problem, when it cannot be
// opened.
bool OpenTargetForReading(Target& target, const std::string& name, std::string& problem);
