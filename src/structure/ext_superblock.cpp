// The ext2/3/4 superblock: 1024 bytes, 1024 bytes into the partition (its
// third and fourth sectors).
#include <string>

#include "structure/field_rows.h"
#include "structure/value_forms.h"

namespace {

constexpr uint64_t ExtMagic = 0xEF53;
// The same bit that IncompatibleFeatures names "64bit". It decides whether the block counts have
// high halves.
constexpr uint64_t Incompat64Bit = 0x80;

struct NamedBit {
    uint32_t Bit;
    const char* Name;
};

// The feature names that the file system's own tools print.
constexpr NamedBit CompatibleFeatures[] = {
    {0x1, "dir_prealloc"},    {0x2, "imagic_inodes"}, {0x4, "has_journal"},
    {0x8, "ext_attr"},        {0x10, "resize_inode"}, {0x20, "dir_index"},
    {0x200, "sparse_super2"}, {0x400, "fast_commit"}, {0x800, "stable_inodes"},
    {0x1000, "orphan_file"},
};
// Bits without a name here, such as 20h and 800h, are left over in FeatureNames and shown as
// unknown.
constexpr NamedBit IncompatibleFeatures[] = {
    {0x1, "compression"},  {0x2, "filetype"},       {0x4, "needs_recovery"},
    {0x8, "journal_dev"},  {0x10, "meta_bg"},       {0x40, "extent"},
    {0x80, "64bit"},       {0x100, "mmp"},          {0x200, "flex_bg"},
    {0x400, "ea_inode"},   {0x1000, "dirdata"},     {0x2000, "metadata_csum_seed"},
    {0x4000, "large_dir"}, {0x8000, "inline_data"}, {0x10000, "encrypt"},
    {0x20000, "casefold"},
};
constexpr NamedBit ReadOnlyFeatures[] = {
    {0x1, "sparse_super"}, {0x2, "large_file"},         {0x4, "btree_dir"},    {0x8, "huge_file"},
    {0x10, "uninit_bg"},   {0x20, "dir_nlink"},         {0x40, "extra_isize"}, {0x100, "quota"},
    {0x200, "bigalloc"},   {0x400, "metadata_csum"},    {0x1000, "read-only"}, {0x2000, "project"},
    {0x8000, "verity"},    {0x10000, "orphan_present"},
};

// Gives the names in the table's order, parted by spaces, and clears each bit it has named, so
// that what remains is unknown. Compatible bits 44h give "has_journal" for 4h, then "unknown" and
// 40h in hexadecimal. No bits give an empty text.
template <size_t N> std::string FeatureNames(uint64_t bits, const NamedBit (&names)[N]) {
    std::string text;
    for (const NamedBit& named : names) {
        if ((bits & named.Bit) == 0) continue;
        if (!text.empty()) text += ' ';
        text += named.Name;
        // Widened before the complement: a 32-bit mask would also clear the upper half of bits,
        // and unknown features there would go unreported.
        bits &= ~uint64_t{named.Bit};
    }
    if (bits != 0) text += (text.empty() ? "unknown " : " unknown ") + HexWithSuffix(bits);
    return text;
}

// Zero means that the event has not happened, so it is not shown as a date in 1970. The cast does
// not extend bit 31, so a 32-bit time with that bit set is taken as one after 2038, not before
// 1970. A field whose Coding is None gets no meaning.
void AddTime(FieldRows& rows, int at, std::string name) {
    StructureField& field = AddNumber(rows, at, 4, std::move(name));
    if (field.Coding != FieldCoding::None)
        field.Meaning =
            field.Number == 0 ? "never" : UnixTimeText(static_cast<int64_t>(field.Number));
}

void AddUuid(FieldRows& rows, int at, std::string name) {
    StructureField& field = AddArea(rows, at, 16, std::move(name), "");
    // The 16 bytes are read straight from the sector, so this must not run when AddArea has given
    // "-" as the value.
    if (field.Value != "-") field.Value = UuidText(rows.Bytes.data() + at);
}

// The value is the index into names; one past the end gives an empty text, so a damaged number
// simply has no meaning beside it. The returned pointer outlives the list, as the callers pass
// string literals.
const char* Choice(uint64_t value, std::initializer_list<const char*> names) {
    return value < names.size() ? names.begin()[value] : "";
}

} // namespace

// Two magic bytes can turn up by chance, so other fields must be plausible too: a block size of at
// most 1024 << 6 = 65536 bytes, some inodes, some blocks per group, and revision 0 or 1.
bool ExtSuperblockFits(std::span<const uint8_t> bytes) {
    return ReadAt(bytes, 56, 2) == ExtMagic && ReadAt(bytes, 24, 4) <= 6 &&
           ReadAt(bytes, 0, 4) != 0 && ReadAt(bytes, 32, 4) != 0 && ReadAt(bytes, 76, 4) <= 1;
}

void DecodeExtSuperblock(FieldRows& rows, const SectorContext&) {
    // Read ahead of its own row, because the block counts at the start already depend on it.
    const bool wide = (ReadAt(rows.Bytes, 96, 4) & Incompat64Bit) != 0;
    // With the 64-bit feature a count is joined from its low word and a high word far behind it:
    // low 0 and high 1 make 4294967296 blocks. Without the feature the high word is left out of
    // the count.
    auto count = [&](int at, int high, const char* name) {
        return wide ? AddSplitNumber(rows, at, 4, high, 4, name) : AddNumber(rows, at, 4, name);
    };
    AddNumber(rows, 0, 4, "Inodes");
    count(4, 336, "Blocks");
    count(8, 340, "Reserved blocks");
    count(12, 344, "Free blocks");
    AddNumber(rows, 16, 4, "Free inodes");
    AddNumber(rows, 20, 4, "First data block");
    // The field holds a shift, not a size: 2 means 1024 << 2 = 4096 bytes. As with the other rows
    // here, the reference is used before the next row is added, so it does not matter whether
    // adding moves the rows.
    StructureField& blockSize = AddNumber(rows, 24, 4, "Block size (log)");
    // The limit keeps a damaged number out of the shift, which is undefined from 64 on.
    if (blockSize.Number <= 16)
        blockSize.Meaning = std::to_string(uint64_t{1024} << blockSize.Number) + "-byte blocks";
    AddNumber(rows, 28, 4, "Cluster size (log)");
    AddNumber(rows, 32, 4, "Blocks per group");
    AddNumber(rows, 36, 4, "Clusters per group");
    AddNumber(rows, 40, 4, "Inodes per group");
    AddTime(rows, 44, "Mounted");
    AddTime(rows, 48, "Written");
    AddNumber(rows, 52, 2, "Mount count");
    // Read as signed, so that FFFFh compares equal to -1 below.
    StructureField& maximum = AddNumber(rows, 54, 2, "Maximum mount count", FieldCoding::Signed);
    if (static_cast<int64_t>(maximum.Number) == -1) maximum.Meaning = "no limit";
    AddCheckedBytes(rows, 56, 2, "Magic", ExtMagic);
    // The bits are independent: 3 gives "clean, errors", and 0 gives "not clean".
    StructureField& state = AddNumber(rows, 58, 2, "State");
    if (state.Coding != FieldCoding::None)
        state.Meaning = std::string(state.Number & 1 ? "clean" : "not clean") +
                        (state.Number & 2 ? ", errors" : "") +
                        (state.Number & 4 ? ", orphans" : "");
    // The empty first name keeps the others at their numbers: 0 has no meaning, 1 is "continue".
    AddNumber(rows, 60, 2, "On errors").Meaning =
        Choice(ReadAt(rows.Bytes, 60, 2), {"", "continue", "remount read-only", "panic"});
    AddNumber(rows, 62, 2, "Minor revision");
    AddTime(rows, 64, "Last checked");
    AddNumber(rows, 68, 4, "Check interval").Meaning = "seconds";
    AddNumber(rows, 72, 4, "Creator OS").Meaning =
        Choice(ReadAt(rows.Bytes, 72, 4), {"Linux", "Hurd", "Masix", "FreeBSD", "Lites"});
    AddNumber(rows, 76, 4, "Revision").Meaning =
        Choice(ReadAt(rows.Bytes, 76, 4), {"original", "dynamic"});
    AddNumber(rows, 80, 2, "Reserved blocks user");
    AddNumber(rows, 82, 2, "Reserved blocks group");
    AddNumber(rows, 84, 4, "First inode");
    AddNumber(rows, 88, 2, "Inode size");
    AddNumber(rows, 90, 2, "Block group of this copy");
    StructureField& compatible = AddNumber(rows, 92, 4, "Compatible features");
    compatible.Meaning = FeatureNames(compatible.Number, CompatibleFeatures);
    // For example, 2C2h is 200h + 80h + 40h + 2h and reads "filetype extent 64bit flex_bg".
    StructureField& incompatible = AddNumber(rows, 96, 4, "Incompatible features");
    incompatible.Meaning = FeatureNames(incompatible.Number, IncompatibleFeatures);
    StructureField& readOnly = AddNumber(rows, 100, 4, "Read-only features");
    readOnly.Meaning = FeatureNames(readOnly.Number, ReadOnlyFeatures);
    AddUuid(rows, 104, "UUID");
    AddLabel(rows, 120, 16, "Volume name");
    AddLabel(rows, 136, 64, "Last mounted on");
    AddNumber(rows, 200, 4, "Compression algorithms");
    AddNumber(rows, 204, 1, "Blocks to preallocate");
    AddNumber(rows, 205, 1, "Directory blocks to preallocate");
    AddNumber(rows, 206, 2, "Reserved GDT blocks");
    AddUuid(rows, 208, "Journal UUID");
    AddNumber(rows, 224, 4, "Journal inode");
    AddNumber(rows, 228, 4, "Journal device");
    AddNumber(rows, 232, 4, "First orphan inode");
    AddUuid(rows, 236, "Directory hash seed");
    AddNumber(rows, 252, 1, "Default hash version");
    AddNumber(rows, 253, 1, "Journal backup type");
    AddNumber(rows, 254, 2, "Group descriptor size");
    AddNumber(rows, 256, 4, "Default mount options");
    AddNumber(rows, 260, 4, "First meta block group");
    AddTime(rows, 264, "Created");
    // Ends at byte 336, where the high words of the block counts begin. Those three words are
    // shown with their low words above, so the next row starts at 348.
    AddArea(rows, 268, 68, "Journal inode backup", "68 bytes");
    AddNumber(rows, 348, 2, "Minimum extra inode size");
    AddNumber(rows, 350, 2, "Wanted extra inode size");
    AddNumber(rows, 352, 4, "Flags");
    // The last four bytes of the 1024. The bytes from 356 up to here get no row.
    StructureField& checksum = AddNumber(rows, 1020, 4, "Checksum");
    // Says so openly, lest the row be taken for a checksum that was compared.
    if (checksum.Coding != FieldCoding::None) checksum.Meaning = "crc32c, not checked here";
}
