// Boot sectors: FAT12/16 and FAT32 with FAT32's FSInfo, exFAT and NTFS,
// and the cluster geometry each gives.
#include <algorithm>
#include <bit>
#include <string>

#include "structure/field_rows.h"
#include "structure/value_forms.h"

namespace {

// Recognises boot sectors and FAT32's FSInfo by signatures and plausible numbers, works out the
// cluster geometry, and decodes the fields into rows. GeometryFromBootSector tries exFAT, NTFS and
// then FAT. The recognisers call the geometry functions with start 0, just to learn whether the
// numbers can work. The boot sector decoders work the geometry out again from the partition's real
// start, so that rows holding a sector or cluster number can name its place. Places are counted in
// units of StructureSectorSize, so the file system's own sectors are converted first.
constexpr int SignatureOffset = 0x1FE;
constexpr uint64_t BootSignature = 0xAA55;
constexpr uint64_t FsInfoLead = 0x41615252;      // "RRaA"
constexpr uint64_t FsInfoStructure = 0x61417272; // "rrAa"
constexpr uint64_t FsInfoTrail = 0xAA550000;
constexpr uint64_t FatUnknown = 0xFFFFFFFF;

bool HasBootSignature(std::span<const uint8_t> bytes) {
    return ReadAt(bytes, SignatureOffset, 2) == BootSignature;
}

// Lets through 512, 1024, 2048 and 4096. Callers divide by this size or by its ratio to
// StructureSectorSize, so 0 must be refused here.
bool IsSectorSize(uint64_t bytes) {
    return bytes >= 512 && bytes <= 4096 && std::has_single_bit(bytes);
}

// The sectors the partition starts at: the layout's word, else the boot
// sector's own place (a boot sector is its partition's first sector).
int64_t PartitionStart(const SectorContext& context) {
    return context.PartitionFirstSector.value_or(context.Sector);
}

// The numbers of a FAT BPB, whatever its signatures say.
struct FatNumbers {
    uint64_t BytesPerSector, SectorsPerCluster, Reserved, Fats, RootEntries, FatSectors,
        TotalSectors, RootCluster;
};

FatNumbers ReadFatNumbers(std::span<const uint8_t> b) {
    FatNumbers n{};
    n.BytesPerSector = ReadAt(b, 11, 2);
    n.SectorsPerCluster = ReadAt(b, 13, 1);
    n.Reserved = ReadAt(b, 14, 2);
    n.Fats = ReadAt(b, 16, 1);
    n.RootEntries = ReadAt(b, 17, 2);
    // A zero 16-bit FAT size marks the FAT32 layout. Only then do bytes 36 and 44 hold the FAT
    // size and the root cluster; in FAT12/16 other fields lie there, which is why the root cluster
    // below depends on the same test.
    n.FatSectors = ReadAt(b, 22, 2) != 0 ? ReadAt(b, 22, 2) : ReadAt(b, 36, 4);
    // The total uses its 32-bit field whenever the 16-bit one is zero, in either layout.
    n.TotalSectors = ReadAt(b, 19, 2) != 0 ? ReadAt(b, 19, 2) : ReadAt(b, 32, 4);
    n.RootCluster = ReadAt(b, 22, 2) == 0 ? ReadAt(b, 44, 4) : 0;
    return n;
}

// The geometry of a FAT BPB's numbers, when they can be: sectors of 512 to
// 4096 bytes, clusters of a power of two sectors, metadata that leaves
// room for data.
std::optional<ClusterGeometry> FatGeometry(std::span<const uint8_t> b, int64_t start) {
    const FatNumbers n = ReadFatNumbers(b);
    if (!IsSectorSize(n.BytesPerSector) || n.SectorsPerCluster == 0 ||
        !std::has_single_bit(n.SectorsPerCluster) || n.Reserved == 0 || n.Fats == 0 ||
        n.FatSectors == 0)
        return std::nullopt;
    // With 4096-byte sectors the unit is 8: each file system sector counts as eight of the
    // 512-byte ones.
    const uint64_t unit = n.BytesPerSector / StructureSectorSize;
    // A directory entry takes 32 bytes, and the sum is rounded up to whole sectors: 512 entries in
    // 512-byte sectors take 32 sectors, and FAT32's 0 entries take none.
    const uint64_t rootSectors = (n.RootEntries * 32 + n.BytesPerSector - 1) / n.BytesPerSector;
    const uint64_t metadata = n.Reserved + n.Fats * n.FatSectors + rootSectors;
    // This must come before the subtraction, which is unsigned and would wrap to a huge cluster
    // count.
    if (n.TotalSectors <= metadata) return std::nullopt;
    const uint64_t clusters = (n.TotalSectors - metadata) / n.SectorsPerCluster;
    const std::optional<int64_t> data = SectorAfter(start, metadata, unit);
    // The fixed root directory lies between the last FAT and the data, so its start leaves out
    // rootSectors.
    const std::optional<int64_t> root =
        SectorAfter(start, n.Reserved + n.Fats * n.FatSectors, unit);
    if (!data || !root || clusters == 0) return std::nullopt;
    ClusterGeometry g;
    // The type follows from the cluster count alone: 4084 clusters are FAT12, 4085 are FAT16 and
    // 65525 are FAT32.
    g.Type = clusters < 4085    ? FileSystemType::Fat12
             : clusters < 65525 ? FileSystemType::Fat16
                                : FileSystemType::Fat32;
    g.PartitionFirstSector = start;
    g.FirstClusterSector = *data;
    // Data clusters are numbered from 2, because the first two FAT entries describe no cluster.
    g.FirstCluster = 2;
    g.ClusterCount = clusters;
    g.SectorsPerCluster = static_cast<int64_t>(n.SectorsPerCluster * unit);
    // The root's form is chosen by the entry count, not by the type: a fixed area when there are
    // entries, else a cluster chain.
    if (n.RootEntries != 0) {
        g.RootDirectorySector = *root;
        g.RootDirectorySectors = static_cast<int64_t>(rootSectors * unit);
    } else {
        g.RootCluster = n.RootCluster;
        // ClusterSector uses the cluster fields set above, so it has to come after them. A root
        // cluster out of range gives sector 0, and the length set next covers the first cluster of
        // the chain only.
        g.RootDirectorySector = ClusterSector(g, n.RootCluster).value_or(0);
        g.RootDirectorySectors = g.SectorsPerCluster;
    }
    return g;
}

std::optional<ClusterGeometry> ExFatGeometry(std::span<const uint8_t> b, int64_t start) {
    const uint64_t sectorShift = ReadAt(b, 108, 1), clusterShift = ReadAt(b, 109, 1);
    // Sectors are 2^9 to 2^12 bytes and a cluster is at most 2^25 bytes, so 512-byte sectors allow
    // a cluster shift up to 16. The upper test on sectorShift runs first and keeps 25 -
    // sectorShift from wrapping.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return std::nullopt;
    const uint64_t unit = uint64_t{1} << (sectorShift - 9);
    const std::optional<int64_t> heap = SectorAfter(start, ReadAt(b, 88, 4), unit);
    if (!heap) return std::nullopt;
    ClusterGeometry g;
    g.Type = FileSystemType::ExFat;
    g.PartitionFirstSector = start;
    g.FirstClusterSector = *heap;
    g.FirstCluster = 2;
    g.ClusterCount = ReadAt(b, 92, 4);
    // A sector shift of 12 and a cluster shift of 3 give 8 << 3, or 64 sectors of 512 bytes.
    g.SectorsPerCluster = static_cast<int64_t>(unit << clusterShift);
    g.RootCluster = ReadAt(b, 96, 4);
    g.RootDirectorySector = ClusterSector(g, g.RootCluster).value_or(0);
    g.RootDirectorySectors = g.SectorsPerCluster;
    return g;
}

// NTFS keeps clusters of more than 128 sectors as a negative power of two.
uint64_t NtfsSectorsPerCluster(uint64_t code) {
    // Codes up to 80h are the count itself and must be a power of two. F8h is 248, so it gives
    // 2^8, or 256 sectors. The result 0 stands for a code that is neither, and NtfsGeometry then
    // gives no geometry.
    if (code <= 0x80) return std::has_single_bit(code) ? code : 0;
    return code >= 0xE0 ? uint64_t{1} << (256 - code) : 0;
}

std::optional<ClusterGeometry> NtfsGeometry(std::span<const uint8_t> b, int64_t start) {
    const uint64_t bytesPerSector = ReadAt(b, 11, 2);
    const uint64_t perCluster = NtfsSectorsPerCluster(ReadAt(b, 13, 1));
    if (!IsSectorSize(bytesPerSector) || perCluster == 0) return std::nullopt;
    ClusterGeometry g;
    g.Type = FileSystemType::Ntfs;
    g.PartitionFirstSector = start;
    // NTFS counts clusters from the partition's first sector, so cluster 0 holds the boot sector
    // itself and no metadata is skipped.
    g.FirstClusterSector = start;
    g.FirstCluster = 0;
    g.ClusterCount = ReadAt(b, 40, 8) / perCluster;
    g.SectorsPerCluster = static_cast<int64_t>(perCluster * (bytesPerSector / StructureSectorSize));
    return g;
}

// A place in the partition counted in the file system's own sectors.
std::optional<int64_t> FsSector(int64_t start, uint64_t sectors, uint64_t bytesPerSector) {
    // Decoders pass the size as the sector holds it, or 0 for a bad exFAT shift; such a size gives
    // no place instead of a wrong one.
    if (!IsSectorSize(bytesPerSector)) return std::nullopt;
    return SectorAfter(start, sectors, bytesPerSector / StructureSectorSize);
}

void NameCluster(StructureField& field, const std::optional<ClusterGeometry>& geometry) {
    // The place is missing when the boot sector gives no geometry and when the number lies outside
    // its clusters.
    NamePlace(field, geometry ? ClusterSector(*geometry, field.Number) : std::nullopt);
}

// "0BAD-F00D", as DOS shows a volume's serial.
std::string SerialText(uint64_t serial) {
    const std::string hex = FixedHex(serial, 8);
    return hex.substr(0, 4) + "-" + hex.substr(4);
}

void AddSignature(FieldRows& rows) {
    AddCheckedBytes(rows, SignatureOffset, 2, "Boot signature", BootSignature);
}

// The fields of the BPB that FAT12/16 and FAT32 share.
void AddBpb(FieldRows& rows, int64_t start) {
    AddHexBytes(rows, 0, 3, "Jump");
    AddLabel(rows, 3, 8, "OEM name");
    const uint64_t bytesPerSector = AddNumber(rows, 11, 2, "Bytes per sector").Number;
    AddNumber(rows, 13, 1, "Sectors per cluster");
    // This and the other row references are finished with before the next row is added, so nothing
    // here relies on a row keeping its address.
    StructureField& reserved = AddNumber(rows, 14, 2, "Reserved sectors");
    // The count of reserved sectors is also the number of the sector after them, so it can be
    // named as a place.
    NamePlace(reserved, FsSector(start, reserved.Number, bytesPerSector));
    reserved.Meaning = "FAT 1 follows them";
    AddNumber(rows, 16, 1, "Number of FATs");
    StructureField& rootEntries = AddNumber(rows, 17, 2, "Root directory entries");
    const std::optional<ClusterGeometry> g = FatGeometry(rows.Bytes, start);
    // FAT32 has no fixed root directory; its place is named at the root cluster's row instead.
    if (rootEntries.Number != 0 && g) NamePlace(rootEntries, g->RootDirectorySector);
    AddNumber(rows, 19, 2, "Total sectors (16-bit)");
    AddNumber(rows, 21, 1, "Media descriptor");
    AddNumber(rows, 22, 2, "Sectors per FAT (16-bit)");
    AddNumber(rows, 24, 2, "Sectors per track");
    AddNumber(rows, 26, 2, "Number of heads");
    AddNumber(rows, 28, 4, "Hidden sectors").Meaning = "sectors before the partition";
    AddNumber(rows, 32, 4, "Total sectors (32-bit)");
}

// The extended fields from at: drive, boot signature, serial, label, type.
void AddExtendedBpb(FieldRows& rows, int at, const std::optional<ClusterGeometry>& g) {
    AddNumber(rows, at, 1, "Drive number");
    AddNumber(rows, at + 1, 1, "Reserved");
    StructureField& signature = AddNumber(rows, at + 2, 1, "Extended boot signature");
    if (signature.Number == 0x29) signature.Meaning = "serial, label and type follow";
    StructureField& serial = AddNumber(rows, at + 3, 4, "Volume serial");
    if (serial.Coding != FieldCoding::None) serial.Meaning = SerialText(serial.Number);
    AddLabel(rows, at + 7, 11, "Volume label");
    StructureField& type = AddLabel(rows, at + 18, 8, "File system type");
    // The type text in the sector is just a label, so the meaning gives the type that the cluster
    // count proves. A sector labelled FAT16 with 4000 clusters reads "by its 4000 clusters:
    // FAT12".
    if (g) {
        const char* name = g->Type == FileSystemType::Fat12   ? "FAT12"
                           : g->Type == FileSystemType::Fat16 ? "FAT16"
                                                              : "FAT32";
        type.Meaning =
            std::string("by its ") + std::to_string(g->ClusterCount) + " clusters: " + name;
    }
}

// No name is tested, so several signs must agree: the boot signature, a jump opcode, a media byte
// of F0h or F8h to FFh, 1 to 4 FATs (FatGeometry refuses 0) and numbers that give a geometry.
bool FatBpbFits(std::span<const uint8_t> b) {
    const uint64_t jump = ReadAt(b, 0, 1), media = ReadAt(b, 21, 1);
    return HasBootSignature(b) && (jump == 0xEB || jump == 0xE9) &&
           (media == 0xF0 || media >= 0xF8) && ReadAt(b, 16, 1) <= 4 &&
           FatGeometry(b, 0).has_value();
}

} // namespace

std::optional<int64_t> ClusterSector(const ClusterGeometry& geometry, uint64_t cluster) {
    // The first test keeps the subtraction from wrapping, and comparing the difference avoids a
    // sum that could overflow. With 100 clusters from 2, numbers 2 to 101 pass; 0, 1 and 102 give
    // nullopt.
    if (cluster < geometry.FirstCluster || cluster - geometry.FirstCluster >= geometry.ClusterCount)
        return std::nullopt;
    return SectorAfter(geometry.FirstClusterSector, cluster - geometry.FirstCluster,
                       static_cast<uint64_t>(geometry.SectorsPerCluster));
}

std::optional<ClusterGeometry> GeometryFromBootSector(std::span<const uint8_t> boot,
                                                      int64_t partitionFirstSector) {
    // The kinds recognised by name go before FAT, which rests on numbers. NtfsBootFits does not
    // look at the FAT fields, so a sector that fits both is taken as NTFS.
    if (ExFatBootFits(boot)) return ExFatGeometry(boot, partitionFirstSector);
    if (NtfsBootFits(boot)) return NtfsGeometry(boot, partitionFirstSector);
    if (FatBpbFits(boot)) return FatGeometry(boot, partitionFirstSector);
    return std::nullopt;
}

bool FatBootFits(std::span<const uint8_t> bytes) {
    // Root entries and the 16-bit FAT size must both be present here and both be zero for FAT32. A
    // sector with just one of them fits neither test, though GeometryFromBootSector can still give
    // it a geometry.
    return FatBpbFits(bytes) && ReadAt(bytes, 17, 2) != 0 && ReadAt(bytes, 22, 2) != 0;
}

bool Fat32BootFits(std::span<const uint8_t> bytes) {
    return FatBpbFits(bytes) && ReadAt(bytes, 17, 2) == 0 && ReadAt(bytes, 22, 2) == 0;
}

void DecodeFatBoot(FieldRows& rows, const SectorContext& context, bool fat32) {
    const int64_t start = PartitionStart(context);
    const std::optional<ClusterGeometry> g = FatGeometry(rows.Bytes, start);
    const uint64_t bytesPerSector = ReadAt(rows.Bytes, 11, 2);
    AddBpb(rows, start);
    // The two layouts part at byte 36: FAT12/16 has its extended fields there, while FAT32 puts 28
    // bytes of its own first and the extended fields at 64.
    if (!fat32) {
        AddExtendedBpb(rows, 36, g);
        AddSignature(rows);
        return;
    }
    AddNumber(rows, 36, 4, "Sectors per FAT");
    StructureField& flags = AddNumber(rows, 40, 2, "FAT flags");
    // Bit 7 says that a single FAT is in use, and the low four bits number it from 0: 0081h reads
    // "only FAT 2 is used".
    if (flags.Coding != FieldCoding::None)
        flags.Meaning = flags.Number & 0x80
                            ? "only FAT " + std::to_string((flags.Number & 15) + 1) + " is used"
                            : "the FATs are mirrored";
    AddNumber(rows, 42, 2, "Version");
    NameCluster(AddNumber(rows, 44, 4, "Root directory cluster"), g);
    StructureField& fsInfo = AddNumber(rows, 48, 2, "FSInfo sector");
    NamePlace(fsInfo, FsSector(start, fsInfo.Number, bytesPerSector));
    StructureField& backup = AddNumber(rows, 50, 2, "Backup boot sector");
    NamePlace(backup, FsSector(start, backup.Number, bytesPerSector));
    AddHexBytes(rows, 52, 12, "Reserved");
    AddExtendedBpb(rows, 64, g);
    AddSignature(rows);
}

bool FsInfoFits(std::span<const uint8_t> bytes) {
    // The trail signature ends in 55h, AAh at byte 510, so the boot signature alone cannot tell
    // this sector from a boot sector; the three signatures together do.
    return ReadAt(bytes, 0, 4) == FsInfoLead && ReadAt(bytes, 484, 4) == FsInfoStructure &&
           ReadAt(bytes, 508, 4) == FsInfoTrail;
}

void DecodeFsInfo(FieldRows& rows, const SectorContext& context) {
    AddCheckedBytes(rows, 0, 4, "Lead signature", FsInfoLead);
    AddArea(rows, 4, 480, "Reserved", "480 bytes");
    AddCheckedBytes(rows, 484, 4, "Structure signature", FsInfoStructure);
    StructureField& free = AddNumber(rows, 488, 4, "Free clusters");
    if (free.Number == FatUnknown) free.Meaning = "unknown";
    StructureField& next = AddNumber(rows, 492, 4, "Next free cluster");
    // The hint is a cluster number, but this sector has no BPB to place it with, so the geometry
    // comes from the context.
    if (next.Number == FatUnknown)
        next.Meaning = "no hint";
    else
        NameCluster(next, context.Geometry);
    AddHexBytes(rows, 496, 12, "Reserved");
    AddCheckedBytes(rows, 508, 4, "Trail signature", FsInfoTrail);
}

bool ExFatBootFits(std::span<const uint8_t> bytes) {
    if (!HasBootSignature(bytes) || !BytesAre(bytes, 3, "EXFAT   ")) return false;
    // These 53 bytes cover the FAT numbers from bytes per sector on. Zeros there make FatGeometry
    // refuse the sector, so an exFAT volume does not pass for FAT.
    return std::all_of(bytes.begin() + 11, bytes.begin() + 64, [](uint8_t b) { return b == 0; }) &&
           ExFatGeometry(bytes, 0).has_value();
}

void DecodeExFatBoot(FieldRows& rows, const SectorContext& context) {
    const int64_t start = PartitionStart(context);
    const std::optional<ClusterGeometry> g = ExFatGeometry(rows.Bytes, start);
    const uint64_t shift = ReadAt(rows.Bytes, 108, 1);
    // The range test keeps the shift defined for a byte as large as 255. The 0 it gives otherwise
    // makes FsSector name no place and leaves the shift's row without a size.
    const uint64_t bytesPerSector = shift >= 9 && shift <= 12 ? uint64_t{1} << shift : 0;
    AddHexBytes(rows, 0, 3, "Jump");
    AddLabel(rows, 3, 8, "File system name");
    StructureField& zero = AddArea(rows, 11, 53, "Must be zero", "53 bytes");
    // The iterators below run up to byte 64, so the zero test waits for HasBytes.
    if (HasBytes(rows.Bytes, 11, 53)) {
        const bool holds = std::all_of(rows.Bytes.begin() + 11, rows.Bytes.begin() + 64,
                                       [](uint8_t b) { return b == 0; });
        SetCheck(zero, holds, 0, holds ? "" : "some are not zero");
    }
    AddNumber(rows, 64, 8, "Partition offset");
    AddNumber(rows, 72, 8, "Volume length");
    StructureField& fat = AddNumber(rows, 80, 4, "FAT offset");
    NamePlace(fat, FsSector(start, fat.Number, bytesPerSector));
    AddNumber(rows, 84, 4, "FAT length");
    StructureField& heap = AddNumber(rows, 88, 4, "Cluster heap offset");
    NamePlace(heap, FsSector(start, heap.Number, bytesPerSector));
    AddNumber(rows, 92, 4, "Cluster count");
    NameCluster(AddNumber(rows, 96, 4, "Root directory cluster"), g);
    StructureField& serial = AddNumber(rows, 100, 4, "Volume serial");
    if (serial.Coding != FieldCoding::None) serial.Meaning = SerialText(serial.Number);
    StructureField& revision = AddNumber(rows, 104, 2, "Revision");
    if (revision.Coding != FieldCoding::None) {
        // The low byte is the minor number, padded to two digits, and the high byte the major:
        // 0100h reads "1.00".
        std::string minor = std::to_string(revision.Number & 0xFF);
        revision.Meaning =
            std::to_string(revision.Number >> 8) + "." + (minor.size() < 2 ? "0" + minor : minor);
    }
    StructureField& flags = AddNumber(rows, 106, 2, "Volume flags");
    // Bit 0 picks the active FAT and bits 1 and 2 add their words, so 3 reads "FAT 2 active,
    // dirty".
    if (flags.Coding != FieldCoding::None)
        flags.Meaning = std::string(flags.Number & 1 ? "FAT 2 active" : "FAT 1 active") +
                        (flags.Number & 2 ? ", dirty" : "") +
                        (flags.Number & 4 ? ", media failure" : "");
    StructureField& sectorShift = AddNumber(rows, 108, 1, "Bytes per sector shift");
    if (bytesPerSector != 0) sectorShift.Meaning = std::to_string(bytesPerSector) + " bytes";
    StructureField& clusterShift = AddNumber(rows, 109, 1, "Sectors per cluster shift");
    // The row is decoded even when the geometry was refused, so the shift is bounded here as well;
    // 3 reads "8 sectors".
    if (clusterShift.Number < 32)
        clusterShift.Meaning = std::to_string(uint64_t{1} << clusterShift.Number) + " sectors";
    AddNumber(rows, 110, 1, "Number of FATs");
    AddNumber(rows, 111, 1, "Drive select");
    AddNumber(rows, 112, 1, "Percent in use");
    AddSignature(rows);
}

bool NtfsBootFits(std::span<const uint8_t> bytes) {
    return HasBootSignature(bytes) && BytesAre(bytes, 3, "NTFS    ") &&
           NtfsGeometry(bytes, 0).has_value();
}

void DecodeNtfsBoot(FieldRows& rows, const SectorContext& context) {
    const int64_t start = PartitionStart(context);
    const std::optional<ClusterGeometry> g = NtfsGeometry(rows.Bytes, start);
    AddHexBytes(rows, 0, 3, "Jump");
    AddLabel(rows, 3, 8, "OEM name");
    AddNumber(rows, 11, 2, "Bytes per sector");
    StructureField& perCluster = AddNumber(rows, 13, 1, "Sectors per cluster");
    // A code up to 80h is already the count and needs no words; F8h gets "256 sectors".
    if (perCluster.Number > 0x80 && NtfsSectorsPerCluster(perCluster.Number) != 0)
        perCluster.Meaning = std::to_string(NtfsSectorsPerCluster(perCluster.Number)) + " sectors";
    AddNumber(rows, 14, 2, "Reserved sectors");
    AddNumber(rows, 21, 1, "Media descriptor");
    AddNumber(rows, 24, 2, "Sectors per track");
    AddNumber(rows, 26, 2, "Number of heads");
    AddNumber(rows, 28, 4, "Hidden sectors").Meaning = "sectors before the partition";
    AddNumber(rows, 40, 8, "Total sectors");
    NameCluster(AddNumber(rows, 48, 8, "MFT cluster"), g);
    NameCluster(AddNumber(rows, 56, 8, "MFT mirror cluster"), g);
    for (auto [at, name] :
         {std::pair{64, "Clusters per MFT record"}, std::pair{68, "Clusters per index record"}}) {
        StructureField& size = AddNumber(rows, at, 1, name, FieldCoding::Signed);
        // The cast brings back the sign: F6h is -10 and reads "1024 bytes". A positive value is a
        // plain count of clusters and gets no meaning.
        const int64_t code = static_cast<int64_t>(size.Number);
        // A negative count is the record's size in bytes as a power of two.
        if (size.Coding != FieldCoding::None && code < 0 && code >= -31)
            size.Meaning = std::to_string(uint64_t{1} << -code) + " bytes";
    }
    StructureField& serial = AddNumber(rows, 72, 8, "Volume serial");
    // This serial has 8 bytes, so it takes 16 digits in place of SerialText's two groups of four.
    if (serial.Coding != FieldCoding::None) serial.Meaning = FixedHex(serial.Number, 16);
    AddNumber(rows, 80, 4, "Checksum");
    AddSignature(rows);
}
