// Rows of fields read from the bytes given.
#include "structure/field_rows.h"

#include <cstring>
#include <limits>
#include <utility>

#include "structure/value_forms.h"

namespace {

// Builds the rows that describe an on-disk structure: a byte range is checked against the bytes
// held, read in the coding asked for and turned into display text. The row builders go through
// AddField, which appends the row and marks a range past the bytes with "-"; such a row gets no
// coding, and later steps test the text or the coding before they touch the bytes. AddSplitNumber
// and AddCheckedBytes build on AddNumber and rely on that test. NamePlace and SetCheck add to a
// row already made, and SectorAfter turns a block count into a sector without overflow.
StructureField& AddField(FieldRows& rows, int offset, int length, std::string name) {
    StructureField& field = rows.Fields.emplace_back();
    field.Offset = offset;
    field.Length = length;
    field.Name = std::move(name);
    if (!HasBytes(rows.Bytes, offset, length)) field.Value = "-";
    return field;
}

} // namespace

bool HasBytes(std::span<const uint8_t> bytes, int offset, int length) {
    // The sign tests come first because a negative offset would wrap to a huge size_t. The sum is
    // made in size_t, so two large ints cannot overflow. A length of 0 right at the end is held:
    // 512 + 0 <= 512.
    return offset >= 0 && length >= 0 && static_cast<size_t>(offset) + length <= bytes.size();
}

uint64_t ReadAt(std::span<const uint8_t> bytes, int offset, int length) {
    // A result of 0 can mean a stored zero or missing bytes, so a caller that must tell them apart
    // needs HasBytes as well.
    return HasBytes(bytes, offset, length) ? ReadLittleEndian(bytes.data() + offset, length) : 0;
}

bool BytesAre(std::span<const uint8_t> bytes, int offset, std::string_view text) {
    return HasBytes(bytes, offset, static_cast<int>(text.size())) &&
           std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

StructureField& AddNumber(FieldRows& rows, int offset, int length, std::string name,
                          FieldCoding coding) {
    StructureField& field = AddField(rows, offset, length, std::move(name));
    if (field.Value == "-") return field;
    const uint8_t* at = rows.Bytes.data() + offset;
    // Set only once the bytes are known to be held, so a coding other than None also tells callers
    // that Number was read.
    field.Coding = coding;
    switch (coding) {
    case FieldCoding::BigEndian:
        field.Number = ReadBigEndian(at, length);
        field.Value = DecimalAndHex(field.Number);
        break;
    case FieldCoding::Signed: {
        // One byte F6 becomes -10. Number keeps the 64-bit two's complement form, which is the
        // form EncodeField's signed range test takes back.
        const int64_t value = SignExtend(ReadLittleEndian(at, length), 8 * length);
        field.Number = static_cast<uint64_t>(value);
        field.Value = SignedDecimalAndHex(value, length);
        break;
    }
    case FieldCoding::BothEndian: {
        // The value is stored twice, so each copy has half the length: 2048 in a 4-byte field is
        // 00 08 08 00. The little-endian copy supplies Number; a check is set only when the copies
        // differ.
        const int half = length / 2;
        field.Number = ReadLittleEndian(at, half);
        field.Value = DecimalAndHex(field.Number);
        const uint64_t big = ReadBigEndian(at + half, half);
        if (big != field.Number)
            SetCheck(field, false, field.Number, "the big-endian copy holds " + DecimalAndHex(big));
        break;
    }
    default:
        // Any other coding passed in, None included, is read as little-endian and recorded as
        // such.
        field.Coding = FieldCoding::LittleEndian;
        field.Number = ReadLittleEndian(at, length);
        field.Value = DecimalAndHex(field.Number);
        break;
    }
    return field;
}

StructureField& AddSplitNumber(FieldRows& rows, int offset, int length, int highOffset,
                               int highLength, std::string name) {
    StructureField& field = AddNumber(rows, offset, length, std::move(name));
    if (field.Coding == FieldCoding::None) return field;
    if (!HasBytes(rows.Bytes, highOffset, highLength)) {
        // Half a number: shown, but not for editing, which would leave the
        // high part as it was.
        field.Coding = FieldCoding::None;
        field.Meaning = "the low part; the high part lies past the bytes given";
        return field;
    }
    field.HighOffset = highOffset;
    field.HighLength = highLength;
    // With length 2, a low part of 0x5678 and a high part of 0x1234 give 0x12345678. The shift
    // needs length below 8.
    field.Number |= ReadLittleEndian(rows.Bytes.data() + highOffset, highLength) << (8 * length);
    field.Value = DecimalAndHex(field.Number);
    return field;
}

StructureField& AddLabel(FieldRows& rows, int offset, int length, std::string name) {
    StructureField& field = AddField(rows, offset, length, std::move(name));
    if (field.Value != "-") field.Value = Quoted(LabelText(rows.Bytes.data() + offset, length));
    return field;
}

StructureField& AddCheckedBytes(FieldRows& rows, int offset, int length, std::string name,
                                uint64_t expected) {
    // The number is read first for the comparison; its decimal text is then replaced by the bytes
    // in stored order.
    StructureField& field = AddNumber(rows, offset, length, std::move(name));
    if (field.Coding == FieldCoding::None) return field;
    field.Value = HexBytes(rows.Bytes.data() + offset, static_cast<size_t>(length));
    // Holds expected in stored order, low byte first, for the message. Its size limits length to
    // 8.
    uint8_t wanted[8];
    for (int i = 0; i < length; ++i)
        wanted[i] = static_cast<uint8_t>(expected >> (8 * i));
    const bool holds = field.Number == expected;
    SetCheck(field, holds, expected,
             holds ? "" : "should be " + HexBytes(wanted, static_cast<size_t>(length)));
    return field;
}

StructureField& AddHexBytes(FieldRows& rows, int offset, int length, std::string name) {
    StructureField& field = AddField(rows, offset, length, std::move(name));
    if (field.Value != "-") field.Value = HexBytes(rows.Bytes.data() + offset, length);
    return field;
}

StructureField& AddGuid(FieldRows& rows, int offset, std::string name) {
    StructureField& field = AddField(rows, offset, 16, std::move(name));
    if (field.Value != "-") field.Value = GuidText(rows.Bytes.data() + offset);
    return field;
}

StructureField& AddArea(FieldRows& rows, int offset, int length, std::string name,
                        std::string value) {
    StructureField& field = AddField(rows, offset, length, std::move(name));
    if (field.Value != "-") field.Value = std::move(value);
    return field;
}

void NamePlace(StructureField& field, std::optional<int64_t> sector) {
    // A row without a coding has no number read, so it cannot name a place. An empty sector still
    // marks the field as naming one, though where is unknown.
    if (field.Coding == FieldCoding::None) return;
    field.NamesPlace = true;
    field.Sector = sector;
}

std::optional<int64_t> SectorAfter(int64_t base, uint64_t count, uint64_t unitSectors) {
    constexpr uint64_t most = std::numeric_limits<int64_t>::max();
    if (base < 0 || unitSectors == 0) return std::nullopt;
    // Dividing instead of multiplying finds overflow before it happens: a count of 2^62 with 4
    // sectors each fails, as 4 exceeds the quotient of 1. A count of 0 skips the division and
    // yields base.
    if (count != 0 && unitSectors > most / count) return std::nullopt;
    const uint64_t offset = count * unitSectors;
    if (offset > most - static_cast<uint64_t>(base)) return std::nullopt;
    return base + static_cast<int64_t>(offset);
}

void SetCheck(StructureField& field, bool holds, uint64_t expected, std::string meaning) {
    field.Check = holds ? FieldCheck::Holds : FieldCheck::Fails;
    field.Expected = expected;
    // An empty meaning leaves the one already on the field in place.
    if (!meaning.empty()) field.Meaning = std::move(meaning);
}
