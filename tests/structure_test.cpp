// The structure decoders on sectors built by hand: the cases that made
// images rarely hold (extended boot records, broken long names, damaged
// boot sectors, bytes cut short), the chooser's use of what the layout
// knows, and putting a field's new value into its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "structure/structures.h"

namespace {

// The pointer leads into s.Fields, so it is good only while s lives. A null return lets a test
// assert that a row is absent, which Field would report as a failure. When two fields share a
// name, the first one wins.
const StructureField* Find(const DecodedStructure& s, const std::string& name) {
    for (const StructureField& field : s.Fields)
        if (field.Name == name) return &field;
    return nullptr;
}

// A missing name is recorded as a failure, but the test goes on with an empty field instead of
// reading through null. The reference is into s: when s is a temporary, copy the field within the
// same statement, as the partition round trip does.
const StructureField& Field(const DecodedStructure& s, const std::string& name) {
    const StructureField* field = Find(s, name);
    static const StructureField none{};
    if (field == nullptr) ADD_FAILURE() << "no field " << name;
    return field ? *field : none;
}

// Writes the low count bytes of value, lowest first: 2000 over 4 bytes becomes D0 07 00 00. Higher
// bits are dropped silently and the vector does not grow, so the caller must have made room up to
// at + count.
void Put(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each refused case expects all four filler bytes back, so the encoder must settle range and
// bounds before it writes anything. A field in two parts may not have one part written when the
// other lies past the buffer.
TEST(StructureFieldEncoding, PutsTheValueInTheFieldsBytesOrRefusesIt) {
    struct Case {
        const char* What;
        StructureField Field;
        uint64_t Value;
        bool Taken;
        std::vector<uint8_t> Bytes; // the buffer after, from offset 0
    };
    // A high offset of -1 with length 0 describes a field in one piece. The cases with a high part
    // pass its place last.
    auto field = [](int offset, int length, FieldCoding coding, int high = -1, int highLength = 0) {
        StructureField f;
        f.Offset = offset;
        f.Length = length;
        f.Coding = coding;
        f.HighOffset = high;
        f.HighLength = highLength;
        return f;
    };
    using C = FieldCoding;
    const uint8_t x = 0xEE; // bytes the encoder must leave alone
    // With the high word apart, 0x12345678 splits into 1234h at offset 0 and 5678h at offset 2,
    // each little-endian. Signed values arrive as 64-bit two's complement, so -128 fits one byte
    // but 128 does not, though its bits would. A field in both byte orders holds the number twice,
    // so its 4 bytes have room for 16 bits only: 0102h gives 02 01, then 01 02.
    const Case cases[] = {
        {"little-endian word", field(1, 2, C::LittleEndian), 0x1234, true, {x, 0x34, 0x12, x}},
        {"its largest value", field(1, 2, C::LittleEndian), 0xFFFF, true, {x, 0xFF, 0xFF, x}},
        {"one too many", field(1, 2, C::LittleEndian), 0x10000, false, {x, x, x, x}},
        {"big-endian word", field(0, 2, C::BigEndian), 0x1234, true, {0x12, 0x34, x, x}},
        {"the high word apart",
         field(2, 2, C::LittleEndian, 0, 2),
         0x12345678,
         true,
         {0x34, 0x12, 0x78, 0x56}},
        {"past both words", field(2, 2, C::LittleEndian, 0, 2), 0x100000000, false, {x, x, x, x}},
        {"signed byte, -128",
         field(0, 1, C::Signed),
         static_cast<uint64_t>(-128),
         true,
         {0x80, x, x, x}},
        {"signed byte, 127", field(0, 1, C::Signed), 127, true, {0x7F, x, x, x}},
        {"signed byte, 128", field(0, 1, C::Signed), 128, false, {x, x, x, x}},
        {"signed byte, -129",
         field(0, 1, C::Signed),
         static_cast<uint64_t>(-129),
         false,
         {x, x, x, x}},
        {"both byte orders", field(0, 4, C::BothEndian), 0x0102, true, {0x02, 0x01, 0x01, 0x02}},
        {"both byte orders, too large", field(0, 4, C::BothEndian), 0x10000, false, {x, x, x, x}},
        {"no number", field(0, 2, C::None), 1, false, {x, x, x, x}},
        {"past the buffer", field(3, 2, C::LittleEndian), 1, false, {x, x, x, x}},
        {"its high word past the buffer",
         field(0, 2, C::LittleEndian, 3, 2),
         1,
         false,
         {x, x, x, x}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(4, x);
        EXPECT_EQ(EncodeField(c.Field, c.Value, bytes), c.Taken) << c.What;
        EXPECT_EQ(bytes, c.Bytes) << c.What;
    }
    // A 64-bit field takes every value.
    std::vector<uint8_t> eight(8, 0);
    // Full width needs its own check: a limit worked out by shifting 1 left by 64 bits would be
    // undefined in C++.
    EXPECT_TRUE(EncodeField(field(0, 8, C::LittleEndian), ~uint64_t{0}, eight));
    EXPECT_EQ(eight, std::vector<uint8_t>(8, 0xFF));
}

TEST(StructureFieldEncoding, DecodedFieldsReadBackWhatWasPut) {
    // A partition's first sector, put and decoded again.
    std::vector<uint8_t> mbr(512, 0);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    mbr[0x1BE + 4] = 0x83;
    // Copied, because the decoded structure is a temporary that is gone after this statement. The
    // copy keeps the offsets and coding that EncodeField needs.
    const StructureField first =
        Field(DecodeStructure(StructureKind::Mbr, mbr, {}), "Partition 1 first sector");
    ASSERT_TRUE(EncodeField(first, 2048, mbr));
    // The first partition entry starts at 1BEh and its first sector is 8 bytes in, at 1C6h. 2048
    // is 800h, hence 00 08 00 00.
    EXPECT_EQ(std::vector<uint8_t>(mbr.begin() + 0x1C6, mbr.begin() + 0x1CA),
              (std::vector<uint8_t>{0x00, 0x08, 0x00, 0x00}));
    const DecodedStructure again = DecodeStructure(StructureKind::Mbr, mbr, {});
    EXPECT_EQ(Field(again, "Partition 1 first sector").Number, 2048u);
    EXPECT_EQ(Field(again, "Partition 1 first sector").Value, "2048 (800h)");
    // The empty context stands for sector 0, so the relative start and the absolute sector are the
    // same number here; the extended boot record test tells them apart.
    EXPECT_EQ(Field(again, "Partition 1 first sector").Sector, 2048);
    // The packed CHS bytes are shown but take no plain number, even one as small as 1.
    EXPECT_FALSE(EncodeField(Field(again, "Partition 1 first CHS"), 1, mbr));
}

TEST(StructureKinds, NamesKeysAndTheOrderOfLeftAndRight) {
    const auto kinds = AllStructureKinds();
    // A new kind must be counted here; the loop below then covers its key and its place in the
    // order.
    ASSERT_EQ(kinds.size(), 11u);
    for (StructureKind kind : kinds) {
        // The round trip also proves the keys distinct: if two kinds shared one, at least one of
        // them would come back as the other.
        EXPECT_EQ(StructureKindFromKey(StructureKindKey(kind)), kind);
        EXPECT_EQ(StepStructureKind(StepStructureKind(kind, 1), -1), kind);
    }
    EXPECT_EQ(StepStructureKind(kinds.back(), 1), kinds.front());
    EXPECT_EQ(StepStructureKind(kinds.front(), -1), kinds.back());
    EXPECT_EQ(StructureKindFromKey("nonsense"), std::nullopt);
    EXPECT_EQ(StructureBytes(StructureKind::ExtSuperblock), 1024u);
    EXPECT_EQ(StructureBytes(StructureKind::IsoVolume), 2048u);
    EXPECT_EQ(StructureBytes(StructureKind::Mbr), 512u);
}

TEST(StructureChooser, TakesWhatTheLayoutKnows) {
    const std::vector<uint8_t> zeros(512, 0);
    SectorContext plain;
    plain.Sector = 100;
    // Zeros carry no signature, so whatever is chosen from them below comes from the context
    // alone.
    EXPECT_EQ(ChooseStructureKind(zeros, plain), std::nullopt);

    SectorContext directory = plain;
    directory.InFatDirectory = true;
    EXPECT_EQ(ChooseStructureKind(zeros, directory), StructureKind::FatDirectory);

    // A partition's first sector is its boot sector, signature or not.
    SectorContext bootOfFat32 = plain;
    bootOfFat32.PartitionFirstSector = 100;
    bootOfFat32.FileSystem = FileSystemType::Fat32;
    EXPECT_EQ(ChooseStructureKind(zeros, bootOfFat32), StructureKind::Fat32Boot);
    // The same sector 100 is now the partition's second, and knowing the file system is no longer
    // enough to call it a boot sector.
    bootOfFat32.PartitionFirstSector = 99;
    EXPECT_EQ(ChooseStructureKind(zeros, bootOfFat32), std::nullopt);

    SectorContext inArray = plain;
    inArray.GptEntryArraySector = 90;
    inArray.GptEntryArraySectors = 32;
    // The array covers sectors 90 to 121, which takes in 100. Moved to 60 below, it ends at 91.
    EXPECT_EQ(ChooseStructureKind(zeros, inArray), StructureKind::GptEntries);
    // Entries have no signature of their own, so the same zeros fit or fail by the context alone.
    EXPECT_TRUE(StructureFits(StructureKind::GptEntries, zeros, inArray));
    EXPECT_FALSE(StructureFits(StructureKind::GptEntries, zeros, plain));
    inArray.GptEntryArraySector = 60;
    EXPECT_EQ(ChooseStructureKind(zeros, inArray), std::nullopt);

    // A disk whose table holds no partition yet is still an MBR at sector
    // 0; elsewhere the signature alone says nothing.
    std::vector<uint8_t> table = zeros;
    table[510] = 0x55;
    table[511] = 0xAA;
    EXPECT_EQ(ChooseStructureKind(table, {}), StructureKind::Mbr);
    EXPECT_EQ(ChooseStructureKind(table, plain), std::nullopt);
    // An entry whose status is no status is no MBR's.
    table[0x1BE] = 0x12;
    // The status byte of an entry is 00h or 80h; 12h rules the sector out despite its 55h AAh and
    // its place at sector 0.
    EXPECT_EQ(ChooseStructureKind(table, {}), std::nullopt);
}

TEST(StructureDecoders, AnExtendedBootRecordCountsItsPartitionFromItself) {
    std::vector<uint8_t> ebr(512, 0);
    ebr[510] = 0x55;
    ebr[511] = 0xAA;
    ebr[0x1BE + 4] = 0x83; // the logical partition, from this sector
    Put(ebr, 0x1BE + 8, 63, 4);
    Put(ebr, 0x1BE + 12, 1000, 4);
    ebr[0x1CE + 4] = 0x05; // the next extended boot record, from the extended partition
    Put(ebr, 0x1CE + 8, 2000, 4);
    Put(ebr, 0x1CE + 12, 1063, 4);
    SectorContext at;
    at.Sector = 10000;
    const DecodedStructure s = DecodeStructure(StructureKind::Mbr, ebr, at);
    // The start is relative to the record's own sector: 10000 + 63 = 10063. With 1000 sectors the
    // last is 10063 + 1000 - 1 = 11062.
    EXPECT_EQ(Field(s, "Partition 1 first sector").Sector, 10063);
    EXPECT_EQ(Field(s, "Partition 1 sectors").Meaning, "last sector 11062");
    // The second entry counts from the start of the extended partition, which this context does
    // not give. The field is still marked as naming a place, but has no sector to go to; 12000
    // would be wrong.
    EXPECT_TRUE(Field(s, "Partition 2 first sector").NamesPlace);
    EXPECT_EQ(Field(s, "Partition 2 first sector").Sector, std::nullopt);
    EXPECT_EQ(Field(s, "Partition 2 type").Meaning, "extended");
}

// FAT directory entries, built as the file system writes them.
struct Directory {
    std::vector<uint8_t> Bytes;

    // The name must be 11 bytes, padded with spaces and without a dot, since exactly 11 are
    // copied. The cluster is split in two: 12345h puts 1 at byte 20 and 2345h at byte 26. Returns
    // the entry's offset.
    size_t Short(const char* name11, uint8_t attributes, uint32_t cluster, uint32_t size) {
        const size_t at = Bytes.size();
        Bytes.resize(at + 32, 0);
        std::memcpy(&Bytes[at], name11, 11);
        Bytes[at + 11] = attributes;
        Put(Bytes, at + 20, cluster >> 16, 2);
        Put(Bytes, at + 26, cluster & 0xFFFF, 2);
        Put(Bytes, at + 28, size, 4);
        return at;
    }
    // A long-name piece of up to 13 ASCII characters.
    void Piece(uint8_t sequence, const std::string& text, uint8_t checksum) {
        const size_t at = Bytes.size();
        Bytes.resize(at + 32, 0);
        // The low bits number the piece from 1 and 40h marks the last one, so 42h is piece 2 and
        // the last.
        Bytes[at] = sequence;
        Bytes[at + 11] = 0x0F;
        Bytes[at + 13] = checksum;
        // The 13 UTF-16 units lie in runs of 5, 6 and 2, stepping round the attribute, type,
        // checksum and cluster bytes.
        static const int places[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (size_t i = 0; i < 13; ++i) {
            // A text shorter than 13 gets one zero and then FFFFh filler: "tail" is 4 characters,
            // a zero and 8 fillers. A text of exactly 13 gets neither. The cast keeps characters
            // above 7Fh from being sign-extended.
            const uint16_t unit = i < text.size()    ? static_cast<uint8_t>(text[i])
                                  : i == text.size() ? 0
                                                     : 0xFFFF;
            Put(Bytes, at + static_cast<size_t>(places[i]), unit, 2);
        }
    }
};

uint8_t Checksum(const char* name11) {
    uint8_t sum = 0;
    // Each step rotates the sum right by one bit and adds the next byte modulo 256, so the order
    // of the characters counts. After "A" the sum is 41h; rotated it is A0h, and adding "B" (42h)
    // gives E2h.
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(name11[i]));
    return sum;
}

TEST(StructureDecoders, FatDirectoryLongNamesJoinedOnlyWhereTheyBelong) {
    Directory d;
    // A piece whose checksum is another name's: shown, failing, not joined.
    d.Piece(0x41, "stray", static_cast<uint8_t>(Checksum("REPORT  TXT") + 1));
    d.Short("REPORT  TXT", 0x20, 0x00012345, 10);
    // 05h stands for a first character E5h (sigma in the PC set).
    d.Short("\x05"
            "BC     DAT",
            0x01 | 0x02, 7, 1);
    // A deleted entry with nothing to tell its first character.
    d.Short("\xE5"
            "LD     BAK",
            0x20, 9, 2);
    // The last piece of a name whose short entry lies in the next sector.
    d.Piece(0x42, "tail", 0x11);
    // Pieces count as entries too, so the five appended above are entries 1 to 5, and REPORT.TXT
    // is entry 2.
    const DecodedStructure s = DecodeStructure(StructureKind::FatDirectory, d.Bytes, {});

    EXPECT_EQ(Field(s, "Entry 1 long-name piece").Check, FieldCheck::Fails);
    EXPECT_EQ(Find(s, "Entry 2 long name"), nullptr);
    EXPECT_EQ(Field(s, "Entry 2 name").Value, "\"REPORT.TXT\"");
    EXPECT_EQ(Field(s, "Entry 2 first cluster").Number, 0x12345u); // with its high word
    EXPECT_TRUE(Field(s, "Entry 2 first cluster").NamesPlace);
    EXPECT_EQ(Field(s, "Entry 2 first cluster").Sector, std::nullopt); // no geometry given
    // The literal is split because a hex escape takes in every hex digit after it, and B and C are
    // hex digits.
    EXPECT_EQ(Field(s, "Entry 3 name").Value, "\"\xE5"
                                              "BC.DAT\"");
    EXPECT_EQ(Field(s, "Entry 3 attributes").Meaning, "read-only, hidden");
    EXPECT_EQ(Field(s, "Entry 4 name").Value, "\"?LD.BAK\"");
    EXPECT_EQ(Field(s, "Entry 4 name").Meaning, "deleted");
    EXPECT_EQ(Field(s, "Entry 5 long-name piece").Value, "\"tail\"");
    // Without its short entry there is no checksum to compare, so the piece neither holds nor
    // fails.
    EXPECT_EQ(Field(s, "Entry 5 long-name piece").Check, FieldCheck::None);
    EXPECT_EQ(Field(s, "Entry 5 long-name piece").Meaning,
              "part 2, the last; its short entry lies beyond these bytes");

    // On FAT16 the high word is no part of the cluster.
    SectorContext fat16;
    fat16.FileSystem = FileSystemType::Fat16;
    const DecodedStructure onFat16 = DecodeStructure(StructureKind::FatDirectory, d.Bytes, fat16);
    const StructureField& low = Field(onFat16, "Entry 2 first cluster");
    EXPECT_EQ(low.Number, 0x2345u);
    // With no high part in the field, a new cluster number cannot spill into bytes 20 and 21.
    EXPECT_EQ(low.HighOffset, -1);
}

TEST(StructureDecoders, FatDirectoryLongNameOfTwoPiecesAndTheEndOfTheDirectory) {
    Directory d;
    const uint8_t sum = Checksum("LONGFI~1TXT");
    // Pieces are stored last first, so piece 2 comes before piece 1 and the short entry follows
    // both. Piece 1 has only 10 characters and ends in a zero, so the join must stop at each
    // piece's own end.
    d.Piece(0x42, "name.txt", sum);
    d.Piece(0x01, "Long file ", sum);
    d.Short("LONGFI~1TXT", 0x20, 3, 100);
    // The padding fills 16 entries of 32 bytes. The fourth starts with a zero, the end marker, and
    // the entry added next is number 17.
    d.Bytes.resize(512, 0);
    d.Short("AFTER   TXT", 0x20, 4, 1); // past the end marker: not an entry
    const DecodedStructure s = DecodeStructure(StructureKind::FatDirectory, d.Bytes, {});
    EXPECT_EQ(Field(s, "Entry 3 long name").Value, "\"Long file name.txt\"");
    EXPECT_EQ(Field(s, "Entry 3 long name").Offset, 0);
    // The joined name covers the two 32-byte pieces and not the short entry that follows them.
    EXPECT_EQ(Field(s, "Entry 3 long name").Length, 64);
    EXPECT_EQ(Field(s, "Entry 1 long-name piece").Check, FieldCheck::Holds);
    EXPECT_EQ(Field(s, "Entry 4").Value, "end of directory");
    EXPECT_EQ(Find(s, "Entry 17 name"), nullptr);
}

TEST(StructureDecoders, FieldsPastTheBytesGivenAreDashesAndCannotBeEdited) {
    std::vector<uint8_t> bytes(40, 0xFF);
    for (StructureKind kind : AllStructureKinds()) {
        const DecodedStructure s = DecodeStructure(kind, bytes, {});
        for (const StructureField& f : s.Fields) {
            // Fields wholly inside the 40 bytes are skipped. One without a high part passes the
            // second test, as -1 + 0 is below 40.
            if (f.Offset + f.Length <= 40 && f.HighOffset + f.HighLength <= 40) continue;
            EXPECT_EQ(f.Value, "-") << StructureKindKey(kind) << " " << f.Name;
            // Zero is in range for any number field, so a refusal cannot come from the value's
            // size.
            EXPECT_FALSE(EncodeField(f, 0, bytes)) << StructureKindKey(kind) << " " << f.Name;
        }
    }
    // The ext superblock's second sector missing: its first sector's fields
    // are there, the rest are dashes.
    std::vector<uint8_t> half(512, 0);
    const DecodedStructure ext = DecodeStructure(StructureKind::ExtSuperblock, half, {});
    EXPECT_EQ(Field(ext, "Inodes").Value, "0 (0h)");
    EXPECT_EQ(Field(ext, "Checksum").Value, "-");
    // A 64-bit count whose high half was not given is no number to edit.
    half[96] = 0x80;
    // Byte 96 now holds the flag for 64-bit block counts. The high half sits at byte 336, so a cut
    // at 300 keeps the low half and loses the high one.
    const std::vector<uint8_t> cut(half.begin(), half.begin() + 300);
    const DecodedStructure wide = DecodeStructure(StructureKind::ExtSuperblock, cut, {});
    EXPECT_EQ(Field(wide, "Blocks").Coding, FieldCoding::None);
    EXPECT_EQ(Field(wide, "Blocks").Meaning,
              "the low part; the high part lies past the bytes given");
    half.resize(1024, 0);
    // The lowest byte of the high half is worth 2^32, and the low half is zero.
    half[336] = 1;
    EXPECT_EQ(Field(DecodeStructure(StructureKind::ExtSuperblock, half, {}), "Blocks").Number,
              uint64_t{1} << 32);
}

TEST(StructureDecoders, GptEntryArraysOfImpossibleSizesAreNotRead) {
    std::vector<uint8_t> header(512, 0);
    std::memcpy(header.data(), "EFI PART", 8);
    Put(header, 12, 92, 4);
    Put(header, 72, 2, 8);
    struct Case {
        // 64 bits wide, so that the products below cannot wrap in 32 bits.
        uint64_t Entries, Size;
        bool Read;
    };
    // 8192 entries of 128 bytes make exactly 1 MiB, the largest array taken; one entry more is
    // refused.
    const Case cases[] = {
        {128, 128, true},       {1, 128, true},     {0, 128, false},
        {128, 64, false},       {128, 130, false},  {0xFFFFFFFF, 128, false},
        {8192, 128, true},      {8193, 128, false}, // past the array limit
        {4, 0xFFFFFFF8, false},
    };
    for (const Case& c : cases) {
        Put(header, 80, c.Entries, 4);
        Put(header, 84, c.Size, 4);
        const auto extent = GptEntryArrayExtent(header);
        EXPECT_EQ(extent.has_value(), c.Read) << c.Entries << " x " << c.Size;
        if (extent) {
            EXPECT_EQ(extent->Bytes, c.Entries * c.Size);
            // Rounded up to whole sectors: one entry of 128 bytes takes 1 sector, 128 of them take
            // 32.
            EXPECT_EQ(extent->Sectors, static_cast<int64_t>((c.Entries * c.Size + 511) / 512));
        }
    }
    // A header size that the bytes cannot hold has no CRC.
    Put(header, 12, 600, 4);
    // 600 is more than the 512 bytes given. The header's row then shows a failed check, not an
    // absent one.
    EXPECT_EQ(GptHeaderCrc(header), std::nullopt);
    EXPECT_EQ(Field(DecodeStructure(StructureKind::GptHeader, header, {}), "Header CRC32").Check,
              FieldCheck::Fails);
}

TEST(StructureDecoders, ClustersOutsideTheFileSystemNameNoSector) {
    ClusterGeometry fat;
    fat.FirstCluster = 2;
    fat.ClusterCount = 100;
    fat.FirstClusterSector = 1000;
    fat.SectorsPerCluster = 4;
    EXPECT_EQ(ClusterSector(fat, 2), 1000);
    // Clusters 2 to 101 exist: 1000 + (101 - 2) * 4 = 1396.
    EXPECT_EQ(ClusterSector(fat, 101), 1396);
    EXPECT_EQ(ClusterSector(fat, 102), std::nullopt);
    // Below the first cluster an unsigned difference would wrap to a huge number, so 0 and 1 must
    // be turned away too.
    EXPECT_EQ(ClusterSector(fat, 1), std::nullopt);
    EXPECT_EQ(ClusterSector(fat, 0), std::nullopt);
    ClusterGeometry huge = fat;
    huge.ClusterCount = ~uint64_t{0};
    // The index 2^64 - 3 is below the count, so the range check alone would let it through; it is
    // the multiplication by 4 that no longer fits.
    EXPECT_EQ(ClusterSector(huge, ~uint64_t{0}), std::nullopt); // past any sector number
}

} // namespace
