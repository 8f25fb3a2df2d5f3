// The value inspector on byte patterns with edge values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "structure/data_values.h"

namespace {

// Takes ints so that hex numbers and character literals can be mixed in one list; each is cast to
// a byte, keeping its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

// The rows by name.
std::map<std::string, std::string> Values(const std::vector<uint8_t>& bytes, int position = 0) {
    // Keyed by name, so the tests don't depend on the order of the rows. If two rows had the same
    // name, the later one would replace the earlier.
    std::map<std::string, std::string> values;
    for (const InspectorRow& row : InspectValues(bytes, position))
        values[row.Name] = row.Value;
    return values;
}

struct PatternCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    // Holds just the rows that matter for the pattern; rows not listed here are not checked.
    std::map<std::string, std::string> Expected;
};

TEST(ValueInspector, ReadsEdgeValuesOfEachWidthAndOrder) {
    // Sixteen bytes are enough for the GUID, the widest of the fixed-size values checked here.
    const std::vector<uint8_t> ones(16, 0xFF), zeros(16, 0x00);
    // A "u/i" row shows one number when both readings agree and two when the sign bit makes them
    // differ: bytes 80 00 give 128 as little-endian, but 32768 / -32768 as big-endian. DOS time
    // takes the time word first, then the date word: BD 6D is 6DBDh, hour 13, minute 45, 29
    // two-second units; 5D 58 is 585Dh, year 1980+44, month 2, day 29. DOS date reads the first
    // word as a date instead, so the same 6DBDh becomes 1980+54, month 13, day 29, and is marked
    // invalid.
    const PatternCase cases[] = {
        {"the sign bit of a little-endian 64-bit number",
         Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}),
         {{"u/i8", "0"},
          {"u/i32 LE", "0"},
          {"u64 LE", "9223372036854775808"},
          {"i64 LE", "-9223372036854775808"},
          {"u64 BE", "128"},
          {"f64 LE", "-0"},
          {"Unix 64", "out of range"},
          // A five-digit year leaves no room for the fraction.
          {"FILETIME", "30828-09-14 02:48:05"}}},
        {"a FILETIME with a fraction of a second",
         Bytes({0x87, 0x96, 0x9C, 0x76, 0x45, 0x3C, 0xDA, 0x01}),
         {{"FILETIME", "2024-01-01 00:00:00.1234567"}}},
        {"the sign bit first, as big-endian numbers hold it",
         Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}),
         {{"u/i8", "128 / -128"},
          {"u/i16 LE", "128"},
          {"u/i16 BE", "32768 / -32768"},
          {"u/i32 BE", "2147483648 / -2147483648"},
          {"i64 BE", "-9223372036854775808"},
          {"u64 BE", "9223372036854775808"}}},
        {"all ones",
         ones,
         {{"u/i8", "255 / -1"},
          {"u/i16 LE", "65535 / -1"},
          {"u/i16 BE", "65535 / -1"},
          {"u/i32 LE", "4294967295 / -1"},
          {"u64 LE", "18446744073709551615"},
          {"i64 BE", "-1"},
          {"f32 LE", "NaN"},
          {"f64 LE", "NaN"},
          {"DOS time", "2107-15-31 31:63:62 invalid"},
          {"DOS date", "2107-15-31 invalid"},
          {"Unix 32", "1969-12-31 23:59:59"},
          {"Unix 64", "1969-12-31 23:59:59"},
          // The fraction would make the text too wide for its column.
          {"FILETIME", "60056-05-28 05:36:10"},
          {"GUID", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"}}},
        {"zeros",
         zeros,
         {{"u/i32 LE", "0"},
          {"f32 LE", "0"},
          {"DOS time", "none"},
          {"DOS date", "none"},
          {"Unix 32", "1970-01-01 00:00:00"},
          {"FILETIME", "1601-01-01 00:00:00"},
          {"GUID", "00000000-0000-0000-0000-000000000000"}}},
        {"a float's infinity", Bytes({0, 0, 0x80, 0x7F}), {{"f32 LE", "Infinity"}}},
        {"a float's negative infinity", Bytes({0, 0, 0x80, 0xFF}), {{"f32 LE", "-Infinity"}}},
        {"a negative quiet NaN", Bytes({0, 0, 0xC0, 0xFF}), {{"f32 LE", "NaN"}}},
        {"a double's negative infinity",
         Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0xFF}),
         {{"f32 LE", "0"}, {"f64 LE", "-Infinity"}}},
        {"a float's shortest form",
         Bytes({0xCD, 0xCC, 0xCC, 0x3D, 0x9A, 0x99, 0xB9, 0x3F}),
         {{"f32 LE", "0.1"}}},
        {"the 32-bit Unix time's edges: before 1970, and the second after 2038's",
         Bytes({0, 0, 0, 0x80, 0, 0, 0, 0}),
         {{"u/i32 LE", "2147483648 / -2147483648"},
          {"f32 LE", "-0"},
          {"Unix 32", "1901-12-13 20:45:52"},
          {"Unix 64", "2038-01-19 03:14:08"}}},
        {"a FAT time and date: 13:45:58 on 2024-02-29",
         Bytes({0xBD, 0x6D, 0x5D, 0x58}),
         {{"DOS time", "2024-02-29 13:45:58"}, {"DOS date", "2034-13-29 invalid"}}},
        {"29 February of a year that has none",
         Bytes({0xBD, 0x6D, 0x5D, 0x56}),
         {{"DOS time", "2023-02-29 13:45:58 invalid"}}},
        {"a GUID as GPT stores the EFI system type",
         Bytes({0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E,
                0xC9, 0x3B}),
         {{"GUID", "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"}}},
        {"UTF-16: a pair, a lone low and a lone high surrogate, e acute",
         Bytes({'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 'B', 0, 0x00, 0xDC, 0x00, 0xD8, 'C', 0, 0xE9, 0}),
         {{"UTF-16LE", "A?B??C\x82"}}},
        {"CP437 control bytes stay their glyphs; 00h and FFh show as spaces",
         Bytes({0x01, 0x02, 0x0A, 0x1B, 0x7F, 0x00, 0xFF, 'A', 0xB3}),
         {{"CP437", "\x01\x02\x0A\x1B\x7F  A\xB3"}}},
    };
    for (const PatternCase& c : cases) {
        const auto values = Values(c.Bytes);
        for (const auto& [name, expected] : c.Expected) {
            // Checked before at(), which would throw for a missing row. A failure here ends the
            // whole test, while a wrong value below lets the other rows and cases go on.
            ASSERT_TRUE(values.count(name)) << name;
            EXPECT_EQ(values.at(name), expected) << c.What << ": " << name;
        }
    }
}

TEST(ValueInspector, ValuesPastTheValidBytesAreDashes) {
    // Equal bytes give the same number in both orders, 4141h = 16705. The storage stays filled
    // past the valid length, so a read beyond it would give a number where a dash is expected.
    std::vector<uint8_t> sector(512, 0x41);
    struct Case {
        size_t Valid;
        int Position;
        std::map<std::string, std::string> Expected;
    };
    // With 512 valid bytes, position 510 leaves two: enough for 16 bits, too few for 32. With
    // three bytes, UTF-16 takes one unit, 4141h, which CP437 lacks and so shows as "?"; the odd
    // byte adds nothing. The last two cases start exactly at the end, once with no bytes at all.
    const Case cases[] = {
        {512, 510, {{"u/i16 LE", "16705"}, {"u/i32 LE", "-"}, {"GUID", "-"}, {"CP437", "AA"}}},
        {3, 0, {{"u/i16 BE", "16705"}, {"u/i32 LE", "-"}, {"f32 LE", "-"}, {"UTF-16LE", "?"}}},
        {3, 2, {{"u/i8", "65"}, {"u/i16 LE", "-"}, {"CP437", "A"}, {"UTF-16LE", "-"}}},
        {3, 3, {{"u/i8", "-"}, {"CP437", "-"}, {"UTF-16LE", "-"}}},
        {0, 0, {{"u/i8", "-"}, {"DOS date", "-"}}},
    };
    for (const Case& c : cases) {
        // The rows need a name of their own because the map below keeps pointers into them.
        const auto rows = InspectValues(std::span(sector.data(), c.Valid), c.Position);
        std::map<std::string, const InspectorRow*> byName;
        // Must be a reference: the address of a copy would dangle after each pass.
        for (const InspectorRow& row : rows)
            byName[row.Name] = &row;
        for (const auto& [name, expected] : c.Expected) {
            EXPECT_EQ(byName.at(name)->Value, expected) << c.Valid << "/" << c.Position << name;
            // A dash and a count of zero go together: a value that can't be shown claims no bytes.
            if (expected == "-") {
                EXPECT_EQ(byName.at(name)->Bytes, 0);
            }
        }
    }
}

TEST(ValueInspector, RowsSayHowManyBytesTheyRead) {
    // Eight bytes, so the 64-bit rows just fit. As UTF-16 they are four units, the last two
    // forming one surrogate pair.
    std::vector<uint8_t> bytes = Bytes({'H', 0, 'i', 0, 0x3D, 0xD8, 0x00, 0xDE});
    std::map<std::string, int> taken;
    for (const InspectorRow& row : InspectValues(bytes, 0))
        taken[row.Name] = row.Bytes;
    EXPECT_EQ(taken["u/i8"], 1);
    EXPECT_EQ(taken["u64 BE"], 8);
    // Two 16-bit words, the time and then the date.
    EXPECT_EQ(taken["DOS time"], 4);
    EXPECT_EQ(taken["GUID"], 0); // 16 bytes are not there
    EXPECT_EQ(taken["CP437"], 8);
    EXPECT_EQ(taken["UTF-16LE"], 8); // three characters, the last a pair
}

TEST(ValueInspector, LinesFitAWindowOfThirtyEightColumnsBesideTheGrid) {
    // The widest values: all ones, the sign bits, a FILETIME whose fraction
    // just fits.
    std::vector<uint8_t> fileTime = Bytes({0x87, 0x96, 0x9C, 0x76, 0x45, 0x3C, 0xDA, 0x01});
    // Keeps the eight FILETIME bytes in front and fills the rest with 80h.
    fileTime.resize(512, 0x80);
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>(512, 0xFF), fileTime, std::vector<uint8_t>(512, 0x80),
          std::vector<uint8_t>(512, 0xC4)}) {
        const auto rows = InspectValues(bytes, 0);
        for (const InspectorRow& row : rows) {
            EXPECT_LE(row.Name.size(), size_t{InspectorNameWidth}) << row.Name;
            // The GUID is exempt because its 36 characters take a line of their own, as checked at
            // the end of this test.
            if (row.Name != "GUID") {
                EXPECT_LE(row.Value.size(), size_t{InspectorValueWidth}) << row.Name;
            }
            EXPECT_EQ(row.Value.find('\0'), std::string::npos) << row.Name;
            // The pattern of all ones puts FFh bytes into the CP437 row, where they must come out
            // as spaces.
            EXPECT_EQ(row.Value.find('\xFF'), std::string::npos) << row.Name;
        }
        // Whatever the values, the text fills the same rectangle: a fixed number of lines, each
        // padded to the full width.
        const auto lines = InspectorLines(rows);
        EXPECT_EQ(lines.size(), size_t{InspectorLineCount});
        for (const std::string& line : lines)
            EXPECT_EQ(line.size(), size_t{InspectorLineWidth});
    }
    EXPECT_EQ(InspectorLineWidth + 2, 38);
    EXPECT_LE(InspectorLineCount + 2, 22); // the grid's rows, frame included

    const auto lines = InspectorLines(InspectValues(std::vector<uint8_t>(16, 0), 0));
    // rfind with position 0 can match only at the start of the line, so this finds the line that
    // begins with the label.
    auto guid = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("GUID ", 0) == 0; });
    ASSERT_NE(guid, lines.end());
    // The label stands alone, 4 + 32 = 36 characters, and the value follows on the next line,
    // where 32 digits and 4 dashes fill the width exactly.
    EXPECT_EQ(*guid, "GUID" + std::string(32, ' '));
    EXPECT_EQ(*(guid + 1), "00000000-0000-0000-0000-000000000000");
    // The value starts in the tenth column: 4 characters of name, 5 spaces, 1 digit and 26 spaces
    // make 36.
    EXPECT_EQ(lines[0], "u/i8     0" + std::string(26, ' '));
}

} // namespace
