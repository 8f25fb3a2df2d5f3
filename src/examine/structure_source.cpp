// The structure at a sector, read from the target.
#include "examine/structure_source.h"

#include <cstdio>

#include "platform/pc/cp437.h"

namespace {

// The layout's name of a file system ("FAT16", "Ext4") as the decoders
// know it.
FileSystemType TypeOfName(const std::string& name) {
    if (name == "FAT12") return FileSystemType::Fat12;
    if (name == "FAT16") return FileSystemType::Fat16;
    if (name == "FAT32") return FileSystemType::Fat32;
    if (name == "exFAT") return FileSystemType::ExFat;
    if (name == "NTFS") return FileSystemType::Ntfs;
    if (name.rfind("Ext", 0) == 0) return FileSystemType::Ext;
    if (name == "ISO9660") return FileSystemType::Iso9660;
    return FileSystemType::Unknown;
}

bool IsFat(FileSystemType type) {
    return type == FileSystemType::Fat12 || type == FileSystemType::Fat16 ||
           type == FileSystemType::Fat32;
}

bool OnTarget(const Target& target, int64_t sector) {
    return sector >= 0 && sector <= target.LastSector;
}

// One sector's valid bytes as the target holds them; empty when it is not
// there or cannot be read.
std::vector<uint8_t> ReadWholeSector(const Target& target, int64_t sector) {
    if (!OnTarget(target, sector)) return {};
    std::vector<uint8_t> bytes(SectorSize, 0);
    if (!ReadTargetSector(target, sector, bytes.data())) return {};
    bytes.resize(static_cast<size_t>(ValidLength(target, sector)));
    return bytes;
}

// What the layout tells: the partition's first sector (its file system's
// where one is found), the file system, and a directory's blocks.
void TakeLayout(const Target& target, LayoutState& layout, SectorContext& context) {
    if (!ReadLayout(layout, target)) return;
    const SectorDescription description =
        DescribeSector(layout, static_cast<uint64_t>(context.Sector));
    const int index = description.Place.Region;
    if (index < 0 || static_cast<size_t>(index) >= layout.Layout.Regions.size()) return;
    const LayoutRegion& region = layout.Layout.Regions[static_cast<size_t>(index)];
    if (region.FileSystem.Found) {
        context.PartitionFirstSector = static_cast<int64_t>(region.FileSystem.FirstSector);
        context.FileSystem = TypeOfName(region.FileSystem.Type);
    } else if (region.Kind == RegionKind::Partition) {
        // The table's word, where the library found no file system there.
        context.PartitionFirstSector = static_cast<int64_t>(region.First);
    }
    const BlockRole role = description.Place.Role;
    if (IsFat(context.FileSystem) && description.Place.InFileSystem &&
        (role == BlockRole::RootDirectory || role == BlockRole::Directory))
        context.InFatDirectory = true;
}

// What the file system's boot sector tells: its clusters, and the root
// directory's place, which the layout names for FAT12/16 alone.
void TakeGeometry(const Target& target, SectorContext& context) {
    if (!context.PartitionFirstSector) return;
    const std::vector<uint8_t> boot = ReadWholeSector(target, *context.PartitionFirstSector);
    if (boot.size() < static_cast<size_t>(SectorSize)) return;
    context.Geometry = GeometryFromBootSector(boot, *context.PartitionFirstSector);
    if (!context.Geometry) return;
    const ClusterGeometry& g = *context.Geometry;
    if (context.FileSystem == FileSystemType::Unknown) context.FileSystem = g.Type;
    if (!IsFat(g.Type)) return;
    const int64_t s = context.Sector;
    if (g.RootDirectorySectors > 0 && s >= g.RootDirectorySector &&
        s - g.RootDirectorySector < g.RootDirectorySectors)
        context.InFatDirectory = true;
    if (g.Type == FileSystemType::Fat32 && g.RootCluster != 0) {
        const std::optional<int64_t> root = ClusterSector(g, g.RootCluster);
        if (root && s >= *root && s - *root < g.SectorsPerCluster) context.InFatDirectory = true;
    }
}

// The GPT header at sector 1 names the entry array's sectors.
void TakeGptArray(const Target& target, SectorContext& context) {
    const std::vector<uint8_t> header = ReadWholeSector(target, 1);
    const std::optional<GptArrayExtent> extent = GptEntryArrayExtent(header);
    if (!extent) return;
    context.GptEntryArraySector = extent->FirstSector;
    context.GptEntryArraySectors = extent->Sectors;
}

// A CP437 cell text as UTF-8.
std::string Utf8Text(const std::string& cells) {
    std::string text;
    text.reserve(cells.size());
    for (char c : cells)
        text += Utf8FromUnicode(UnicodeFromCp437(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

SectorContext ContextOfSector(const Target& target, LayoutState& layout, int64_t sector) {
    SectorContext context;
    context.Sector = sector;
    TakeLayout(target, layout, context);
    TakeGeometry(target, context);
    TakeGptArray(target, context);
    return context;
}

void ReadStructureBytes(const Target& target, std::span<const uint8_t> sector, StructureAt& at) {
    at.Bytes.assign(sector.begin(), sector.end());
    const int64_t sectors = static_cast<int64_t>(StructureBytes(at.Kind)) / SectorSize;
    // The sectors after the first follow it only when it is whole.
    for (int64_t k = 1; k < sectors && at.Bytes.size() % SectorSize == 0; ++k) {
        const std::vector<uint8_t> more = ReadWholeSector(target, at.Context.Sector + k);
        if (more.empty()) break;
        at.Bytes.insert(at.Bytes.end(), more.begin(), more.end());
    }
}

void DecodeStructureAt(const Target& target, StructureAt& at) {
    at.GptArray.clear();
    if (at.Kind == StructureKind::GptHeader) {
        const std::optional<GptArrayExtent> extent = GptEntryArrayExtent(at.Bytes);
        if (extent && OnTarget(target, extent->FirstSector) &&
            OnTarget(target, extent->FirstSector + extent->Sectors - 1)) {
            at.GptArray.assign(static_cast<size_t>(extent->Sectors) * SectorSize, 0);
            if (!ReadTargetSectors(target, extent->FirstSector, static_cast<int>(extent->Sectors),
                                   at.GptArray.data()))
                at.GptArray.clear();
        }
    }
    at.Decoded = DecodeStructure(at.Kind, at.Bytes, at.Context, at.GptArray);
}

std::string StructureRowLine(const StructureField& field, bool hexNumbers) {
    char offset[24];
    std::snprintf(offset, sizeof offset, hexNumbers ? "%X" : "%d", field.Offset);
    std::string line =
        std::string(offset) + "\t" + Utf8Text(field.Name) + "\t" + Utf8Text(field.Value);
    std::string notes = field.Meaning;
    auto note = [&](const std::string& words) { notes += (notes.empty() ? "" : "; ") + words; };
    if (field.Check == FieldCheck::Holds) note("check holds");
    if (field.Check == FieldCheck::Fails) note("check fails");
    if (field.NamesPlace && field.Sector) note("sector " + std::to_string(*field.Sector));
    if (!notes.empty()) line += "\t" + Utf8Text(notes);
    return line + "\n";
}
