// The ISO 9660 primary volume descriptor: the 2048 bytes of the image's
// sixteenth block, 512-byte sectors 64 to 67 of the image.
#include <string>

#include "structure/field_rows.h"
#include "structure/value_forms.h"

namespace {

// Turns a volume descriptor into rows at fixed offsets, and the block numbers it holds into
// sectors. IsoVolumeFits recognises the descriptor by its type, identifier and version;
// DecodeIsoVolume does not repeat that test, so a damaged one can still be shown. Decoding first
// settles where the image starts and how large a block is, because the path table and root
// directory rows need both to name a place. Dates go through AddDate, which adds an area row first
// and formats the text only when all 17 bytes are held.
constexpr int64_t DescriptorSector = 16 * 2048 / StructureSectorSize;

// "YYYY-MM-DD HH:MM:SS.cc +HH:MM" from the 16 digits and the offset from
// UTC in quarter hours; "not set" for zeros.
std::string IsoDateText(const uint8_t* at) {
    // Unset means sixteen '0' characters and a binary zero in the last byte; the same digits with
    // another offset are formatted as a date.
    bool zeros = at[16] == 0, digits = true;
    for (int i = 0; i < 16; ++i) {
        zeros = zeros && at[i] == '0';
        digits = digits && at[i] >= '0' && at[i] <= '9';
    }
    if (zeros) return "not set";
    // Text that is not all digits is shown as found, since slicing it into a date would hide what
    // is there.
    if (!digits) return Quoted(CellText(at, 16));
    const std::string d(reinterpret_cast<const char*>(at), 16);
    // The offset byte is signed: 0xEC is -20 quarters, so 300 minutes and "-05:00"; 22 gives 330
    // minutes and "+05:30". Minutes are made positive first, so the division and remainder carry
    // no sign.
    const int quarters = static_cast<int>(SignExtend(at[16], 8));
    const int minutes = quarters < 0 ? -15 * quarters : 15 * quarters;
    std::string zone = std::to_string(minutes / 60), zoneMinutes = std::to_string(minutes % 60);
    if (zone.size() < 2) zone.insert(0, "0");
    if (zoneMinutes.size() < 2) zoneMinutes.insert(0, "0");
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + d.substr(8, 2) +
           ":" + d.substr(10, 2) + ":" + d.substr(12, 2) + "." + d.substr(14, 2) + " " +
           (quarters < 0 ? "-" : "+") + zone + ":" + zoneMinutes;
}

void AddDate(FieldRows& rows, int at, std::string name) {
    StructureField& field = AddArea(rows, at, 17, std::move(name), "");
    if (field.Value != "-") field.Value = IsoDateText(rows.Bytes.data() + at);
}

} // namespace

bool IsoVolumeFits(std::span<const uint8_t> bytes) {
    return ReadAt(bytes, 0, 1) == 1 && BytesAre(bytes, 1, "CD001") && ReadAt(bytes, 6, 1) == 1;
}

void DecodeIsoVolume(FieldRows& rows, const SectorContext& context) {
    // Blocks count from the image's first sector.
    std::optional<int64_t> start = context.PartitionFirstSector;
    // Without a known partition start, this sector is taken to be the descriptor's and the start
    // is counted back from it. A sector too near the disk's start leaves it empty, and no block
    // gets a place.
    if (!start && context.Sector >= DescriptorSector) start = context.Sector - DescriptorSector;
    // Reads just the little-endian half of the 4-byte field that is shown below as "Logical block
    // size".
    const uint64_t blockSize = ReadAt(rows.Bytes, 128, 2);
    auto block = [&](uint64_t n) -> std::optional<int64_t> {
        // A block must be a whole number of sectors. With 2048-byte blocks and 512-byte sectors,
        // block 19 of an image starting at 0 is sector 76.
        if (!start || blockSize == 0 || blockSize % StructureSectorSize != 0) return std::nullopt;
        return SectorAfter(*start, n, blockSize / StructureSectorSize);
    };
    StructureField& type = AddNumber(rows, 0, 1, "Type");
    if (type.Number == 1) type.Meaning = "primary volume descriptor";
    StructureField& id = AddCheckedBytes(rows, 1, 5, "Identifier", 0x3130304443); // "CD001"
    // Replaces the hexadecimal bytes with readable text; the check made against expected stays on
    // the field.
    if (id.Value != "-") id.Value = Quoted(CellText(rows.Bytes.data() + 1, 5));
    AddNumber(rows, 6, 1, "Version");
    AddLabel(rows, 8, 32, "System identifier");
    AddLabel(rows, 40, 32, "Volume identifier");
    AddNumber(rows, 80, 8, "Volume space size", FieldCoding::BothEndian).Meaning = "blocks";
    AddNumber(rows, 120, 4, "Volume set size", FieldCoding::BothEndian);
    AddNumber(rows, 124, 4, "Volume sequence number", FieldCoding::BothEndian);
    AddNumber(rows, 128, 4, "Logical block size", FieldCoding::BothEndian).Meaning = "bytes";
    AddNumber(rows, 132, 8, "Path table size", FieldCoding::BothEndian).Meaning = "bytes";
    StructureField& pathTable = AddNumber(rows, 140, 4, "Path table block (LE)");
    NamePlace(pathTable, block(pathTable.Number));
    AddNumber(rows, 144, 4, "Optional path table (LE)");
    StructureField& bigPathTable =
        AddNumber(rows, 148, 4, "Path table block (BE)", FieldCoding::BigEndian);
    NamePlace(bigPathTable, block(bigPathTable.Number));
    AddNumber(rows, 152, 4, "Optional path table (BE)", FieldCoding::BigEndian);
    AddNumber(rows, 156, 1, "Root record length");
    // The root directory's record starts at 156, so its block number lies 2 bytes in and its size
    // 10 bytes in, at 166.
    StructureField& root = AddNumber(rows, 158, 8, "Root directory block", FieldCoding::BothEndian);
    NamePlace(root, block(root.Number));
    AddNumber(rows, 166, 8, "Root directory size", FieldCoding::BothEndian).Meaning = "bytes";
    AddLabel(rows, 190, 128, "Volume set identifier");
    AddLabel(rows, 318, 128, "Publisher");
    AddLabel(rows, 446, 128, "Data preparer");
    AddLabel(rows, 574, 128, "Application");
    AddLabel(rows, 702, 37, "Copyright file");
    AddLabel(rows, 739, 37, "Abstract file");
    AddLabel(rows, 776, 37, "Bibliographic file");
    AddDate(rows, 813, "Created");
    AddDate(rows, 830, "Modified");
    AddDate(rows, 847, "Expires");
    AddDate(rows, 864, "Effective");
    AddNumber(rows, 881, 1, "File structure version");
}
