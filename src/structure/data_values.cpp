// The value inspector's rows.
#include "structure/data_values.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "structure/value_forms.h"

namespace {

// The bytes from the position that are valid, and the rows being built.
struct Inspection {
    // At stays null while Left is 0. AddRow then writes "-" without calling a reader, since each
    // row asks for at least one byte.
    const uint8_t* At = nullptr;
    size_t Left = 0;
    std::vector<InspectorRow> Rows;
};

// Adds a row for a value of width bytes; "-" when fewer are left.
template <typename Text> void AddRow(Inspection& in, const char* name, size_t width, Text text) {
    // This test is what lets the readers below take their bytes unchecked: text runs only when
    // width bytes are left at At. Exactly one row is added either way, which AddTexts relies on
    // when it corrects Rows.back().
    if (in.Left < width) {
        in.Rows.push_back({name, "-", 0});
        return;
    }
    in.Rows.push_back({name, text(in.At), static_cast<int>(width)});
}

// "255 / -1": the unsigned and the signed readings, once when they agree.
std::string BothReadings(uint64_t value, int bytes) {
    const int64_t signedValue = SignExtend(value, 8 * bytes);
    std::string text = std::to_string(value);
    // Only a negative reading differs from the unsigned one: the byte FFh gives "255 / -1", 7Fh
    // just "127".
    if (signedValue < 0) text += " / " + std::to_string(signedValue);
    return text;
}

void AddIntegers(Inspection& in) {
    AddRow(in, "u/i8", 1, [](const uint8_t* b) { return BothReadings(b[0], 1); });
    AddRow(in, "u/i16 LE", 2,
           [](const uint8_t* b) { return BothReadings(ReadLittleEndian(b, 2), 2); });
    AddRow(in, "u/i16 BE", 2,
           [](const uint8_t* b) { return BothReadings(ReadBigEndian(b, 2), 2); });
    AddRow(in, "u/i32 LE", 4,
           [](const uint8_t* b) { return BothReadings(ReadLittleEndian(b, 4), 4); });
    AddRow(in, "u/i32 BE", 4,
           [](const uint8_t* b) { return BothReadings(ReadBigEndian(b, 4), 4); });
    // From here each 64-bit reading has its own row. Both together could take 20 + 3 + 20 cells,
    // more than the value column's 27, while a 32-bit pair needs at most 24.
    AddRow(in, "u64 LE", 8,
           [](const uint8_t* b) { return std::to_string(ReadLittleEndian(b, 8)); });
    AddRow(in, "i64 LE", 8, [](const uint8_t* b) {
        return std::to_string(static_cast<int64_t>(ReadLittleEndian(b, 8)));
    });
    AddRow(in, "u64 BE", 8, [](const uint8_t* b) { return std::to_string(ReadBigEndian(b, 8)); });
    AddRow(in, "i64 BE", 8, [](const uint8_t* b) {
        return std::to_string(static_cast<int64_t>(ReadBigEndian(b, 8)));
    });
}

void AddFloats(Inspection& in) {
    AddRow(in, "f32 LE", 4, [](const uint8_t* b) {
        // std::bit_cast needs types of equal size, so the value is narrowed to 32 bits first.
        return FloatText(std::bit_cast<float>(static_cast<uint32_t>(ReadLittleEndian(b, 4))));
    });
    AddRow(in, "f64 LE", 8, [](const uint8_t* b) {
        return DoubleText(std::bit_cast<double>(ReadLittleEndian(b, 8)));
    });
}

void AddTimes(Inspection& in) {
    // FAT keeps the time word first, then the date word.
    AddRow(in, "DOS time", 4, [](const uint8_t* b) {
        return DosDateTimeText(static_cast<uint16_t>(ReadLittleEndian(b, 2)),
                               static_cast<uint16_t>(ReadLittleEndian(b + 2, 2)));
    });
    // This row takes its date from the first two bytes, which the row above reads as the time
    // word.
    AddRow(in, "DOS date", 2, [](const uint8_t* b) {
        return DosDateText(static_cast<uint16_t>(ReadLittleEndian(b, 2)));
    });
    // The sign is extended, so a word with its top bit set is a time before 1970: FFFFFFFFh is one
    // second before it.
    AddRow(in, "Unix 32", 4,
           [](const uint8_t* b) { return UnixTimeText(SignExtend(ReadLittleEndian(b, 4), 32)); });
    AddRow(in, "Unix 64", 8, [](const uint8_t* b) {
        return UnixTimeText(static_cast<int64_t>(ReadLittleEndian(b, 8)));
    });
    AddRow(in, "FILETIME", 8, [](const uint8_t* b) {
        return FileTimeText(ReadLittleEndian(b, 8), InspectorValueWidth);
    });
}

void AddTexts(Inspection& in) {
    AddRow(in, "GUID", 16, [](const uint8_t* b) { return GuidText(b); });
    const size_t cp437Bytes = std::min<size_t>(in.Left, InspectorValueWidth);
    // Width 1 lets the row show text even when a single byte is left. AddRow then records 1 as the
    // row's Bytes, so the next line puts in the real count: 10 when 10 bytes are left, 27 when
    // there are more than 27.
    AddRow(in, "CP437", 1, [&](const uint8_t* b) { return CellText(b, cp437Bytes); });
    in.Rows.back().Bytes = in.Left == 0 ? 0 : static_cast<int>(cp437Bytes);
    // Stays 0 when fewer than two bytes are left, because the reader does not run; the "-" row
    // then keeps 0 as its Bytes.
    size_t utf16Bytes = 0;
    AddRow(in, "UTF-16LE", 2, [&](const uint8_t* b) {
        return Utf16Text(b, in.Left, InspectorValueWidth, false, &utf16Bytes);
    });
    in.Rows.back().Bytes = static_cast<int>(utf16Bytes);
}

} // namespace

std::vector<InspectorRow> InspectValues(std::span<const uint8_t> valid, int position) {
    Inspection in;
    // A position outside the valid bytes is no error: it gives all the rows, each with "-".
    if (position >= 0 && static_cast<size_t>(position) < valid.size()) {
        in.At = valid.data() + position;
        in.Left = valid.size() - static_cast<size_t>(position);
    }
    // 9 integer, 2 floating-point, 5 time and 3 text rows. With the extra line for the GUID they
    // make the 20 lines of InspectorLineCount, so a new row changes that number too.
    in.Rows.reserve(19);
    AddIntegers(in);
    AddFloats(in);
    AddTimes(in);
    AddTexts(in);
    return in.Rows;
}

std::vector<std::string> InspectorLines(const std::vector<InspectorRow>& rows) {
    std::vector<std::string> lines;
    lines.reserve(rows.size() + 1);
    for (const InspectorRow& row : rows) {
        std::string line = row.Name;
        // resize pads a short name and cuts a long one, so the value starts in the same column on
        // each line.
        line.resize(InspectorNameWidth, ' ');
        if (row.Value.size() <= static_cast<size_t>(InspectorValueWidth)) {
            line += ' ';
            line += row.Value;
            line.resize(InspectorLineWidth, ' ');
            lines.push_back(line);
            continue;
        }
        line.resize(InspectorLineWidth, ' ');
        lines.push_back(line);
        // The cut to 36 cells keeps the subtraction below from wrapping around; a value of 30
        // cells gets 6 spaces before it.
        std::string value = row.Value.substr(0, InspectorLineWidth);
        lines.push_back(std::string(InspectorLineWidth - value.size(), ' ') + value);
    }
    return lines;
}
