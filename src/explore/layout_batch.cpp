// --map, --whose, --extents and the owners of --find's matches: the layout
// module's answers as lines on standard output.
#include "explore/layout_batch.h"

#include <vector>

#include "explore/place_words.h"
#include "layout/layout.h"
#include "platform/dos/batch_console.h"

namespace {

constexpr int ExitFound = 0;
constexpr int ExitNothingFound = 1;
constexpr int ExitTrouble = 2;
// How long a wait for an index lasts before the signals are looked at.
constexpr int SignalTestMs = 20;

const char* const NothingFound = "No partition table or file system found";

// The layout of the target; false after saying why there is none.
bool ReadTargetLayout(LayoutState& state, const Target& target) {
    if (ReadLayout(state, target)) return true;
    BatchError("cannot read the layout of '" + BatchShownName(target.TargetName) + "'");
    return false;
}

// The region's index, built to its end (or until a stop signal), its
// progress on standard error.
IndexState BuildIndex(LayoutState& state, int region) {
    IndexState built = StartOwnerIndex(state, region);
    bool shown = false;
    while (built == IndexState::Building) {
        if (BatchStopSignal() != 0) {
            GiveUpOwnerIndex(state, region);
            built = IndexState::GaveUp;
            break;
        }
        if (BatchTick()) {
            double fraction = 0;
            OwnerIndexProgress(state, region, fraction);
            BatchShowProgress("Reading the file system: " +
                              std::to_string(static_cast<int>(fraction * 100)) + "%");
            shown = true;
        }
        built = WaitForOwnerIndex(state, region, SignalTestMs);
    }
    if (shown) BatchClearProgress();
    return built;
}

// What the sector is, its owners read from the index of its file system:
// built once in a run (a file system whose index failed or was given up
// is not read again for each sector).
SectorDescription DescribeWithOwners(LayoutState& state, uint64_t sector,
                                     std::vector<bool>& tried) {
    SectorDescription description = DescribeSector(state, sector);
    const int region = description.Place.Region;
    if (description.Place.InFileSystem && description.OwnersState != IndexState::Ready) {
        if (tried.size() <= static_cast<size_t>(region))
            tried.resize(static_cast<size_t>(region) + 1);
        if (tried[static_cast<size_t>(region)]) return description;
        tried[static_cast<size_t>(region)] = true;
        BuildIndex(state, description.Place.Region);
        description = DescribeSector(state, sector);
    }
    return description;
}

// The owners' words; trouble is set when they could not all be told.
std::string OwnersLine(LayoutState& state, std::vector<bool>& tried, uint64_t sector,
                       WordsForm form, bool& owned, bool& trouble) {
    if (state.Layout.Unknown()) return NothingFound;
    SectorDescription description = DescribeWithOwners(state, sector, tried);
    owned = !description.Owners.empty();
    std::string text = SectorOwnersText(state.Layout, description, form);
    if (description.Place.InFileSystem && description.OwnersState != IndexState::Ready) {
        text += " (owners not known: the file system could not be read)";
        trouble = true;
    } else if (!description.OwnersComplete && !owned) {
        text += " (owners may be missing: the file system is damaged or too large)";
    }
    return text;
}

std::string NumberText(uint64_t value, bool hex) {
    return PlaceNumberText(value, WordsForm{hex, false});
}

int Finish(bool trouble, bool found) {
    if (!BatchFlush() || BatchOutputFailed() || trouble) return ExitTrouble;
    return found ? ExitFound : ExitNothingFound;
}

} // namespace

int RunMap(const Target& target, bool hex) {
    LayoutState state;
    if (!ReadTargetLayout(state, target)) return ExitTrouble;
    const DiskLayout& layout = state.Layout;
    const WordsForm form{hex, false};
    for (const LayoutRegion& region : layout.Regions) {
        std::string line = NumberText(region.First, hex) + " " + NumberText(region.Last, hex) +
                           " " + RegionWhatText(layout, region, form);
        std::string fileSystem = FileSystemText(region.FileSystem, form);
        if (!fileSystem.empty()) line += "\t" + fileSystem;
        BatchWrite(line + "\n");
    }
    return Finish(false, !layout.Unknown());
}

int RunWhose(const Target& target, uint64_t first, uint64_t last, bool hex) {
    LayoutState state;
    if (!ReadTargetLayout(state, target)) return ExitTrouble;
    const WordsForm form{hex, false};
    bool anyOwned = false, trouble = false;
    std::vector<bool> tried;
    for (uint64_t sector = first; sector <= last; ++sector) {
        if (BatchStopSignal() != 0 || BatchOutputFailed()) break;
        bool owned = false;
        std::string text = OwnersLine(state, tried, sector, form, owned, trouble);
        anyOwned |= owned;
        BatchWrite(NumberText(sector, hex) + " " + text + "\n");
        BatchTick();
        if (sector == last) break;
    }
    return Finish(trouble, anyOwned);
}

int RunExtents(const Target& target, const std::string& name, bool hex) {
    LayoutState state;
    if (!ReadTargetLayout(state, target)) return ExitTrouble;
    const DiskLayout& layout = state.Layout;
    bool trouble = false;
    for (size_t i = 0; i < layout.Regions.size(); ++i) {
        if (!layout.Regions[i].FileSystem.Found) continue;
        FileExtents file;
        FileLookup lookup = FindFile(state, static_cast<int>(i), name, file);
        if (lookup == FileLookup::Unreadable) trouble = true;
        if (lookup != FileLookup::Found) continue;
        for (const SectorRun& run : file.Runs)
            BatchWrite(NumberText(run.First, hex) + " " + NumberText(run.Last, hex) + "\n");
        BatchWrite(NumberText(file.Size, hex) + "\n");
        return Finish(false, true);
    }
    if (layout.Unknown() || trouble) {
        BatchError(layout.Unknown() ? std::string(NothingFound)
                                    : "a file system of the target could not be read");
        return ExitTrouble;
    }
    BatchError("'" + BatchShownName(name) + "' is not in the target's file systems");
    return Finish(false, false);
}

struct SectorOwnerWords::Parts {
    LayoutState State;
    std::vector<bool> Tried;
    bool Read = false;
    bool Hex = false;
    bool Trouble = false;
};

SectorOwnerWords::SectorOwnerWords(const Target& target, bool hex)
    : Own(std::make_unique<Parts>()) {
    Own->Hex = hex;
    Own->Read = ReadTargetLayout(Own->State, target);
    Own->Trouble = !Own->Read;
    if (!Own->Read) return;
    // Every file system's index is read before the search starts: its
    // walk runs in a process forked from this one, which must not be
    // forked while the search's reading threads hold locks.
    const std::vector<LayoutRegion>& regions = Own->State.Layout.Regions;
    Own->Tried.assign(regions.size(), false);
    for (size_t i = 0; i < regions.size() && BatchStopSignal() == 0; ++i) {
        if (!regions[i].FileSystem.Found) continue;
        BuildIndex(Own->State, static_cast<int>(i));
        Own->Tried[i] = true;
    }
}

SectorOwnerWords::~SectorOwnerWords() = default;

std::string SectorOwnerWords::Of(uint64_t sector) {
    if (!Own->Read) return "owners not known: the target's layout could not be read";
    bool owned = false;
    return OwnersLine(Own->State, Own->Tried, sector, WordsForm{Own->Hex, false}, owned,
                      Own->Trouble);
}

bool SectorOwnerWords::Trouble() const {
    return Own->Trouble;
}
