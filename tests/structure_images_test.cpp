// The structure decoders on disks and file systems made at test time by
// their own tools; what the tools were told, and what the tools that read
// them report (sfdisk --dump, fsstat, dumpe2fs, fatlabel, isoinfo), is
// what the decoded fields must say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "made_images.h"
#include "process.h"
#include "structure/structures.h"

namespace {

// The seek is absolute within the image. A read that runs past the end comes back shortened to the
// bytes that were there, and a file that did not open gives an empty vector, since gcount is then
// 0.
std::vector<uint8_t> ReadSectors(const std::string& path, int64_t first, int64_t count) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(count * StructureSectorSize));
    file.seekg(first * StructureSectorSize);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

// The sector at a place, decoded as the kind chosen for it.
struct Decoded {
    // What the choice made from the first sector alone was. It is kept even when a kind is passed
    // in, and is empty when no kind was recognised.
    std::optional<StructureKind> Chosen;
    DecodedStructure Structure;
    // As many bytes as the decoded kind covers, so it can be longer than the single sector the
    // kind was chosen from: 1024 for the ext superblock, 2048 for the ISO descriptor.
    std::vector<uint8_t> Bytes;
};

// Reads twice, because the size of a structure is known only once its kind is. One sector is
// enough to choose the kind; the second read fetches everything that kind covers. The sector in
// the context counts from the start of the image, also inside a partition.
Decoded DecodeAt(const std::string& path, SectorContext context,
                 std::optional<StructureKind> kind = std::nullopt) {
    Decoded d;
    std::vector<uint8_t> sector = ReadSectors(path, context.Sector, 1);
    d.Chosen = ChooseStructureKind(sector, context);
    // An explicit kind wins over the chosen one. With neither, the bytes are decoded as an MBR so
    // that Structure is still filled, which is why the tests look at Chosen before they rely on
    // the fields.
    const StructureKind decode = kind ? *kind : d.Chosen.value_or(StructureKind::Mbr);
    // The division gives whole sectors, 1024 / 512 = 2 for instance, so a kind's size has to be a
    // multiple of the sector size or its tail would be cut off.
    d.Bytes = ReadSectors(path, context.Sector,
                          static_cast<int64_t>(StructureBytes(decode) / StructureSectorSize));
    d.Structure = DecodeStructure(decode, d.Bytes, context);
    return d;
}

// The result refers into the structure passed in, so it must not outlive it; a temporary structure
// is good only to the end of the full expression. Where two fields share a name, the first is
// returned.
const StructureField& Field(const DecodedStructure& structure, const std::string& name) {
    for (const StructureField& field : structure.Fields)
        if (field.Name == name) return field;
    // Static, so that the reference stays valid after the return. The failure is recorded without
    // stopping the test, and the caller goes on with a field of default values.
    static const StructureField none{};
    ADD_FAILURE() << "no field " << name;
    return none;
}

uint64_t Number(const DecodedStructure& s, const std::string& name) {
    return Field(s, name).Number;
}

// The text after "key" on the line that starts with it, spaces trimmed.
std::string Reported(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 matches only at the start of the line. That lets a short key be
        // exact: "Range:" passes over a line that starts with "Total Range:". The first matching
        // line is the one used.
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // A value of nothing but spaces becomes empty here: the search gives npos and everything
        // is erased. In the next line npos + 1 then wraps to 0, which is a valid place to erase
        // from in an empty string.
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(' ') + 1);
        return value;
    }
    ADD_FAILURE() << "no line " << key << " in\n" << output;
    return {};
}

// Base 0 lets the text decide: "0x1f" is read as hexadecimal and "31" as decimal. Reading stops at
// the first character that is no digit, so a unit after the number does no harm. Text without a
// number makes stoull throw.
uint64_t ReportedNumber(const std::string& output, const std::string& key) {
    return std::stoull(Reported(output, key), nullptr, 0);
}

// The first number of an fsstat range "A - B".
uint64_t RangeStart(const std::string& output, const std::string& key) {
    // Reading stops at the space before the dash, so "4 - 83" gives 4.
    return std::stoull(Reported(output, key));
}
uint64_t RangeEnd(const std::string& output, const std::string& key) {
    const std::string range = Reported(output, key);
    // For "4 - 83" the rest is " 83", and stoull skips the leading space. The end is inclusive, so
    // a length is end - start + 1, here 80, and a range that starts at 0 has end + 1 members.
    return std::stoull(range.substr(range.find('-') + 1));
}

// "start=2048, size=4096, type=e" from a line of sfdisk --dump.
std::string DumpItem(const std::string& line, const std::string& key) {
    // Takes the first place where the key is followed by "=". For key "size" in the line above,
    // that is just past "size=", and the value runs to the comma: "4096". A key that is not there
    // gives an empty string.
    size_t at = line.find(key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 1;
    // sfdisk pads its numbers with spaces after the "=", which would otherwise become part of the
    // value.
    while (line[at] == ' ')
        ++at;
    // A quoted value ends at the next quote, so commas and spaces inside a name survive. Starting
    // at + 1 steps over the opening quote. The last item on a line has no comma after it; the end
    // is then npos and substr takes the rest.
    const size_t end = line.find(line[at] == '"' ? '"' : ',', at + 1);
    return line[at] == '"' ? line.substr(at + 1, end - at - 1) : line.substr(at, end - at);
}

// Keeps the order of the dump, which is what lets the tests take lines[n - 1] for partition n. The
// header lines of the dump hold no " : start=" and drop out.
std::vector<std::string> PartitionLines(const std::string& dump) {
    std::vector<std::string> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.find(" : start=") != std::string::npos) lines.push_back(line);
    return lines;
}

// A sector number that a tool reported, as fields give places.
std::optional<int64_t> At(uint64_t sector) {
    return static_cast<int64_t>(sector);
}

// Cuts only the end, such as the newline a command leaves after its output. Text of nothing but
// blanks becomes empty, as npos + 1 is 0.
std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(" \n") + 1);
    return text;
}

// Goes the way a reader of the disk would: the partition table is checked against sfdisk, then the
// place its first entry gives is decoded and checked against fsstat.
TEST(StructureImages, MbrDiskAndTheFat16FileSystemItsFirstPartitionNames) {
    NEED_TOOLS("sfdisk", "mkfs.fat", "fsstat");
    const std::string disk = TempDir() + "/mbr.img";
    // A fatal failure inside a helper only returns from that helper. The wrapper makes it end this
    // test too, before anything reads a disk that was not made.
    ASSERT_NO_FATAL_FAILURE(MakeMbrFat16Disk(disk));

    const Decoded mbr = DecodeAt(disk, {});
    ASSERT_EQ(mbr.Chosen, StructureKind::Mbr);
    const DecodedStructure& m = mbr.Structure;
    const std::string dump = Shell("sfdisk --dump " + disk).Output;
    // The dump writes the signature in hexadecimal, and base 16 accepts it with or without a
    // leading 0x.
    EXPECT_EQ(Number(m, "Disk signature"), std::stoull(Reported(dump, "label-id:"), nullptr, 16));
    EXPECT_EQ(Number(m, "Disk signature"), 0x1a2b3c4du);
    const std::vector<std::string> lines = PartitionLines(dump);
    // Must be fatal, since the loop below indexes both lines.
    ASSERT_EQ(lines.size(), 2u);
    for (int n = 1; n <= 2; ++n) {
        const std::string p = "Partition " + std::to_string(n) + " ";
        const std::string& line = lines[static_cast<size_t>(n - 1)];
        EXPECT_EQ(Number(m, p + "first sector"), std::stoull(DumpItem(line, "start")));
        EXPECT_EQ(Number(m, p + "sectors"), std::stoull(DumpItem(line, "size")));
        // sfdisk gives MBR types in hexadecimal without a prefix, so "e" has to be read as 14.
        EXPECT_EQ(Number(m, p + "type"), std::stoull(DumpItem(line, "type"), nullptr, 16));
        // The active flag of an entry is 0x80. The dump shows it as the word "bootable" and leaves
        // the word out when the flag is not set.
        EXPECT_EQ(Number(m, p + "status"), line.find("bootable") != std::string::npos ? 0x80u : 0u);
        // The raw number and the place it leads to are separate members. They agree here because
        // primary partitions count from the start of the disk.
        EXPECT_EQ(Field(m, p + "first sector").Sector, std::stoll(DumpItem(line, "start")));
    }
    EXPECT_EQ(Field(m, "Partition 3 first sector").NamesPlace, false); // an empty entry
    EXPECT_EQ(Field(m, "Boot signature").Check, FieldCheck::Holds);

    // The first partition's place holds its boot sector; its places count
    // from there.
    const int64_t start = *Field(m, "Partition 1 first sector").Sector;
    SectorContext inPartition;
    inPartition.Sector = start;
    const Decoded boot = DecodeAt(disk, inPartition);
    ASSERT_EQ(boot.Chosen, StructureKind::FatBoot);
    const DecodedStructure& b = boot.Structure;
    // The offset must be the first partition's start sector. fsstat then numbers sectors from the
    // start of the file system, while decoded places count from the start of the disk, hence the
    // start added to each of its sector numbers below.
    const std::string fsstat = Shell("fsstat -o 2048 " + disk).Output;
    EXPECT_EQ(Number(b, "Volume serial"), ReportedNumber(fsstat, "Volume ID:"));
    // The meaning is the serial as two groups of four hexadecimal digits, with the leading zero
    // kept.
    EXPECT_EQ(Field(b, "Volume serial").Meaning, "0BAD-F00D");
    EXPECT_EQ(Field(b, "Volume label").Value, "\"VFAT16\"");
    EXPECT_EQ(Field(b, "OEM name").Value, "\"" + Reported(fsstat, "OEM Name:") + "\"");
    EXPECT_EQ(Number(b, "Bytes per sector"), ReportedNumber(fsstat, "Sector Size:"));
    EXPECT_EQ(Number(b, "Sectors per cluster"), 1u);
    EXPECT_EQ(Number(b, "Total sectors (16-bit)"), 20480u);
    // The reserved sectors come before the first FAT, so the field's place is where that FAT
    // begins. With a FAT at "4 - 83" in a partition at 2048, that is sector 2052, and the length
    // checked next is 80.
    EXPECT_EQ(Field(b, "Reserved sectors").Sector, At(start + RangeStart(fsstat, "* FAT 0:")));
    EXPECT_EQ(Number(b, "Sectors per FAT (16-bit)"),
              RangeEnd(fsstat, "* FAT 0:") - RangeStart(fsstat, "* FAT 0:") + 1);
    EXPECT_EQ(Field(b, "Root directory entries").Sector,
              start + RangeStart(fsstat, "** Root Directory:"));
    const std::optional<ClusterGeometry> g = GeometryFromBootSector(boot.Bytes, start);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Type, FileSystemType::Fat16);
    // Turns a first number and a count into the last number: FAT numbers its clusters from 2, so
    // 100 clusters would end at 101.
    EXPECT_EQ(g->FirstCluster + g->ClusterCount - 1, RangeEnd(fsstat, "Total Cluster Range:"));
    EXPECT_EQ(g->FirstClusterSector, start + RangeStart(fsstat, "** Cluster Area:"));
}

// Checks header and entries against sfdisk, then breaks and repairs the two CRCs in memory, and
// last follows the header to its backup. The image itself is not changed after sfdisk has written
// it.
TEST(StructureImages, GptHeaderEntriesAndTheirCrcs) {
    NEED_TOOLS("sfdisk");
    const std::string disk = TempDir() + "/gpt.img";
    MAKE("truncate -s 8M " + disk);
    // Type and partition GUIDs are given in the upper case that sfdisk prints, and all are fixed,
    // so every run makes the same table.
    MAKE("printf 'label: gpt\\nlabel-id: 5A1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0\\n"
         "start=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, "
         "uuid=11111111-2222-4333-8444-555555555555, name=\"EFI stuff\"\\n"
         "start=6144, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, "
         "uuid=66666666-7777-4888-9999-AAAAAAAAAAAA, name=\"data\"\\n' | sfdisk -q " +
         disk);
    const std::string dump = Shell("sfdisk --dump " + disk).Output;

    EXPECT_EQ(Number(DecodeAt(disk, {}).Structure, "Partition 1 type"), 0xEEu); // protective
    SectorContext at1;
    at1.Sector = 1;
    std::vector<uint8_t> header = ReadSectors(disk, 1, 1);
    ASSERT_EQ(ChooseStructureKind(header, at1), StructureKind::GptHeader);
    const std::optional<GptArrayExtent> extent = GptEntryArrayExtent(header);
    ASSERT_TRUE(extent);
    EXPECT_EQ(extent->FirstSector, 2);
    // 128 entries of 128 bytes are 16384 bytes, or 32 sectors of 512.
    EXPECT_EQ(extent->Sectors, 32);
    std::vector<uint8_t> array = ReadSectors(disk, extent->FirstSector, extent->Sectors);
    // The CRC covers exactly the bytes of the entries, so whatever a last, partly used sector
    // holds beyond them must not be in the vector.
    array.resize(extent->Bytes);

    // Handing over the array is what lets its CRC be checked; the header holds only the expected
    // value.
    DecodedStructure h = DecodeStructure(StructureKind::GptHeader, header, at1, array);
    EXPECT_EQ(Field(h, "Signature").Check, FieldCheck::Holds);
    EXPECT_EQ(Field(h, "Disk GUID").Value, Reported(dump, "label-id:"));
    EXPECT_EQ(Number(h, "First usable LBA"), ReportedNumber(dump, "first-lba:"));
    EXPECT_EQ(Number(h, "Last usable LBA"), ReportedNumber(dump, "last-lba:"));
    EXPECT_EQ(Number(h, "This header's LBA"), 1u);
    EXPECT_EQ(Number(h, "Number of entries"), 128u);
    EXPECT_EQ(Field(h, "Header CRC32").Check, FieldCheck::Holds);
    EXPECT_EQ(Field(h, "Entry array CRC32").Check, FieldCheck::Holds);
    // Without the array its CRC is not checked.
    EXPECT_EQ(
        Field(DecodeStructure(StructureKind::GptHeader, header, at1), "Entry array CRC32").Check,
        FieldCheck::None);

    // The entries, sector by sector, as sfdisk reports them.
    SectorContext at2;
    // Nothing here tells the chooser where the array is, so this sector has to be recognised by
    // its contents, the two used entries.
    at2.Sector = 2;
    const Decoded entries = DecodeAt(disk, at2);
    ASSERT_EQ(entries.Chosen, StructureKind::GptEntries);
    const std::vector<std::string> lines = PartitionLines(dump);
    ASSERT_EQ(lines.size(), 2u);
    for (int n = 1; n <= 2; ++n) {
        const std::string e = "Entry " + std::to_string(n) + " ";
        const std::string& line = lines[static_cast<size_t>(n - 1)];
        const DecodedStructure& s = entries.Structure;
        EXPECT_EQ(Field(s, e + "type").Value, DumpItem(line, "type"));
        EXPECT_EQ(Field(s, e + "GUID").Value, DumpItem(line, "uuid"));
        EXPECT_EQ(Field(s, e + "name").Value, "\"" + DumpItem(line, "name") + "\"");
        EXPECT_EQ(Number(s, e + "first LBA"), std::stoull(DumpItem(line, "start")));
        // The last LBA belongs to the partition, so the size needs the + 1: sectors 2048 to 6143
        // are 4096.
        EXPECT_EQ(Number(s, e + "last LBA") - Number(s, e + "first LBA") + 1,
                  std::stoull(DumpItem(line, "size")));
        EXPECT_EQ(Field(s, e + "first LBA").Sector, std::stoll(DumpItem(line, "start")));
    }
    EXPECT_EQ(Field(entries.Structure, "Entry 3").Value, "unused");
    SectorContext at3;
    at3.Sector = 3;
    // An unused entry is all zeros and has nothing to be recognised by. Only the extent of the
    // array, taken from the header, tells that this sector belongs to it.
    at3.GptEntryArraySector = extent->FirstSector;
    at3.GptEntryArraySectors = extent->Sectors;
    const Decoded later = DecodeAt(disk, at3);
    EXPECT_EQ(later.Chosen, StructureKind::GptEntries); // all unused, yet in the array
    // A sector holds 512 / 128 = 4 entries, so sector 2 has entries 1 to 4 and sector 3 begins
    // with 5. The numbering depends on the array's first sector in the context.
    EXPECT_EQ(later.Structure.Fields.front().Name, "Entry 5");

    // One byte changed in the header, one in the array: each CRC fails, and
    // the CRCs recomputed and put into their fields hold again.
    header[60] ^= 1;
    array[56] ^= 1;
    h = DecodeStructure(StructureKind::GptHeader, header, at1, array);
    EXPECT_EQ(Field(h, "Header CRC32").Check, FieldCheck::Fails);
    EXPECT_EQ(Field(h, "Entry array CRC32").Check, FieldCheck::Fails);
    EXPECT_EQ(Field(h, "Entry array CRC32").Expected, GptEntryArrayCrc(array));
    // The order matters. The array's CRC is itself a field of the header and is covered by the
    // header's CRC, so it must be written first; the other way round the header's CRC would be out
    // of date at once.
    ASSERT_TRUE(EncodeField(Field(h, "Entry array CRC32"), GptEntryArrayCrc(array), header));
    ASSERT_TRUE(GptHeaderCrc(header));
    ASSERT_TRUE(EncodeField(Field(h, "Header CRC32"), *GptHeaderCrc(header), header));
    // Decoding again is needed because h was made from the bytes as they were before; writing a
    // field changes only the header vector.
    h = DecodeStructure(StructureKind::GptHeader, header, at1, array);
    EXPECT_EQ(Field(h, "Header CRC32").Check, FieldCheck::Holds);
    EXPECT_EQ(Field(h, "Entry array CRC32").Check, FieldCheck::Holds);

    // The backup header, where the primary says, names the primary and has
    // an array of its own that its CRC holds for.
    const int64_t backupSector = *Field(h, "Other header's LBA").Sector;
    // 8 MiB are 16384 sectors, numbered from 0, so the backup header sits in the last one, 16383.
    EXPECT_EQ(backupSector, 8 * 1024 * 1024 / 512 - 1);
    const std::vector<uint8_t> backup = ReadSectors(disk, backupSector, 1);
    SectorContext atBackup;
    atBackup.Sector = backupSector;
    ASSERT_EQ(ChooseStructureKind(backup, atBackup), StructureKind::GptHeader);
    const std::optional<GptArrayExtent> backupExtent = GptEntryArrayExtent(backup);
    ASSERT_TRUE(backupExtent);
    std::vector<uint8_t> backupArray =
        ReadSectors(disk, backupExtent->FirstSector, backupExtent->Sectors);
    const DecodedStructure b =
        DecodeStructure(StructureKind::GptHeader, backup, atBackup, backupArray);
    EXPECT_EQ(Field(b, "This header's LBA").Sector, backupSector);
    // The two headers mirror each other: what is "this" in the one is "other" in the other, and
    // the way leads back to sector 1.
    EXPECT_EQ(Field(b, "Other header's LBA").Sector, 1);
    EXPECT_EQ(Field(b, "Header CRC32").Check, FieldCheck::Holds);
    EXPECT_EQ(Field(b, "Entry array CRC32").Check, FieldCheck::Holds);
}

// Makes a floppy with a long-named file, a deleted one and a subdirectory, then follows the boot
// sector to the root directory and from its entries to the data they name.
TEST(StructureImages, Fat12DirectoryEntriesLeadToTheirFilesFirstSectors) {
    NEED_TOOLS("mkfs.fat", "mcopy", "mdel", "mmd", "fsstat", "fatlabel");
    const std::string dir = TempDir();
    const std::string image = dir + "/floppy.img";
    // 1440 is in KiB, which makes 2880 sectors. With two sectors to a cluster, a cluster number
    // and a sector number differ, so a place worked out without the cluster size would show.
    MAKE("mkfs.fat -C -F 12 -n VANTOR12 -i 12345678 -s 2 -r 224 " + image + " 1440");
    std::string content;
    for (int i = 0; i < 3000; ++i)
        content += static_cast<char>((i * 7 + 3) % 256);
    WriteFileBytes(dir + "/A rather long file name.bin", content);
    WriteFileBytes(dir + "/Deleted long name.txt", "soon gone");
    // The prefix is repeated for each command that needs the directory or the settings. With TZ
    // set to UTC, touch and mcopy mean the same clock time, whatever the zone of the machine.
    const std::string mtools = "export MTOOLS_SKIP_CHECK=1 TZ=UTC; cd " + dir + "; ";
    // FAT keeps modification times in steps of two seconds, so the seconds have to be even to come
    // back unchanged. The -m of mcopy below carries the time over.
    MAKE(mtools + "touch -d '2021-03-04 05:06:08' 'A rather long file name.bin'");
    MAKE(mtools + "mcopy -m -i " + image +
         " 'A rather long file name.bin' 'Deleted long name.txt' ::/");
    // Made before the deletion, because a new directory could otherwise take the entries the
    // deleted file gives up, and these are read further down.
    MAKE(mtools + "mmd -i " + image + " ::/SUBDIR");
    MAKE(mtools + "mdel -i " + image + " '::/Deleted long name.txt'");

    // The boot sector, at sector 0: no MBR, though its signature is there.
    const Decoded boot = DecodeAt(image, {});
    ASSERT_EQ(boot.Chosen, StructureKind::FatBoot);
    const DecodedStructure& b = boot.Structure;
    const std::string fsstat = Shell("fsstat " + image).Output;
    EXPECT_EQ(Field(b, "Volume label").Value,
              "\"" + Trimmed(Shell("fatlabel " + image).Output) + "\"");
    EXPECT_EQ(Number(b, "Volume serial"), 0x12345678u);
    EXPECT_EQ(Number(b, "Sectors per cluster"), 2u);
    EXPECT_EQ(Number(b, "Root directory entries"), 224u);
    EXPECT_EQ(Number(b, "Total sectors (16-bit)"), RangeEnd(fsstat, "Total Range:") + 1);
    EXPECT_EQ(Field(b, "File system type").Value, "\"FAT12\"");
    // The root directory of FAT12 has a fixed place behind the FATs, so the boot sector alone is
    // enough to find it.
    const int64_t root = *Field(b, "Root directory entries").Sector;
    EXPECT_EQ(root, static_cast<int64_t>(RangeStart(fsstat, "** Root Directory:")));
    const std::optional<ClusterGeometry> g = GeometryFromBootSector(boot.Bytes, 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Type, FileSystemType::Fat12);
    EXPECT_EQ(g->RootDirectorySector, root);

    // The root directory, as the layout names it, and by its looks alone.
    SectorContext inRoot;
    inRoot.Sector = root;
    EXPECT_EQ(DecodeAt(image, inRoot).Chosen, StructureKind::FatDirectory);
    inRoot.InFatDirectory = true;
    // The geometry turns cluster numbers into sectors; the first clusters checked below depend on
    // it.
    inRoot.Geometry = g;
    const Decoded listing = DecodeAt(image, inRoot);
    ASSERT_EQ(listing.Chosen, StructureKind::FatDirectory);
    const DecodedStructure& d = listing.Structure;
    // Searches by value to learn which entry a file got, since the tools decide that. From "Entry
    // N long name" the last 10 characters, " long name", are cut, leaving the "Entry N" that the
    // entry's other fields start with. The "none" returned after a failure makes later lookups
    // report a missing field.
    auto entryNamed = [&](const std::string& longName) {
        for (const StructureField& f : d.Fields)
            if (f.Value == "\"" + longName + "\"" && f.Name.ends_with(" long name"))
                return f.Name.substr(0, f.Name.size() - 10);
        ADD_FAILURE() << "no entry named " << longName;
        return std::string("none");
    };
    const std::string file = entryNamed("A rather long file name.bin");
    // The short alias is upper case without the spaces: six letters, "ARATHE", then "~1" and the
    // extension.
    EXPECT_EQ(Field(d, file + " name").Value, "\"ARATHE~1.BIN\"");
    EXPECT_EQ(Field(d, file + " modified").Value, "2021-03-04 05:06:08");
    EXPECT_EQ(Number(d, file + " size"), content.size());
    EXPECT_EQ(Field(d, file + " attributes").Meaning, "archive");
    const StructureField& cluster = Field(d, file + " first cluster");
    ASSERT_TRUE(cluster.Sector);
    EXPECT_EQ(ReadSectors(image, *cluster.Sector, 1),
              std::vector<uint8_t>(content.begin(), content.begin() + 512));
    for (const StructureField& f : d.Fields)
        if (f.Name.find("long-name piece") != std::string::npos) {
            // Each piece of a long name carries a checksum of the short name it belongs to, which
            // is what ties the two together.
            EXPECT_EQ(f.Check, FieldCheck::Holds) << f.Name;
        }

    // The deleted file keeps its long name, and its lost first character.
    const std::string gone = entryNamed("Deleted long name.txt");
    EXPECT_EQ(Field(d, gone + " long name").Meaning, "deleted");
    // Deletion overwrites the first byte of the short name, so it is shown as "?". The checksum in
    // the long-name pieces was made from the whole short name, and that is how the missing letter
    // can still be found.
    EXPECT_EQ(Field(d, gone + " name").Value, "\"?ELETE~1.TXT\"");
    EXPECT_EQ(Field(d, gone + " name").Meaning,
              "deleted; its long name's checksum gives D for the ?");

    // The subdirectory: "." names itself, ".." the root directory.
    std::string subdir;
    // The cut of 5 takes off " name" and leaves the "Entry N" prefix.
    for (const StructureField& f : d.Fields)
        if (f.Value == "\"SUBDIR\"") subdir = f.Name.substr(0, f.Name.size() - 5);
    ASSERT_FALSE(subdir.empty());
    // Copying the root's context keeps the geometry and the directory flag; only the sector
    // differs.
    SectorContext inSubdir = inRoot;
    inSubdir.Sector = *Field(d, subdir + " first cluster").Sector;
    const DecodedStructure s = DecodeAt(image, inSubdir).Structure;
    EXPECT_EQ(Field(s, "Entry 1 name").Value, "\".\"");
    EXPECT_EQ(Field(s, "Entry 1 first cluster").Sector, inSubdir.Sector);
    EXPECT_EQ(Field(s, "Entry 2 name").Value, "\"..\"");
    // FAT stores cluster 0 in ".." when the parent is the root directory. That is no data cluster,
    // so the place has to come from the layout and not from cluster arithmetic.
    EXPECT_EQ(Field(s, "Entry 2 first cluster").Sector, root);
}

TEST(StructureImages, Fat32BootSectorFsInfoAndRootCluster) {
    NEED_TOOLS("mkfs.fat", "mcopy", "fsstat");
    const std::string dir = TempDir();
    const std::string image = dir + "/fat32.img";
    // 40960 KiB are 81920 sectors. At one sector to a cluster that leaves more than the 65525
    // clusters from which a file system counts as FAT32.
    MAKE("mkfs.fat -C -F 32 -s 1 -n VFAT32 -i DEADBEEF " + image + " 40960");
    const std::string content = PatternBytes(1500, 5);
    WriteFileBytes(dir + "/DATA.BIN", content);
    MAKE("MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + dir + "/DATA.BIN ::/");
    const std::string fsstat = Shell("fsstat " + image).Output;

    const Decoded boot = DecodeAt(image, {});
    ASSERT_EQ(boot.Chosen, StructureKind::Fat32Boot);
    const DecodedStructure& b = boot.Structure;
    EXPECT_EQ(Number(b, "Volume serial"), ReportedNumber(fsstat, "Volume ID:"));
    EXPECT_EQ(Field(b, "Volume label").Value, "\"VFAT32\"");
    EXPECT_EQ(Number(b, "Total sectors (32-bit)"), RangeEnd(fsstat, "Total Range:") + 1);
    EXPECT_EQ(Field(b, "Reserved sectors").Sector, At(RangeStart(fsstat, "* FAT 0:")));
    EXPECT_EQ(Number(b, "Sectors per FAT"),
              RangeEnd(fsstat, "* FAT 0:") - RangeStart(fsstat, "* FAT 0:") + 1);
    EXPECT_EQ(Field(b, "FSInfo sector").Sector, At(ReportedNumber(fsstat, "** FS Info Sector:")));
    EXPECT_EQ(Field(b, "Backup boot sector").Sector,
              ReportedNumber(fsstat, "** Backup Boot Sector:"));
    const int64_t rootSector = *Field(b, "Root directory cluster").Sector;
    EXPECT_EQ(rootSector, RangeStart(fsstat, "*** Root Directory:"));

    // The backup boot sector is a FAT32 boot sector too.
    SectorContext atBackup;
    atBackup.Sector = *Field(b, "Backup boot sector").Sector;
    // Places in the backup count from the start of the file system and not from the sector the
    // backup lies in. Without this the root directory would come out too far along by the backup's
    // own sector number.
    atBackup.PartitionFirstSector = 0;
    const Decoded backup = DecodeAt(image, atBackup);
    EXPECT_EQ(backup.Chosen, StructureKind::Fat32Boot);
    EXPECT_EQ(Field(backup.Structure, "Root directory cluster").Sector, rootSector);

    const std::optional<ClusterGeometry> g = GeometryFromBootSector(boot.Bytes, 0);
    ASSERT_TRUE(g);
    SectorContext atFsInfo;
    atFsInfo.Sector = *Field(b, "FSInfo sector").Sector;
    // The next free cluster is only a number in this sector; it takes the geometry to give it a
    // place.
    atFsInfo.Geometry = g;
    const Decoded info = DecodeAt(image, atFsInfo);
    ASSERT_EQ(info.Chosen, StructureKind::Fat32FsInfo);
    for (const char* signature : {"Lead signature", "Structure signature", "Trail signature"})
        EXPECT_EQ(Field(info.Structure, signature).Check, FieldCheck::Holds) << signature;
    // The field counts clusters and fsstat counts sectors, so the cluster size has to be
    // multiplied in, even though it is 1 here.
    EXPECT_EQ(Number(info.Structure, "Free clusters") * Number(b, "Sectors per cluster"),
              ReportedNumber(fsstat, "Free Sector Count (FS Info):"));
    EXPECT_EQ(Field(info.Structure, "Next free cluster").Sector,
              ReportedNumber(fsstat, "Next Free Sector (FS Info):"));

    // A file in the root cluster: its first cluster, high word and low,
    // leads to its bytes.
    SectorContext inRoot;
    inRoot.Sector = rootSector;
    inRoot.InFatDirectory = true;
    inRoot.Geometry = g;
    const DecodedStructure d = DecodeAt(image, inRoot).Structure;
    std::string entry;
    for (const StructureField& f : d.Fields)
        if (f.Value == "\"DATA.BIN\"") entry = f.Name.substr(0, f.Name.size() - 5);
    ASSERT_FALSE(entry.empty());
    const StructureField& cluster = Field(d, entry + " first cluster");
    // A directory entry splits the cluster number into two 16-bit words, the high one at byte 20
    // and the low one at byte 26, hence the distance of 6.
    EXPECT_EQ(cluster.HighOffset, cluster.Offset - 6);
    ASSERT_TRUE(cluster.Sector);
    EXPECT_EQ(ReadSectors(image, *cluster.Sector, 1),
              std::vector<uint8_t>(content.begin(), content.begin() + 512));
}

TEST(StructureImages, ExFatBootSector) {
    NEED_TOOLS("mkfs.exfat", "fsstat");
    const std::string image = TempDir() + "/exfat.img";
    MAKE("truncate -s 8M " + image);
    MAKE("mkfs.exfat -L VEXFAT -c 4096 " + image);
    const std::string fsstat = Shell("fsstat " + image).Output;

    const Decoded boot = DecodeAt(image, {});
    ASSERT_EQ(boot.Chosen, StructureKind::ExFatBoot);
    const DecodedStructure& b = boot.Structure;
    // fsstat writes each half of the serial without its leading zeros.
    const std::string serial = Reported(fsstat, "Volume Serial Number:");
    // Each half is parsed by itself and put in its place by the shift. "12AB-34" gives 0x12AB0034,
    // where joining the digits would give 0x12AB34.
    EXPECT_EQ(Number(b, "Volume serial"),
              std::stoull(serial.substr(0, serial.find('-')), nullptr, 16) << 16 |
                  std::stoull(serial.substr(serial.find('-') + 1), nullptr, 16));
    EXPECT_EQ(Field(b, "FAT offset").Sector, At(RangeStart(fsstat, "* FAT 1:")));
    EXPECT_EQ(Number(b, "FAT length"),
              RangeEnd(fsstat, "* FAT 1:") - RangeStart(fsstat, "* FAT 1:") + 1);
    EXPECT_EQ(Field(b, "Cluster heap offset").Sector, At(RangeStart(fsstat, "** Cluster Heap:")));
    EXPECT_EQ(Field(b, "Root directory cluster").Sector, RangeStart(fsstat, "*** Root Directory:"));
    // Clusters are numbered from 2, so the last one is the count plus 1: 100 clusters are 2 to
    // 101.
    EXPECT_EQ(Number(b, "Cluster count") + 1, RangeEnd(fsstat, "Cluster Range:"));
    EXPECT_EQ(Number(b, "Volume length"), RangeEnd(fsstat, "Range:") + 1);
    EXPECT_EQ(Number(b, "Number of FATs"), ReportedNumber(fsstat, "Number of FATs:"));
    // The shift counts sectors to a cluster as a power of two, so 4096-byte clusters need a shift
    // of 3: 512 << 3.
    EXPECT_EQ(uint64_t{512} << Number(b, "Sectors per cluster shift"), 4096u);
    EXPECT_EQ(Field(b, "Must be zero").Check, FieldCheck::Holds);
    EXPECT_EQ(Field(b, "Boot signature").Check, FieldCheck::Holds);
}

TEST(StructureImages, NtfsBootSectorNamesTheMft) {
    NEED_TOOLS("mkntfs", "fsstat");
    const std::string image = TempDir() + "/ntfs.img";
    MAKE("truncate -s 16M " + image);
    MAKE("mkntfs -q -F -Q -s 512 -c 4096 -L VNTFS " + image);
    const std::string fsstat = Shell("fsstat " + image).Output;

    const Decoded boot = DecodeAt(image, {});
    ASSERT_EQ(boot.Chosen, StructureKind::NtfsBoot);
    const DecodedStructure& b = boot.Structure;
    EXPECT_EQ(Field(b, "Volume serial").Meaning, Reported(fsstat, "Volume Serial Number:"));
    EXPECT_EQ(Number(b, "Bytes per sector"), 512u);
    EXPECT_EQ(Number(b, "Sectors per cluster") * 512, ReportedNumber(fsstat, "Cluster Size:"));
    EXPECT_EQ(Number(b, "Total sectors"), RangeEnd(fsstat, "Total Sector Range:") + 1);
    EXPECT_EQ(Number(b, "MFT cluster"), ReportedNumber(fsstat, "First Cluster of MFT:"));
    EXPECT_EQ(Number(b, "MFT mirror cluster"),
              ReportedNumber(fsstat, "First Cluster of MFT Mirror:"));
    // A record can be smaller than a cluster, and NTFS then stores a negative power of two in
    // place of a count: -10 stands for 1024 bytes. So it is the meaning, not the raw number, that
    // is compared.
    EXPECT_EQ(Field(b, "Clusters per MFT record").Meaning,
              Reported(fsstat, "Size of MFT Entries:"));
    // Each names a copy of the MFT: its first record begins "FILE".
    for (const char* name : {"MFT cluster", "MFT mirror cluster"}) {
        // Fatal, because the place is dereferenced in the next line.
        ASSERT_TRUE(Field(b, name).Sector) << name;
        const std::vector<uint8_t> record = ReadSectors(image, *Field(b, name).Sector, 1);
        EXPECT_EQ(std::string(record.begin(), record.begin() + 4), "FILE") << name;
    }
}

TEST(StructureImages, Ext4SuperblockInTheThirdAndFourthSectors) {
    NEED_TOOLS("mkfs.ext4", "dumpe2fs");
    const std::string image = TempDir() + "/ext4.img";
    MAKE("mkfs.ext4 -q -F -b 4096 -L vext4 -U 0b5e4d2c-1a2b-4c3d-8e9f-0123456789ab -N 1024 " +
         image + " 8M >/dev/null");
    const std::string dump = Shell("dumpe2fs -h " + image).Output;

    SectorContext at2;
    // The superblock starts 1024 bytes into the file system whatever the block size, and 1024 /
    // 512 = 2.
    at2.Sector = 2;
    const Decoded super = DecodeAt(image, at2);
    ASSERT_EQ(super.Chosen, StructureKind::ExtSuperblock);
    ASSERT_EQ(super.Bytes.size(), 1024u);
    const DecodedStructure& s = super.Structure;
    // Pairs a decoded field with the label dumpe2fs uses. A label has to be the whole start of its
    // line, which keeps "Block count:" apart from "Reserved block count:".
    const std::pair<const char*, const char*> numbers[] = {
        {"Inodes", "Inode count:"},
        {"Blocks", "Block count:"},
        {"Reserved blocks", "Reserved block count:"},
        {"Free blocks", "Free blocks:"},
        {"Free inodes", "Free inodes:"},
        {"First data block", "First block:"},
        {"Blocks per group", "Blocks per group:"},
        {"Inodes per group", "Inodes per group:"},
        {"Inode size", "Inode size:"},
        {"Group descriptor size", "Group descriptor size:"},
        {"Mount count", "Mount count:"},
        {"Journal inode", "Journal inode:"},
    };
    for (const auto& [field, key] : numbers)
        EXPECT_EQ(Number(s, field), ReportedNumber(dump, key)) << field;
    EXPECT_EQ(Number(s, "Inodes"), 1024u);
    // The field holds the power of two over 1024, so blocks of 4096 bytes are stored as 2; the
    // size in bytes is only in the meaning.
    EXPECT_EQ(Field(s, "Block size (log)").Meaning, Reported(dump, "Block size:") + "-byte blocks");
    EXPECT_EQ(Field(s, "UUID").Value, Reported(dump, "Filesystem UUID:"));
    EXPECT_EQ(Field(s, "Volume name").Value,
              "\"" + Reported(dump, "Filesystem volume name:") + "\"");
    EXPECT_EQ(Field(s, "Magic").Check, FieldCheck::Holds);
    // dumpe2fs writes the number and then the name in brackets, as in "1 (dynamic)". Dropping
    // three characters leaves "dynamic)", so the bracket is added on our side.
    EXPECT_EQ(Field(s, "Revision").Meaning + ")",
              Reported(dump, "Filesystem revision #:").substr(3));
    // The three feature words together are the features dumpe2fs lists.
    std::set<std::string> ours, theirs;
    std::istringstream words(Field(s, "Compatible features").Meaning + " " +
                             Field(s, "Incompatible features").Meaning + " " +
                             Field(s, "Read-only features").Meaning);
    for (std::string w; words >> w;)
        ours.insert(w);
    std::istringstream listed(Reported(dump, "Filesystem features:"));
    for (std::string w; listed >> w;)
        theirs.insert(w);
    EXPECT_EQ(ours, theirs);
}

TEST(StructureImages, IsoPrimaryVolumeDescriptorAtSector64) {
    const bool genisoimage = HaveTool("genisoimage");
    // Either tool can make the image; xorriso is asked for only when genisoimage is not there, and
    // is then run in its mkisofs mode, which takes the same options.
    if (!genisoimage) NEED_TOOLS("xorriso");
    NEED_TOOLS("isoinfo");
    const std::string dir = TempDir();
    MAKE("mkdir -p " + dir + "/tree && echo hello >" + dir + "/tree/readme.txt");
    const std::string image = dir + "/disc.iso";
    MAKE(std::string(genisoimage ? "genisoimage" : "xorriso -as mkisofs") +
         " -quiet -V VOLID -sysid SYSID -publisher PUBLISHER -p PREPARER -A APPLICATION -o " +
         image + " " + dir + "/tree");
    const std::string isoinfo = Shell("isoinfo -d -i " + image).Output;

    SectorContext at64;
    // The descriptors start at block 16 of 2048 bytes, and 16 * 2048 / 512 = 64.
    at64.Sector = 64;
    const Decoded pvd = DecodeAt(image, at64);
    ASSERT_EQ(pvd.Chosen, StructureKind::IsoVolume);
    ASSERT_EQ(pvd.Bytes.size(), 2048u);
    const DecodedStructure& v = pvd.Structure;
    EXPECT_EQ(Field(v, "Identifier").Check, FieldCheck::Holds);
    const std::pair<const char*, const char*> texts[] = {
        {"Volume identifier", "Volume id:"}, {"System identifier", "System id:"},
        {"Publisher", "Publisher id:"},      {"Data preparer", "Data preparer id:"},
        {"Application", "Application id:"},
    };
    for (const auto& [field, key] : texts)
        EXPECT_EQ(Field(v, field).Value, "\"" + Reported(isoinfo, key) + "\"") << field;
    EXPECT_EQ(Field(v, "Volume identifier").Value, "\"VOLID\"");
    EXPECT_EQ(Number(v, "Volume space size"), ReportedNumber(isoinfo, "Volume size is:"));
    // The volume size counts blocks of 2048 bytes and is expected to cover the image file to its
    // last byte.
    EXPECT_EQ(Number(v, "Volume space size") * 2048, ReadFileBytes(image).size());
    EXPECT_EQ(Number(v, "Logical block size"), ReportedNumber(isoinfo, "Logical block size is:"));
    EXPECT_EQ(Field(v, "Volume space size").Check, FieldCheck::None); // both copies agree
    // The root directory's first record is "." and names its own block.
    const StructureField& root = Field(v, "Root directory block");
    ASSERT_TRUE(root.Sector);
    const std::vector<uint8_t> record = ReadSectors(image, *root.Sector, 1);
    // The fixed part of a directory record is 33 bytes, and the name of "." takes one more.
    EXPECT_EQ(record[0], 34);
    // Puts the block number together from its little-endian copy, lowest byte first: bytes 0, 1,
    // 0, 0 give 256. It is compared with the block number itself, not with the place, which counts
    // sectors of 512 bytes.
    EXPECT_EQ(record[2] | record[3] << 8 | record[4] << 16 | record[5] << 24,
              static_cast<int>(root.Number));
    EXPECT_EQ(record[25] & 2, 2); // a directory
}

} // namespace
