// Partition tables: the MBR and its four entries, the GPT header and its
// entry array, and the GPT's CRCs.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/dos/dos_journal_files.h"
#include "structure/field_rows.h"
#include "structure/value_forms.h"

namespace {

// Recognises and decodes the two partition schemes. The fit functions judge whether bytes look
// like a table, while the decoders append rows to the shared FieldRows and can also run on bytes
// that fail, so damage stays visible. The GPT checks span two buffers: the header gives the
// array's place, entry count and entry size, GptEntryArrayExtent turns these into a bounded
// extent, and DecodeGptHeader computes a CRC over that much of the array passed in. The header's
// own CRC needs only the header's bytes.
constexpr int MbrEntries = 0x1BE;
constexpr int MbrEntrySize = 16;
// Directly follows the table: 0x1BE + 4 x 16 = 0x1FE.
constexpr int SignatureOffset = 0x1FE;
constexpr uint64_t BootSignature = 0xAA55;            // the bytes 55 AA
constexpr uint64_t GptSignature = 0x5452415020494645; // "EFI PART"
constexpr int GptHeaderMinimum = 92;
constexpr int GptEntrySize = 128;
// Where the header keeps its own CRC; GptHeaderCrc blanks these four bytes and DecodeGptHeader
// shows them.
constexpr int GptCrcOffset = 16;

struct NamedType {
    uint8_t Code;
    const char* Name;
};

// The MBR partition types a repair is likely to meet.
constexpr NamedType MbrTypes[] = {
    {0x00, "empty"},
    {0x01, "FAT12"},
    {0x04, "FAT16 under 32 MiB"},
    {0x05, "extended"},
    {0x06, "FAT16"},
    {0x07, "NTFS, exFAT or HPFS"},
    {0x0B, "FAT32"},
    {0x0C, "FAT32 (LBA)"},
    {0x0E, "FAT16 (LBA)"},
    {0x0F, "extended (LBA)"},
    {0x11, "hidden FAT12"},
    {0x14, "hidden FAT16 under 32 MiB"},
    {0x16, "hidden FAT16"},
    {0x17, "hidden NTFS or exFAT"},
    {0x1B, "hidden FAT32"},
    {0x1C, "hidden FAT32 (LBA)"},
    {0x1E, "hidden FAT16 (LBA)"},
    {0x27, "recovery"},
    {0x42, "dynamic disk"},
    {0x82, "Linux swap"},
    {0x83, "Linux"},
    {0x85, "Linux extended"},
    {0x8E, "Linux LVM"},
    {0xA5, "FreeBSD"},
    {0xA6, "OpenBSD"},
    {0xA8, "Mac OS X"},
    {0xA9, "NetBSD"},
    {0xAF, "HFS+"},
    {0xEE, "GPT protective"},
    {0xEF, "EFI system"},
    {0xFD, "Linux RAID"},
};

struct NamedGuid {
    const char* Guid;
    const char* Name;
};

// GptTypeName compares these strings exactly with the text GuidText makes, so a new entry must use
// the same letter case and hyphens.
constexpr NamedGuid GptTypes[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux file system"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD"},
};

// An unlisted code gives an empty string, which leaves the row without a meaning rather than
// marking it as wrong.
const char* MbrTypeName(uint64_t code) {
    for (const NamedType& type : MbrTypes)
        if (type.Code == code) return type.Name;
    return "";
}

const char* GptTypeName(const std::string& guid) {
    for (const NamedGuid& type : GptTypes)
        if (guid == type.Guid) return type.Name;
    return "";
}

// These types hold a chain of further boot records instead of a file system, so their first sector
// may count from a different base.
bool IsExtendedType(uint64_t code) {
    return code == 0x05 || code == 0x0F || code == 0x85;
}

bool AllZero(std::span<const uint8_t> bytes, int offset, int length) {
    // Missing bytes do not count as zeros, so a cut-off area is not reported as empty or unused.
    if (!HasBytes(bytes, offset, length)) return false;
    return std::all_of(bytes.begin() + offset, bytes.begin() + offset + length,
                       [](uint8_t b) { return b == 0; });
}

// "cylinder/head/sector" of a CHS address as the MBR packs it.
std::string ChsText(const uint8_t* at) {
    // The sector byte lends its top two bits to the cylinder as bits 8 and 9. The bytes FE FF FF
    // give head 254, sector 63 and cylinder 255 + 768 = 1023, shown as "1023/254/63".
    const int head = at[0], sector = at[1] & 0x3F, cylinder = at[2] | (at[1] & 0xC0) << 2;
    return std::to_string(cylinder) + "/" + std::to_string(head) + "/" + std::to_string(sector);
}

void AddMbrEntry(FieldRows& rows, const SectorContext& context, int n) {
    // n counts from 1, as the row names do: entry 1 starts at 446 and entry 2 at 462.
    const int at = MbrEntries + MbrEntrySize * (n - 1);
    const std::string name = "Partition " + std::to_string(n) + " ";
    StructureField& status = AddNumber(rows, at, 1, name + "status");
    // The test on the coding keeps a status that was not read from being judged. Of those read,
    // 0x80 is active, 0 gets no remark and anything else is invalid.
    if (status.Coding != FieldCoding::None)
        status.Meaning = status.Number == 0x80 ? "active" : status.Number == 0 ? "" : "invalid";
    StructureField& firstChs = AddArea(rows, at + 1, 3, name + "first CHS", "");
    // The area row is added with empty text so that the bounds check in AddArea runs before
    // ChsText reads three bytes.
    if (firstChs.Value != "-") firstChs.Value = ChsText(rows.Bytes.data() + at + 1);
    StructureField& type = AddNumber(rows, at + 4, 1, name + "type");
    type.Meaning = MbrTypeName(type.Number);
    StructureField& lastChs = AddArea(rows, at + 5, 3, name + "last CHS", "");
    if (lastChs.Value != "-") lastChs.Value = ChsText(rows.Bytes.data() + at + 5);
    StructureField& first = AddNumber(rows, at + 8, 4, name + "first sector");
    // The MBR counts from the disk's first sector; an extended boot record
    // counts its partition from itself and its link from the extended
    // partition's start, which it does not hold.
    if (type.Number != 0) {
        const bool knownBase = context.Sector == 0 || !IsExtendedType(type.Number);
        NamePlace(first, knownBase ? SectorAfter(context.Sector, first.Number, 1) : std::nullopt);
    }
    StructureField& count = AddNumber(rows, at + 12, 4, name + "sectors");
    if (count.Number != 0 && count.Coding != FieldCoding::None)
        count.Meaning =
            "last sector " + std::to_string(context.Sector + first.Number + count.Number - 1);
}

// The sector that a GPT LBA names.
std::optional<int64_t> LbaSector(uint64_t lba) {
    // LBAs count from the disk's start, one sector each, so the number passes unchanged. Only one
    // too large for int64_t, such as 2^63, gives no sector.
    return SectorAfter(0, lba, 1);
}

std::string GptFlagsText(uint64_t flags) {
    std::string text;
    // Puts a comma before every word but the first, so no flags at all give an empty text.
    auto add = [&](const std::string& word) { text += (text.empty() ? "" : ", ") + word; };
    if (flags & 1) add("required");
    if (flags & 2) add("no block I/O");
    if (flags & 4) add("legacy BIOS bootable");
    // The top 16 bits belong to the partition type and are shown as one number: 0x8000000000000001
    // reads as "required" followed by type flags of 0x8000. Bits 3 to 47 are not mentioned.
    if (flags >> 48) add("type flags " + HexWithSuffix(flags >> 48));
    return text;
}

int64_t FirstEntryNumber(const SectorContext& context) {
    // Sector 2 stands in when the header did not tell where the array starts.
    const int64_t arraySector = context.GptEntryArraySector.value_or(2);
    const int64_t perSector = StructureSectorSize / GptEntrySize;
    // With 512-byte sectors each holds 4 entries, so sector 5 of an array that starts at 2 begins
    // with entry 3 x 4 + 1 = 13. A sector before the array numbers its entries from 1.
    return context.Sector >= arraySector ? (context.Sector - arraySector) * perSector + 1 : 1;
}

bool EntryIsSane(std::span<const uint8_t> bytes, int at) {
    // An unused entry is sane, so it must be accepted before the missing type is held against it.
    if (AllZero(bytes, at, GptEntrySize)) return true;
    if (AllZero(bytes, at, 16)) return false; // no type, yet something else
    const uint64_t first = ReadAt(bytes, at + 32, 8), last = ReadAt(bytes, at + 40, 8);
    // LBA 0 cannot start a partition, and the range must not run backwards. The 2^48 ceiling
    // rejects random bytes, which as 64-bit numbers are mostly far larger.
    return first >= 1 && first <= last && last < (uint64_t{1} << 48);
}

} // namespace

bool MbrFits(std::span<const uint8_t> bytes) {
    // ReadAt gives 0 for a short buffer, so passing this test also proves that 512 bytes are held.
    // The plain indexing below depends on it.
    if (ReadAt(bytes, SignatureOffset, 2) != BootSignature) return false;
    for (int n = 0; n < 4; ++n) {
        const int at = MbrEntries + MbrEntrySize * n;
        const uint64_t status = bytes[at], type = bytes[at + 4];
        // Other kinds of boot sector can end in the same signature, so the table itself must look
        // right too: a status of 0 or 0x80 and, for an entry with a type, a nonzero start and
        // length.
        if (status != 0 && status != 0x80) return false;
        if (type != 0 && (ReadAt(bytes, at + 8, 4) == 0 || ReadAt(bytes, at + 12, 4) == 0))
            return false;
    }
    return true;
}

bool MbrHasPartitions(std::span<const uint8_t> bytes) {
    // Tells a table in use from an empty one, which MbrFits accepts as well. ChooseStructureKind
    // gives the two different priority.
    for (int n = 0; n < 4; ++n)
        if (ReadAt(bytes, MbrEntries + MbrEntrySize * n + 4, 1) != 0) return true;
    return false;
}

void DecodeMbr(FieldRows& rows, const SectorContext& context) {
    AddArea(rows, 0, 440, "Boot code",
            AllZero(rows.Bytes, 0, 440) ? "440 bytes, all zero" : "440 bytes");
    AddNumber(rows, 0x1B8, 4, "Disk signature");
    for (int n = 1; n <= 4; ++n)
        AddMbrEntry(rows, context, n);
    AddCheckedBytes(rows, SignatureOffset, 2, "Boot signature", BootSignature);
}

bool GptHeaderFits(std::span<const uint8_t> bytes) {
    // A short buffer reads as size 0 and fails the minimum. The CRC plays no part here, so a
    // header with a wrong one is still recognised and its failed check can be shown.
    const uint64_t size = ReadAt(bytes, 12, 4);
    return ReadAt(bytes, 0, 8) == GptSignature && size >= GptHeaderMinimum &&
           size <= StructureSectorSize;
}

std::optional<uint32_t> GptHeaderCrc(std::span<const uint8_t> header) {
    const uint64_t size = ReadAt(header, 12, 4);
    // The size comes from the disk, so it is bounded before it sets how much to copy. The minimum
    // of 92 also guarantees that the four CRC bytes lie inside the copy.
    if (size < GptHeaderMinimum || size > header.size()) return std::nullopt;
    std::vector<uint8_t> copy(header.begin(), header.begin() + static_cast<ptrdiff_t>(size));
    // The stored CRC was computed with its own field as zero, so the same must hold here. A copy
    // is used because the caller's bytes are read-only.
    std::memset(copy.data() + GptCrcOffset, 0, 4);
    return DosCrc32(copy.data(), copy.size());
}

uint32_t GptEntryArrayCrc(std::span<const uint8_t> array) {
    // Covers the whole span given, so a caller with a longer buffer must cut it to the array's
    // length first.
    return DosCrc32(array.data(), array.size());
}

std::optional<GptArrayExtent> GptEntryArrayExtent(std::span<const uint8_t> header) {
    if (!GptHeaderFits(header)) return std::nullopt;
    const uint64_t count = ReadAt(header, 80, 4), size = ReadAt(header, 84, 4);
    // Size is tested before it divides. Comparing count with the quotient keeps count x size
    // within GptEntryArrayLimit without multiplying first, which also bounds how much a damaged
    // header can ask to have read.
    if (count == 0 || size < GptEntrySize || size % 8 != 0 || size > GptEntryArrayLimit ||
        count > GptEntryArrayLimit / size)
        return std::nullopt;
    const std::optional<int64_t> first = LbaSector(ReadAt(header, 72, 8));
    if (!first) return std::nullopt;
    GptArrayExtent extent;
    extent.FirstSector = *first;
    extent.Bytes = static_cast<size_t>(count * size);
    // Rounds up to whole sectors: 128 entries of 128 bytes are 16384 bytes and 32 sectors, while
    // 130 entries are 16640 bytes and need 33.
    extent.Sectors =
        static_cast<int64_t>((extent.Bytes + StructureSectorSize - 1) / StructureSectorSize);
    return extent;
}

void DecodeGptHeader(FieldRows& rows, const SectorContext&, std::span<const uint8_t> entryArray) {
    StructureField& signature = AddCheckedBytes(rows, 0, 8, "Signature", GptSignature);
    if (signature.Value != "-") signature.Value = Quoted(CellText(rows.Bytes.data(), 8));
    StructureField& revision = AddNumber(rows, 8, 4, "Revision");
    // The upper half is the major version and the lower half the minor: 0x00010000 reads as "1.0".
    if (revision.Coding != FieldCoding::None)
        revision.Meaning =
            std::to_string(revision.Number >> 16) + "." + std::to_string(revision.Number & 0xFFFF);
    AddNumber(rows, 12, 4, "Header size");
    StructureField& crc = AddNumber(rows, GptCrcOffset, 4, "Header CRC32");
    if (crc.Coding != FieldCoding::None) {
        const std::optional<uint32_t> expected = GptHeaderCrc(rows.Bytes);
        // With no computable CRC the check fails with an expected value of 0, and the meaning
        // names the size as the cause.
        if (expected)
            SetCheck(crc, crc.Number == *expected, *expected,
                     crc.Number == *expected ? "" : "should be " + HexWithSuffix(*expected));
        else
            SetCheck(crc, false, 0, "the header size is impossible");
    }
    AddNumber(rows, 20, 4, "Reserved");
    StructureField& mine = AddNumber(rows, 24, 8, "This header's LBA");
    NamePlace(mine, LbaSector(mine.Number));
    StructureField& other = AddNumber(rows, 32, 8, "Other header's LBA");
    NamePlace(other, LbaSector(other.Number));
    if (other.Coding != FieldCoding::None)
        other.Meaning = other.Number > mine.Number ? "the backup header" : "the primary header";
    StructureField& firstUsable = AddNumber(rows, 40, 8, "First usable LBA");
    NamePlace(firstUsable, LbaSector(firstUsable.Number));
    StructureField& lastUsable = AddNumber(rows, 48, 8, "Last usable LBA");
    NamePlace(lastUsable, LbaSector(lastUsable.Number));
    AddGuid(rows, 56, "Disk GUID");
    StructureField& array = AddNumber(rows, 72, 8, "Entry array LBA");
    NamePlace(array, LbaSector(array.Number));
    AddNumber(rows, 80, 4, "Number of entries");
    AddNumber(rows, 84, 4, "Entry size");
    StructureField& arrayCrc = AddNumber(rows, 88, 4, "Entry array CRC32");
    if (arrayCrc.Coding == FieldCoding::None) return;
    // Worked out from the header bytes again, so the array passed in is measured against what this
    // header claims.
    const std::optional<GptArrayExtent> extent = GptEntryArrayExtent(rows.Bytes);
    if (!extent) {
        SetCheck(arrayCrc, false, 0, "the entry count and size make no array");
    } else if (entryArray.size() < extent->Bytes) {
        // No check is set here, so an array that is absent or too short counts as unknown and not
        // as a mismatch.
        arrayCrc.Meaning = "the entry array was not read";
    } else {
        // A buffer read in whole sectors may be longer than the array; bytes past its end would
        // change the CRC.
        const uint32_t expected = GptEntryArrayCrc(entryArray.first(extent->Bytes));
        SetCheck(arrayCrc, arrayCrc.Number == expected, expected,
                 arrayCrc.Number == expected ? "" : "should be " + HexWithSuffix(expected));
    }
}

bool GptEntriesFit(std::span<const uint8_t> bytes) {
    // Without this, short bytes would be judged on the entries they happen to hold. Only the first
    // sector is examined, even when more is given.
    if (bytes.size() < StructureSectorSize) return false;
    bool used = false;
    for (int at = 0; at + GptEntrySize <= StructureSectorSize; at += GptEntrySize) {
        if (!EntryIsSane(bytes, at)) return false;
        used = used || !AllZero(bytes, at, 16);
    }
    // Zeros are sane entries, so a blank sector would pass as a table if no used entry were
    // required.
    return used;
}

void DecodeGptEntries(FieldRows& rows, const SectorContext& context) {
    const int64_t firstNumber = FirstEntryNumber(context);
    // Whole entries only; trailing bytes short of 128 get no rows.
    const int entries = static_cast<int>(rows.Bytes.size() / GptEntrySize);
    for (int i = 0; i < entries; ++i) {
        const int at = i * GptEntrySize;
        const std::string name = "Entry " + std::to_string(firstNumber + i);
        // The type GUID alone decides, as a zero type marks an unused entry. Its 128 bytes become
        // one row, even if other parts of it hold something.
        if (AllZero(rows.Bytes, at, 16)) {
            AddArea(rows, at, GptEntrySize, name, "unused");
            continue;
        }
        StructureField& type = AddGuid(rows, at, name + " type");
        // The lookup works on the formatted text, so it must run while Value still holds what
        // GuidText made.
        type.Meaning = GptTypeName(type.Value);
        AddGuid(rows, at + 16, name + " GUID");
        StructureField& first = AddNumber(rows, at + 32, 8, name + " first LBA");
        NamePlace(first, LbaSector(first.Number));
        StructureField& last = AddNumber(rows, at + 40, 8, name + " last LBA");
        NamePlace(last, LbaSector(last.Number));
        if (last.Number >= first.Number)
            last.Meaning = std::to_string(last.Number - first.Number + 1) + " sectors";
        StructureField& flags = AddNumber(rows, at + 48, 8, name + " attributes");
        flags.Meaning = GptFlagsText(flags.Number);
        StructureField& label = AddArea(rows, at + 56, 72, name + " name", "");
        // The name takes 72 bytes, room for 36 UTF-16 units of two bytes each.
        if (label.Value != "-")
            label.Value = Quoted(Utf16Text(rows.Bytes.data() + at + 56, 72, 36, true));
    }
}
