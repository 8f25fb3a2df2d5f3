// The words for what the target holds at a place.
#include "explore/place_words.h"

#include <cstdio>

#include "display/number_forms.h"
#include "platform/dos/dos.h"
#include "ui/screen_writer.h"

namespace {

// FileBytesText counts a file's bytes in steps of this size, so an owner's offset is taken as the
// start of one 512-byte stretch.
constexpr uint64_t SectorBytes = 512;

// Null for a scheme without a short word here; SchemeText then falls back to the name kept in the
// layout.
const char* SchemeWord(const DiskLayout& layout) {
    switch (layout.Scheme) {
    case PartitionScheme::Dos:
        return "DOS";
    case PartitionScheme::Gpt:
        return "GPT";
    case PartitionScheme::Bsd:
        return "BSD";
    case PartitionScheme::Sun:
        return "Sun";
    case PartitionScheme::Mac:
        return "Mac";
    default:
        return nullptr;
    }
}

// The table's scheme: a short word for the common ones, else the
// library's name of it.
std::string SchemeText(const DiskLayout& layout, WordsForm form) {
    const char* word = SchemeWord(layout);
    return word ? word : DiskText(layout.SchemeName, form);
}

std::string RangeText(uint64_t first, uint64_t last, WordsForm form) {
    return PlaceNumberText(first, form) + "-" + PlaceNumberText(last, form);
}

// Null for a negative index (no region) or one past the end, so each caller tests the result
// before using it. The pointer goes into layout.Regions and holds only while that vector is
// unchanged.
const LayoutRegion* RegionOf(const DiskLayout& layout, int region) {
    if (region < 0 || static_cast<size_t>(region) >= layout.Regions.size()) return nullptr;
    return &layout.Regions[static_cast<size_t>(region)];
}

// Null for any other use, which lets callers leave out the words and their comma.
const char* UseText(BlockUse use) {
    switch (use) {
    case BlockUse::Allocated:
        return "allocated";
    case BlockUse::Unallocated:
        return "unallocated";
    default:
        return nullptr;
    }
}

// What the sector is for when no file owns it.
std::string UnownedText(const DiskLayout& layout, const SectorPlace& place, WordsForm form) {
    // The tests go from the outside in: region, table, file system, block. The role and use at the
    // end are reached only for a sector inside a file system's blocks.
    const LayoutRegion* region = RegionOf(layout, place.Region);
    if (!region) return "outside the partition table's regions";
    if (layout.Unknown()) return "No partition table or file system found";
    switch (region->Kind) {
    case RegionKind::Gap:
        return "Unpartitioned space";
    case RegionKind::Table:
        return "partition table: " + DiskText(region->Description, form);
    // Partitions and the whole disk may hold a file system, so they go on to the tests below.
    default:
        break;
    }
    if (!region->FileSystem.Found) return "no file system found";
    if (!place.InFileSystem) return "outside the file system's blocks";
    std::string text = BlockRoleText(place.Role, place.Copy);
    if (const char* use = UseText(place.Use)) text += std::string(", ") + use;
    return text;
}

} // namespace

std::string PlaceNumberText(uint64_t value, WordsForm form) {
    if (form.Screen) return SectorNumberText(static_cast<int64_t>(value), form.Hex);
    return form.Hex ? HexNumberText(value) : std::to_string(value);
}

// Hexadecimal looks the same in both forms; only decimal differs, grouped on the screen and plain
// in batch output.
std::string ByteNumberText(uint64_t value, WordsForm form) {
    if (form.Hex) return HexNumberText(value);
    return form.Screen ? GroupedDecimal(value) : std::to_string(value);
}

// Below 1024 the count is exact; above it is rounded to one decimal, so 1536 gives "1.5 KiB".
std::string SizeText(uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // The limit is 1023.95 and not 1024 because "%.1f" would round anything from there up to
    // "1024.0". 1048575 bytes are 1023.999 KiB, so they move on one unit and read "1.0 MiB".
    while (value >= 1023.95 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string DiskText(const std::string& text, WordsForm form) {
    return form.Screen ? ScreenName(text) : EscapeControlBytes(text);
}

std::string RegionWhatText(const DiskLayout& layout, const LayoutRegion& region, WordsForm form) {
    switch (region.Kind) {
    case RegionKind::Partition: {
        std::string text = "Partition " + std::to_string(region.Number);
        if (!region.Description.empty()) text += ": " + DiskText(region.Description, form);
        return text;
    }
    case RegionKind::Gap:
        return "Unpartitioned space";
    case RegionKind::Table:
        return DiskText(region.Description, form);
    case RegionKind::WholeDisk:
        // A whole disk has no table entry to name; the words after the switch tell whether
        // anything at all was recognised on it.
        break;
    }
    return layout.Unknown() ? "No partition table or file system found" : "No partition table";
}

std::string FileSystemText(const FileSystemSummary& fileSystem, WordsForm form) {
    // RunMap relies on the empty string to leave out the tab and the second column.
    if (!fileSystem.Found) return std::string();
    std::string text = DiskText(fileSystem.Type, form);
    if (!fileSystem.Label.empty()) text += " \"" + DiskText(fileSystem.Label, form) + "\"";
    return text;
}

// The pieces read as one sentence when joined in order: each later one brings its own leading
// comma. A whole disk gets a single piece, without range or relative sector.
LinePieces RegionLine(const DiskLayout& layout, const SectorPlace& place, WordsForm form) {
    const LayoutRegion* region = RegionOf(layout, place.Region);
    if (!region) return {"Outside the partition table's regions"};
    if (region->Kind == RegionKind::WholeDisk) return {RegionWhatText(layout, *region, form)};
    std::string what;
    switch (region->Kind) {
    case RegionKind::Partition:
        what =
            "Partition " + std::to_string(region->Number) + " (" + SchemeText(layout, form) + ")";
        if (!region->Description.empty()) what += ": " + DiskText(region->Description, form);
        break;
    case RegionKind::Table:
        what = "Partition table (" + SchemeText(layout, form) + ")";
        if (!region->Description.empty()) what += ": " + DiskText(region->Description, form);
        break;
    default:
        what = RegionWhatText(layout, *region, form);
        break;
    }
    return {what, ", sectors " + RangeText(region->First, region->Last, form),
            ", its sector " + PlaceNumberText(place.SectorInRegion, form)};
}

LinePieces FileSystemLine(const DiskLayout& layout, const SectorPlace& place, WordsForm form) {
    const LayoutRegion* region = RegionOf(layout, place.Region);
    // No pieces at all here, since a gap or a table is not a place where a file system is looked
    // for.
    if (!region || region->Kind == RegionKind::Gap || region->Kind == RegionKind::Table) return {};
    const FileSystemSummary& fs = region->FileSystem;
    if (!fs.Found) return {"No file system found"};
    LinePieces pieces{FileSystemText(fs, form)};
    if (!place.InFileSystem) {
        pieces.push_back(": outside its blocks");
        return pieces;
    }
    // A sector outside the clusters of a file system that has them gets neither number: the block
    // is named only where ClusterSize is 0.
    if (place.InCluster) {
        pieces.push_back(", cluster " + PlaceNumberText(place.Cluster, form) + " of " +
                         GroupedDecimal(place.ClusterSize) + " bytes");
    } else if (fs.ClusterSize == 0) {
        pieces.push_back(", block " + PlaceNumberText(place.Block, form) + " of " +
                         GroupedDecimal(place.BlockSize) + " bytes");
    }
    pieces.push_back(": " + BlockRoleText(place.Role, place.Copy));
    if (const char* use = UseText(place.Use)) pieces.push_back(std::string(", ") + use);
    return pieces;
}

std::string OwnerPath(const SectorOwner& owner) {
    std::string path = owner.Path;
    // The slash marks a directory's own data, not its index or block map. A path already ending in
    // one, such as "/", stays as it is.
    if (owner.Directory && owner.Part == OwnerPart::Data && !path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string FileBytesText(uint64_t offset, uint64_t size, WordsForm form) {
    // This also takes an empty file, and it keeps the subtraction below from going under zero.
    if (offset >= size)
        return "slack past its last byte (" + ByteNumberText(size, form) + " bytes)";
    // The last byte is inclusive. With size 1000, offset 512 gives min(1024, 1000) - 1 = 999, so
    // "bytes 512-999 of 1000, then slack"; offset 1024 is all slack.
    const uint64_t last = std::min(offset + SectorBytes, size) - 1;
    std::string text = "bytes " + ByteNumberText(offset, form) + "-" + ByteNumberText(last, form) +
                       " of " + ByteNumberText(size, form);
    // A file that ends exactly at the sector's end fills 512 bytes and gets no slack note.
    if (last - offset + 1 < SectorBytes) text += ", then slack";
    return text;
}

std::string OwnerDetailText(const SectorOwner& owner, WordsForm form) {
    std::string text = owner.Deleted ? " (deleted)" : "";
    switch (owner.Part) {
    case OwnerPart::Mapping:
        // Returns before the byte range, because a block map holds none of the file's own bytes.
        return text + ": its block map";
    case OwnerPart::DirectoryIndex:
        text += ", its directory index";
        break;
    default:
        break;
    }
    return text + ": " + FileBytesText(owner.Offset, owner.FileSize, form);
}

std::string SectorOwnersText(const DiskLayout& layout, const SectorDescription& description,
                             WordsForm form) {
    const SectorPlace& place = description.Place;
    if (description.Owners.empty()) return UnownedText(layout, place, form);
    std::string text;
    // Plain content needs no label, as the byte range already says it; any other role is put once
    // before all the owners.
    if (place.Role != BlockRole::Content) text = BlockRoleText(place.Role, place.Copy) + ": ";
    for (size_t i = 0; i < description.Owners.size(); ++i) {
        const SectorOwner& owner = description.Owners[i];
        // A sector can have several owners; they stay on one line because batch output gives each
        // sector one line.
        if (i > 0) text += "; ";
        text += DiskText(OwnerPath(owner), form) + OwnerDetailText(owner, form);
    }
    return text;
}
