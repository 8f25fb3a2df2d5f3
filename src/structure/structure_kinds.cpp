// The kinds of structure: their names, choosing one for a sector, decoding
// a sector as one, and putting a field's new value into its bytes.
#include <array>

#include "structure/field_rows.h"
#include "structure/structures.h"

namespace {

// Ties the structure kinds together: one table gives each its name, key and size, and switches
// pass a kind on to its fit test and decoder. A caller picks a kind by key, by stepping through
// the table or by letting ChooseStructureKind weigh the bytes against what the layout says about
// the sector. DecodeStructure then yields the fields, and EncodeField takes one of them with a new
// value and writes it back at the place and in the coding that decoding recorded. A new kind needs
// its table row and a case in both StructureFits and DecodeStructure.
struct KindInfo {
    StructureKind Kind;
    const char* Name;
    const char* Key;
    size_t Bytes;
};

// Info and StepStructureKind use a kind's numeric value as an index here, so the rows must stand
// in the order of the enum's values. A row out of place would give a kind another's name and size.
constexpr std::array<KindInfo, 11> Kinds = {{
    {StructureKind::Mbr, "MBR", "mbr", 512},
    {StructureKind::GptHeader, "GPT header", "gpt", 512},
    {StructureKind::GptEntries, "GPT entries", "gpt-entries", 512},
    {StructureKind::FatBoot, "FAT12/16 boot sector", "fat", 512},
    {StructureKind::Fat32Boot, "FAT32 boot sector", "fat32", 512},
    {StructureKind::Fat32FsInfo, "FAT32 FSInfo", "fsinfo", 512},
    {StructureKind::ExFatBoot, "exFAT boot sector", "exfat", 512},
    {StructureKind::NtfsBoot, "NTFS boot sector", "ntfs", 512},
    {StructureKind::ExtSuperblock, "ext2/3/4 superblock", "ext", 1024},
    {StructureKind::FatDirectory, "FAT directory entries", "fat-dir", 512},
    {StructureKind::IsoVolume, "ISO 9660 primary volume descriptor", "iso", 2048},
}};

// Built from Kinds at compile time, so the list handed out by AllStructureKinds cannot drift from
// the table.
constexpr std::array<StructureKind, Kinds.size()> KindOrder = [] {
    std::array<StructureKind, Kinds.size()> order{};
    for (size_t i = 0; i < Kinds.size(); ++i)
        order[i] = Kinds[i].Kind;
    return order;
}();

const KindInfo& Info(StructureKind kind) {
    return Kinds[static_cast<size_t>(kind)];
}

bool InGptEntryArray(const SectorContext& context) {
    // The start is compared first, so the difference is not negative. The end is exclusive: a
    // start of 2 and a count of 32 cover sectors 2 to 33. With no known array the answer is false.
    return context.GptEntryArraySector && context.Sector >= *context.GptEntryArraySector &&
           context.Sector - *context.GptEntryArraySector < context.GptEntryArraySectors;
}

// The kind the layout names for a partition's first sector.
std::optional<StructureKind> BootSectorKind(FileSystemType type) {
    switch (type) {
    case FileSystemType::Fat12:
    case FileSystemType::Fat16:
        return StructureKind::FatBoot;
    case FileSystemType::Fat32:
        return StructureKind::Fat32Boot;
    case FileSystemType::ExFat:
        return StructureKind::ExFatBoot;
    case FileSystemType::Ntfs:
        return StructureKind::NtfsBoot;
    default:
        // File systems not listed have no boot sector kind here, and ChooseStructureKind goes on
        // to its later tests.
        return std::nullopt;
    }
}

// Writes the low count bytes of value at at, low byte first or last.
void PutBytes(std::span<uint8_t> bytes, int at, int count, uint64_t value, bool bigEndian) {
    for (int i = 0; i < count; ++i) {
        // The value's bytes are taken from the low end either way and only their place changes:
        // 0x1234 in two bytes is 34 12, or 12 34 when bigEndian. Bounds are not checked, so the
        // caller must have done it.
        const int place = bigEndian ? at + count - 1 - i : at + i;
        bytes[static_cast<size_t>(place)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

bool FitsUnsigned(uint64_t value, int bytes) {
    // The size test comes first because shifting a 64-bit value by 64 is undefined. In two bytes
    // 65535 fits and 65536 does not.
    return bytes >= 8 || value >> (8 * bytes) == 0;
}

bool FitsSigned(uint64_t value, int bytes) {
    if (bytes >= 8) return true;
    const int64_t v = static_cast<int64_t>(value);
    // One byte gives a limit of 128 and so accepts -128 to 127. Eight bytes return earlier, since
    // any 64-bit value fits and the shift by 63 would leave no room for the sign.
    const int64_t limit = int64_t{1} << (8 * bytes - 1);
    return v >= -limit && v < limit;
}

} // namespace

std::span<const StructureKind> AllStructureKinds() {
    // The span points at a constant of static lifetime, so callers may keep it.
    return KindOrder;
}

StructureKind StepStructureKind(StructureKind kind, int step) {
    const int count = static_cast<int>(Kinds.size());
    // The remainder of a negative step is negative in C++, so count is added before the last one.
    // From the first of 11 kinds, step -1 gives (0 - 1 + 11) % 11 = 10, the last; larger steps
    // wrap as well.
    const int at = (static_cast<int>(kind) + step % count + count) % count;
    return Kinds[static_cast<size_t>(at)].Kind;
}

const char* StructureKindName(StructureKind kind) {
    return Info(kind).Name;
}
const char* StructureKindKey(StructureKind kind) {
    return Info(kind).Key;
}
size_t StructureBytes(StructureKind kind) {
    return Info(kind).Bytes;
}

std::optional<StructureKind> StructureKindFromKey(std::string_view key) {
    // The match is exact, letter case included; an unknown key gives an empty result, not a
    // default kind.
    for (const KindInfo& info : Kinds)
        if (key == info.Key) return info.Kind;
    return std::nullopt;
}

bool StructureFits(StructureKind kind, std::span<const uint8_t> bytes,
                   const SectorContext& context) {
    switch (kind) {
    case StructureKind::Mbr:
        return MbrFits(bytes);
    case StructureKind::GptHeader:
        return GptHeaderFits(bytes);
    case StructureKind::GptEntries:
        // Inside the known array the position is enough, so blank or damaged entries, which
        // GptEntriesFit refuses, can still be viewed as entries.
        return GptEntriesFit(bytes) || (InGptEntryArray(context) && bytes.size() >= 512);
    case StructureKind::FatBoot:
        return FatBootFits(bytes);
    case StructureKind::Fat32Boot:
        return Fat32BootFits(bytes);
    case StructureKind::Fat32FsInfo:
        return FsInfoFits(bytes);
    case StructureKind::ExFatBoot:
        return ExFatBootFits(bytes);
    case StructureKind::NtfsBoot:
        return NtfsBootFits(bytes);
    case StructureKind::ExtSuperblock:
        return ExtSuperblockFits(bytes);
    case StructureKind::FatDirectory:
        // A sector known to belong to a directory needs only room for one 32-byte entry; elsewhere
        // the content must convince.
        return (context.InFatDirectory && bytes.size() >= 32) || FatDirectoryFits(bytes);
    case StructureKind::IsoVolume:
        return IsoVolumeFits(bytes);
    }
    return false;
}

std::optional<StructureKind> ChooseStructureKind(std::span<const uint8_t> bytes,
                                                 const SectorContext& context) {
    // Directory sectors hold no signature, so what the layout knows outranks any guess from the
    // bytes.
    if (context.InFatDirectory) return StructureKind::FatDirectory;
    // An empty table is not accepted yet: a disk without partitions may have a file system's boot
    // sector here, and that gets its chance first.
    if (context.Sector == 0 && MbrFits(bytes) && MbrHasPartitions(bytes)) return StructureKind::Mbr;
    if (GptHeaderFits(bytes)) return StructureKind::GptHeader;
    // After the header test, so a sector with a valid header signature is shown as a header even
    // if the array is said to cover it.
    if (InGptEntryArray(context)) return StructureKind::GptEntries;
    for (StructureKind kind : {StructureKind::ExFatBoot, StructureKind::NtfsBoot,
                               StructureKind::Fat32Boot, StructureKind::FatBoot})
        if (StructureFits(kind, bytes, context)) return kind;
    // The first sector of a partition is its file system's boot sector,
    // whatever is left of its signatures.
    if (context.PartitionFirstSector == context.Sector) {
        if (auto kind = BootSectorKind(context.FileSystem)) return kind;
    }
    // A disk whose partition table holds no partition yet.
    if (context.Sector == 0 && MbrFits(bytes)) return StructureKind::Mbr;
    if (FsInfoFits(bytes)) return StructureKind::Fat32FsInfo;
    if (ExtSuperblockFits(bytes)) return StructureKind::ExtSuperblock;
    if (IsoVolumeFits(bytes)) return StructureKind::IsoVolume;
    // Where the header was not read, the array's usual place.
    if (!context.GptEntryArraySector && context.Sector >= 2 && context.Sector < 34 &&
        GptEntriesFit(bytes))
        return StructureKind::GptEntries;
    // Comes last, after the kinds with firmer marks have been ruled out.
    if (FatDirectoryFits(bytes)) return StructureKind::FatDirectory;
    return std::nullopt;
}

DecodedStructure DecodeStructure(StructureKind kind, std::span<const uint8_t> bytes,
                                 const SectorContext& context,
                                 std::span<const uint8_t> gptEntryArray) {
    // Each decoder appends to this one list. The kind is not tested against the bytes, so a caller
    // can view any sector as any kind; fields beyond the bytes show as "-".
    FieldRows rows{bytes, {}};
    switch (kind) {
    case StructureKind::Mbr:
        DecodeMbr(rows, context);
        break;
    case StructureKind::GptHeader:
        DecodeGptHeader(rows, context, gptEntryArray);
        break;
    case StructureKind::GptEntries:
        DecodeGptEntries(rows, context);
        break;
    case StructureKind::FatBoot:
    case StructureKind::Fat32Boot:
        // Both FAT layouts share one decoder, and the flag selects the FAT32 form.
        DecodeFatBoot(rows, context, kind == StructureKind::Fat32Boot);
        break;
    case StructureKind::Fat32FsInfo:
        DecodeFsInfo(rows, context);
        break;
    case StructureKind::ExFatBoot:
        DecodeExFatBoot(rows, context);
        break;
    case StructureKind::NtfsBoot:
        DecodeNtfsBoot(rows, context);
        break;
    case StructureKind::ExtSuperblock:
        DecodeExtSuperblock(rows, context);
        break;
    case StructureKind::FatDirectory:
        DecodeFatDirectory(rows, context);
        break;
    case StructureKind::IsoVolume:
        DecodeIsoVolume(rows, context);
        break;
    }
    // Moves the rows out, since the local list is not needed again.
    return {kind, std::move(rows.Fields)};
}

bool EncodeField(const StructureField& field, uint64_t value, std::span<uint8_t> bytes) {
    const std::span<const uint8_t> view(bytes.data(), bytes.size());
    // Refuses rows that are only for display, and bytes shorter than those the field was decoded
    // from. In every branch the tests precede the first write, so a false result leaves the bytes
    // as they were. A CRC that covers the field is not updated here.
    if (field.Coding == FieldCoding::None || field.Length < 1 || field.Length > 8 ||
        !HasBytes(view, field.Offset, field.Length))
        return false;
    const bool split = field.HighOffset >= 0 && field.HighLength > 0;
    switch (field.Coding) {
    case FieldCoding::LittleEndian:
        if (split && (!HasBytes(view, field.HighOffset, field.HighLength) ||
                      field.Length + field.HighLength > 8))
            return false;
        // For a split field the range is that of both parts together, so a value too large for the
        // low part alone is still accepted.
        if (!FitsUnsigned(value, field.Length + (split ? field.HighLength : 0))) return false;
        PutBytes(bytes, field.Offset, field.Length, value, false);
        if (split && field.Length < 8)
            PutBytes(bytes, field.HighOffset, field.HighLength, value >> (8 * field.Length), false);
        return true;
    case FieldCoding::BigEndian:
        if (!FitsUnsigned(value, field.Length)) return false;
        PutBytes(bytes, field.Offset, field.Length, value, true);
        return true;
    case FieldCoding::Signed:
        if (!FitsSigned(value, field.Length)) return false;
        // The low bytes of the two's complement form are the stored form, so -10 in one byte is
        // written as F6.
        PutBytes(bytes, field.Offset, field.Length, value, false);
        return true;
    case FieldCoding::BothEndian: {
        const int half = field.Length / 2;
        // Length covers both copies, so it must be even and the value must fit one half. In a
        // 4-byte field, 1 is written as 01 00 00 01, which keeps the copies equal for AddNumber's
        // comparison.
        if (half == 0 || field.Length % 2 != 0 || !FitsUnsigned(value, half)) return false;
        PutBytes(bytes, field.Offset, half, value, false);
        PutBytes(bytes, field.Offset + half, half, value, true);
        return true;
    }
    case FieldCoding::None:
        break;
    }
    return false;
}
