// The structures of a disk read out of a sector's bytes: partition tables,
// boot sectors, a file system's superblock, directory entries. Each kind
// of structure is decoded into rows of fields (offset, length, name, value,
// check, the sector a field names); the kind of a sector is chosen from its
// place and content. Nothing here reads the target or draws: the caller
// reads the bytes and says what it knows of their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The target's sectors are 512 bytes, and so are the sectors that
// partition tables count (LBAs).
inline constexpr int StructureSectorSize = 512;

enum class StructureKind : uint8_t {
    Mbr,           // the master boot record and its four partition entries
    GptHeader,     // a GUID partition table's header (or its backup)
    GptEntries,    // a sector of GPT partition entries
    FatBoot,       // a FAT12 or FAT16 boot sector
    Fat32Boot,     // a FAT32 boot sector (or its backup)
    Fat32FsInfo,   // FAT32's FSInfo sector
    ExFatBoot,     // an exFAT boot sector
    NtfsBoot,      // an NTFS boot sector
    ExtSuperblock, // an ext2/3/4 superblock: 1024 bytes, 1024 bytes into the partition
    FatDirectory,  // FAT directory entries, 32 bytes each
    IsoVolume,     // an ISO 9660 primary volume descriptor: 2048 bytes at 32768
};

// Every kind, in the order that Left and Right step through.
std::span<const StructureKind> AllStructureKinds();
// The kind step places after kind (before it when negative), going round.
StructureKind StepStructureKind(StructureKind kind, int step);
// The kind's title ("FAT32 boot sector") and its one-word key ("fat32").
const char* StructureKindName(StructureKind kind);
const char* StructureKindKey(StructureKind kind);
std::optional<StructureKind> StructureKindFromKey(std::string_view key);
// The bytes the kind's decoder reads, from the first byte of the sector
// decoded: 512; 1024 for the ext superblock, 2048 for the ISO volume
// descriptor. The caller reads that many sectors from the one shown (fewer
// at the target's end: the fields past the bytes given show "-").
size_t StructureBytes(StructureKind kind);

enum class FileSystemType : uint8_t { Unknown, Fat12, Fat16, Fat32, ExFat, Ntfs, Ext, Iso9660 };

// Where a file system's clusters lie on the target, in target sectors.
// Cluster FirstCluster starts at FirstClusterSector and each takes
// SectorsPerCluster; ClusterCount clusters exist.
struct ClusterGeometry {
    FileSystemType Type = FileSystemType::Unknown;
    int64_t PartitionFirstSector = 0;
    int64_t FirstClusterSector = 0;
    uint64_t FirstCluster = 0; // 2 on FAT and exFAT, 0 on NTFS
    uint64_t ClusterCount = 0;
    int64_t SectorsPerCluster = 0;
    // The root directory: FAT12/16 keep it in sectors of its own after the
    // FATs; FAT32 and exFAT in clusters from RootCluster (0 on NTFS).
    uint64_t RootCluster = 0;
    int64_t RootDirectorySector = 0;
    int64_t RootDirectorySectors = 0;
};

// The target sector where a cluster starts; nothing for a cluster the file
// system does not have.
std::optional<int64_t> ClusterSector(const ClusterGeometry& geometry, uint64_t cluster);
// The geometry that a FAT12/16/32, exFAT or NTFS boot sector gives, for its
// partition starting at partitionFirstSector; nothing for bytes that are no
// such boot sector or whose numbers cannot be (no sectors per cluster, a
// sector size that is no multiple of 512).
std::optional<ClusterGeometry> GeometryFromBootSector(std::span<const uint8_t> boot,
                                                      int64_t partitionFirstSector);

// What the caller knows of the bytes' place: their sector, and what the
// target's layout tells about it where it is known.
struct SectorContext {
    int64_t Sector = 0; // the target sector of the first byte given
    // The first sector of the partition that holds it (a boot sector is
    // taken for its partition's first sector where this is not known).
    std::optional<int64_t> PartitionFirstSector;
    FileSystemType FileSystem = FileSystemType::Unknown;
    // The sector lies in a FAT directory: a directory's cluster, or the
    // root directory of FAT12/16.
    bool InFatDirectory = false;
    // Turns the clusters that fields name into sectors.
    std::optional<ClusterGeometry> Geometry;
    // The GPT entry array's first sector and length in sectors (from the
    // header), to number entries and to tell its sectors.
    std::optional<int64_t> GptEntryArraySector;
    int64_t GptEntryArraySectors = 0;
};

// How a numeric field's bytes hold its value.
enum class FieldCoding : uint8_t {
    None,         // no number: a text, a GUID, bytes
    LittleEndian, // unsigned, low byte first (with HighOffset: its low part)
    BigEndian,    // unsigned, high byte first
    Signed,       // two's complement, low byte first
    BothEndian,   // ISO 9660: Length / 2 bytes little-endian, then the same big-endian
};

enum class FieldCheck : uint8_t { None, Holds, Fails };

struct StructureField {
    int Offset = 0; // from the first byte given
    int Length = 0;
    // A value whose high bits lie apart from its low ones (a FAT32 entry's
    // first cluster, ext4's 64-bit block counts): their bytes, else -1 and 0.
    int HighOffset = -1;
    int HighLength = 0;
    std::string Name;
    FieldCoding Coding = FieldCoding::None;
    uint64_t Number = 0; // a numeric field's value (a signed one as an int64_t's bits)
    std::string Value;   // as shown: "2048 (800h)", a quoted text, a date; "-" past the bytes
    std::string Meaning; // words beside it: a type's name, "deleted", what a check wants
    FieldCheck Check = FieldCheck::None;
    // The value a checksum or signature field should hold, where known.
    std::optional<uint64_t> Expected;
    // The field names a place on the target; Sector is that place, where
    // it can be told (a cluster needs the file system's geometry).
    bool NamesPlace = false;
    std::optional<int64_t> Sector;
};

struct DecodedStructure {
    StructureKind Kind = StructureKind::Mbr;
    std::vector<StructureField> Fields;
};

// True when the bytes hold the kind's signature and sane numbers (the
// chooser's test, and the batch mode's "does not hold the structure").
bool StructureFits(StructureKind kind, std::span<const uint8_t> bytes,
                   const SectorContext& context);
// The kind the sector most likely holds, from its place and content;
// nothing when none fits. bytes are the sector's valid bytes.
std::optional<StructureKind> ChooseStructureKind(std::span<const uint8_t> bytes,
                                                 const SectorContext& context);
// The fields of the bytes read as kind, whether or not they fit it (Left
// and Right decode any sector as any kind). The decoders of entries read
// every entry the bytes hold: a whole cluster of directory entries, or
// several sectors of GPT entries, may be given at once. gptEntryArray, for a GPT
// header, is the entry array's bytes as GptEntryArrayExtent names them;
// without it the array's CRC is not checked.
DecodedStructure DecodeStructure(StructureKind kind, std::span<const uint8_t> bytes,
                                 const SectorContext& context,
                                 std::span<const uint8_t> gptEntryArray = {});

// The sectors of a GPT header's entry array: the caller reads Sectors
// sectors from FirstSector and gives the first Bytes of them. Nothing for a
// header whose entry count and size make no array of at most
// GptEntryArrayLimit bytes.
inline constexpr size_t GptEntryArrayLimit = 1 << 20;
struct GptArrayExtent {
    int64_t FirstSector = 0;
    int64_t Sectors = 0;
    size_t Bytes = 0;
};
std::optional<GptArrayExtent> GptEntryArrayExtent(std::span<const uint8_t> header);
// The CRC-32 a GPT header should hold (over its header size, the CRC field
// taken as 0); nothing for a header size outside 92 bytes to the bytes given.
std::optional<uint32_t> GptHeaderCrc(std::span<const uint8_t> header);
// The CRC-32 of an entry array's bytes, as the header's array CRC holds it.
uint32_t GptEntryArrayCrc(std::span<const uint8_t> array);

// Puts value into a numeric field's bytes in bytes (the buffer its offsets
// count from), as its coding says. A signed field takes value as the bits
// of an int64_t. False, and nothing changed, for a field with no number,
// one that lies outside bytes, or a value that does not fit its width.
bool EncodeField(const StructureField& field, uint64_t value, std::span<uint8_t> bytes);
