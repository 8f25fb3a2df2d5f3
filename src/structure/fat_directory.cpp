// FAT directory entries: short entries with their long-name pieces joined
// to them, deleted entries shown as such.
#include <algorithm>
#include <string>
#include <vector>

#include "structure/field_rows.h"
#include "structure/value_forms.h"

namespace {

constexpr int EntrySize = 32;
constexpr uint8_t LongNameAttributes = 0x0F;
constexpr uint8_t DeletedMark = 0xE5;
// A name whose first character is E5h keeps 05h in its place, as E5h
// marks a deleted entry.
constexpr uint8_t KanjiLeadMark = 0x05;
constexpr int NameCharactersPerPiece = 13;

bool IsLongNamePiece(const uint8_t* entry) {
    // The two top bits are masked off. The rest must be exactly read-only, hidden, system and
    // volume label together, a mix that marks a long-name piece.
    return (entry[11] & 0x3F) == LongNameAttributes;
}

// The checksum of a short name that its long-name pieces hold.
uint8_t ShortNameChecksum(const uint8_t* name) {
    // Each step rotates the sum right by one bit and adds the next byte, modulo 256: a sum of 01h
    // becomes 80h before the addition. Both operations can be undone, so with the other ten bytes
    // fixed, each first byte gives its own checksum. LostFirstCharacter depends on this.
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// "README.TXT" from "README  TXT"; a deleted entry's lost first character
// is "?".
std::string ShortName(const uint8_t* entry) {
    uint8_t name[11];
    std::copy(entry, entry + 11, name);
    // This must come before the next line: in the other order a 05h would become E5h and then
    // wrongly "?".
    if (name[0] == DeletedMark) name[0] = '?';
    if (name[0] == KanjiLeadMark) name[0] = DeletedMark;
    std::string base = CellText(name, 8), extension = CellText(name + 8, 3);
    // For "README  " the last other character is at 5, so the erasing starts at 6. For a field of
    // blanks only, npos + 1 wraps to 0 and everything goes, so an empty extension leaves out the
    // dot.
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') + 1);
    return extension.empty() ? base : base + "." + extension;
}

// The 13 characters of a long-name piece, up to the name's end.
std::string PieceText(const uint8_t* entry) {
    // The name lies in three runs of 5, 6 and 2 characters, around the attribute, type and
    // checksum bytes and the cluster word. They are joined to 10 + 12 + 4 = 26 bytes.
    uint8_t units[2 * NameCharactersPerPiece];
    std::copy(entry + 1, entry + 11, units);
    std::copy(entry + 14, entry + 26, units + 10);
    std::copy(entry + 28, entry + 32, units + 22);
    return Utf16Text(units, sizeof units, NameCharactersPerPiece, true);
}

std::string AttributeWords(uint64_t attributes) {
    static constexpr const char* words[] = {"read-only",    "hidden",    "system",
                                            "volume label", "directory", "archive"};
    std::string text;
    // Stops at the six bits that have words; 21h gives "read-only, archive".
    for (int bit = 0; bit < 6; ++bit) {
        if ((attributes >> bit & 1) == 0) continue;
        if (!text.empty()) text += ", ";
        text += words[bit];
    }
    return text;
}

// Takes the space, which pads short names, and bytes from 80h up, which are letters or signs of a
// code page. Lower-case letters are refused because short names are stored in capitals.
bool IsShortNameCharacter(uint8_t c) {
    if (c < 0x20 || (c >= 'a' && c <= 'z')) return false;
    for (char bad : std::string_view("\"*+,/:;<=>?[\\]|"))
        if (c == static_cast<uint8_t>(bad)) return false;
    return true;
}

bool LooksLikeEntry(const uint8_t* e) {
    if (IsLongNamePiece(e)) {
        // The low five bits number the piece and 40h marks the last one, so 43h is the third and
        // last. Twenty pieces hold 260 characters, enough for a name of 255. A deleted piece has
        // lost its number to E5h, so only its fixed zero bytes can be tested.
        const int sequence = e[0] & 0x1F;
        return e[12] == 0 && e[26] == 0 && e[27] == 0 &&
               (e[0] == DeletedMark || (sequence >= 1 && sequence <= 20 && (e[0] & 0xA0) == 0));
    }
    if ((e[11] & 0xC0) != 0) return false;
    const bool dots = e[0] == '.' && (e[1] == ' ' || (e[1] == '.' && e[2] == ' '));
    for (int i = dots ? 2 : 1; i < 11; ++i)
        if (!IsShortNameCharacter(e[i])) return false;
    // 05h is a control character and would fail the test, but it stands for E5h in the first
    // place.
    if (!dots && !IsShortNameCharacter(e[0]) && e[0] != DeletedMark && e[0] != KanjiLeadMark)
        return false;
    const uint16_t date = static_cast<uint16_t>(ReadLittleEndian(e + 24, 2));
    return date == 0 || DosDateIsValid(date);
}

struct DirectoryWalk {
    FieldRows& Rows;
    const SectorContext& Context;
    bool HighWord = true;           // FAT32 keeps a first cluster's high bits
    // Entry indexes in rising order. DecodeFatDirectory adds to them, and AddPieceRows writes
    // their rows and empties the list, so pieces never carry over to a second short entry.
    std::vector<int> PendingPieces; // the long-name pieces just before the entry
};

// Indexes count from 0, the names shown from 1.
std::string EntryName(int index) {
    return "Entry " + std::to_string(index + 1);
}

// The pieces that belong to the short entry at index: the run just before
// it, nearest first, while their checksum is the short name's.
std::vector<int> BelongingPieces(const DirectoryWalk& walk, int index, uint8_t checksum) {
    std::vector<int> pieces;
    for (auto it = walk.PendingPieces.rbegin(); it != walk.PendingPieces.rend(); ++it) {
        // For the entry at index 5 the pieces must be 4, 3, 2 and so on, without a gap.
        if (*it != index - 1 - static_cast<int>(pieces.size())) break;
        // Byte 13 holds the checksum. The first piece that differs ends the run, even if earlier
        // ones would match again.
        if (walk.Rows.Bytes[static_cast<size_t>(*it * EntrySize + 13)] != checksum) break;
        pieces.push_back(*it);
    }
    return pieces;
}

// A deleted entry loses its first character to E5h, and so its checksum;
// the checksum that the long-name piece just before it holds gives that
// character back (each first character gives a different checksum).
// -1 where no piece tells.
int LostFirstCharacter(const DirectoryWalk& walk, int index) {
    // The last pending piece must be the entry just before, so index is at least 1 and the address
    // below stays within the bytes.
    if (walk.PendingPieces.empty() || walk.PendingPieces.back() != index - 1) return -1;
    const uint8_t* piece = walk.Rows.Bytes.data() + (index - 1) * EntrySize;
    // A piece still in use was not deleted along with this entry, so its checksum tells nothing
    // here.
    if (piece[0] != DeletedMark) return -1;
    uint8_t name[11];
    std::copy(piece + EntrySize, piece + EntrySize + 11, name);
    // Bytes below 20h are not tried, as IsShortNameCharacter refuses them. At most one value can
    // match, so the first match settles the answer, and it is -1 if that character cannot stand in
    // a short name.
    for (int c = 0x20; c < 0x100; ++c) {
        name[0] = static_cast<uint8_t>(c);
        if (ShortNameChecksum(name) == piece[13]) return IsShortNameCharacter(name[0]) ? c : -1;
    }
    return -1;
}

// Writes a row for each pending piece, whether or not it belongs to the short entry, then empties
// the list. The checksum is that of the short entry that follows; without one there is nothing to
// compare with.
void AddPieceRows(DirectoryWalk& walk, std::optional<uint8_t> checksum) {
    for (int piece : walk.PendingPieces) {
        const uint8_t* e = walk.Rows.Bytes.data() + piece * EntrySize;
        StructureField& row = AddArea(walk.Rows, piece * EntrySize, EntrySize,
                                      EntryName(piece) + " long-name piece", Quoted(PieceText(e)));
        // A deleted piece has E5h where its number was, so no part can be given. Otherwise 42h
        // reads "part 2, the last".
        row.Meaning = e[0] == DeletedMark ? "deleted"
                                          : "part " + std::to_string(e[0] & 0x1F) +
                                                (e[0] & 0x40 ? ", the last" : "");
        if (checksum) {
            const bool holds = e[13] == *checksum;
            SetCheck(row, holds, *checksum,
                     holds ? row.Meaning
                           : row.Meaning + "; its checksum is not its short name's " +
                                 HexWithSuffix(*checksum));
        } else {
            row.Meaning += "; its short entry lies beyond these bytes";
        }
    }
    walk.PendingPieces.clear();
}

void AddTimeRow(FieldRows& rows, int at, int length, std::string name) {
    StructureField& field = AddNumber(rows, at, length, std::move(name));
    // Leaves before the bytes are read directly below.
    if (field.Coding == FieldCoding::None) return;
    const uint8_t* b = rows.Bytes.data() + at;
    // Two bytes are a date alone; four are the time word and then the date word.
    field.Value = length == 2 ? DosDateText(static_cast<uint16_t>(field.Number))
                              : DosDateTimeText(static_cast<uint16_t>(ReadLittleEndian(b, 2)),
                                                static_cast<uint16_t>(ReadLittleEndian(b + 2, 2)));
}

// The order of steps matters: the lost character gives the right checksum, the checksum selects
// the pieces, and only then may AddPieceRows run, because it empties the list that the first two
// steps read.
void AddShortEntry(DirectoryWalk& walk, int index) {
    FieldRows& rows = walk.Rows;
    const int at = index * EntrySize;
    const uint8_t* e = rows.Bytes.data() + at;
    const bool deleted = e[0] == DeletedMark;
    uint8_t checksum = ShortNameChecksum(e);
    const int lostFirst = deleted ? LostFirstCharacter(walk, index) : -1;
    if (lostFirst >= 0) {
        uint8_t restored[11];
        std::copy(e, e + 11, restored);
        restored[0] = static_cast<uint8_t>(lostFirst);
        // The checksum over E5h would not match the pieces, so it is taken again with the first
        // character put back.
        checksum = ShortNameChecksum(restored);
    }
    const std::vector<int> pieces = BelongingPieces(walk, index, checksum);
    AddPieceRows(walk, checksum);
    const std::string name = EntryName(index);
    if (!pieces.empty()) {
        std::string longName;
        // Nearest first is also the order of the text, as the piece next to the short entry holds
        // the start of the name.
        for (int piece : pieces)
            longName += PieceText(rows.Bytes.data() + piece * EntrySize);
        // The last piece found has the lowest index. For a short entry at index 3 with pieces 2
        // and 1, the row covers 64 bytes from byte 32.
        const int first = pieces.back() * EntrySize;
        StructureField& joined =
            AddArea(rows, first, at - first, name + " long name", Quoted(longName));
        if (deleted) joined.Meaning = "deleted";
    }
    StructureField& shortName = AddArea(rows, at, 11, name + " name", Quoted(ShortName(e)));
    if (deleted) shortName.Meaning = "deleted";
    if (lostFirst >= 0)
        shortName.Meaning += std::string("; its long name's checksum gives ") +
                             static_cast<char>(lostFirst) + " for the ?";
    StructureField& attributes = AddNumber(rows, at + 11, 1, name + " attributes");
    attributes.Meaning = AttributeWords(attributes.Number);
    AddTimeRow(rows, at + 14, 4, name + " created");
    AddTimeRow(rows, at + 18, 2, name + " accessed");
    AddTimeRow(rows, at + 22, 4, name + " modified");
    // The high word lies at 20, before the low word at 26: high 1 and low 5 make cluster 65541.
    // Where HighWord is false, the word at 20 is not joined in.
    StructureField& cluster =
        walk.HighWord ? AddSplitNumber(rows, at + 26, 2, at + 20, 2, name + " first cluster")
                      : AddNumber(rows, at + 26, 2, name + " first cluster");
    const std::optional<ClusterGeometry>& g = walk.Context.Geometry;
    const bool dotDot = e[0] == '.' && e[1] == '.' && e[2] == ' ';
    if (cluster.Number != 0) {
        // Without a known geometry no sector can be worked out, and NamePlace gets an empty place.
        NamePlace(cluster, g ? ClusterSector(*g, cluster.Number) : std::nullopt);
    } else if (dotDot) {
        // ".." names the root directory with cluster 0.
        NamePlace(cluster, g ? std::optional<int64_t>(g->RootDirectorySector) : std::nullopt);
        cluster.Meaning = "the root directory";
    } else {
        cluster.Meaning = "no cluster";
    }
    AddNumber(rows, at + 28, 4, name + " size").Meaning = deleted ? "bytes, deleted" : "bytes";
}

} // namespace

// Each entry before the first zero byte must look right; one bad entry refuses the whole. At least
// one is required, so that a sector of zeros does not pass for a directory.
bool FatDirectoryFits(std::span<const uint8_t> bytes) {
    const size_t entries = bytes.size() / EntrySize;
    int used = 0;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = bytes.data() + i * EntrySize;
        if (e[0] == 0) break;
        if (!LooksLikeEntry(e)) return false;
        ++used;
    }
    return used > 0;
}

void DecodeFatDirectory(FieldRows& rows, const SectorContext& context) {
    DirectoryWalk walk{rows, context, true, {}};
    // The type from the geometry goes before the one in the context. An unknown type counts as
    // having high words, since only FAT12 and FAT16 turn them off.
    const FileSystemType type = context.Geometry ? context.Geometry->Type : context.FileSystem;
    walk.HighWord = type != FileSystemType::Fat12 && type != FileSystemType::Fat16;
    const int entries = static_cast<int>(rows.Bytes.size() / EntrySize);
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = rows.Bytes.data() + i * EntrySize;
        // A zero first byte ends the directory. Pieces still waiting get their rows first, then
        // one row covers the rest: from index 5 of 16 it is 11 * 32 = 352 bytes.
        if (e[0] == 0) {
            AddPieceRows(walk, std::nullopt);
            AddArea(rows, i * EntrySize, (entries - i) * EntrySize, EntryName(i),
                    "end of directory")
                .Meaning = "this entry and those after it are unused";
            return;
        }
        // Pieces come before their short entry, so they wait here until its checksum is known.
        if (IsLongNamePiece(e)) {
            walk.PendingPieces.push_back(i);
            continue;
        }
        AddShortEntry(walk, i);
    }
    // Pieces at the very end have their short entry in what follows these bytes, and still need
    // rows.
    AddPieceRows(walk, std::nullopt);
}
