// The settings record carried inside the program's file.
#include "custom/settings_block.h"

#include <algorithm>
#include <array>
#include <functional>

namespace {

constexpr std::array<unsigned char, SectorSize> MakeSettingsRecord() {
    std::array<unsigned char, SectorSize> record{};
    const char marker[] = "Data goes here:";
    record[SettingsMarkerLengthOffset] = SettingsMarkerLength;
    for (int i = 0; i < SettingsMarkerLength; ++i) {
        record[SettingsMarkerOffset + i] = static_cast<unsigned char>(marker[i]);
    }
    record[SettingsNoConfirmOffset] = 0;
    record[SettingsHexValuesOffset] = 0;
    const unsigned char colours[ColourSlotCount] = {0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D,
                                                    0x01, 0x1A, 0x4E, 0x4F, 0x4F};
    for (int k = 1; k <= ColourSlotCount; ++k)
        record[SettingsColourOffset(k)] = colours[k - 1];
    return record;
}

} // namespace

// Writable initialised data, so that it is stored in the file (not zero
// filled at load) and read from memory at run time; its 512-byte alignment
// in memory is also its alignment in the file, as the loader maps the file
// in pages. constinit makes the compiler build the record itself, so the
// marker text is not kept a second time as a literal for code that would
// build it at start. The code that looks for the marker in the file takes
// it from this record.
alignas(512) [[gnu::used]] constinit std::array<unsigned char, SectorSize> SettingsRecordImage =
    MakeSettingsRecord();

Settings SettingsFromRecord(const uint8_t* record) {
    // The bytes may have been changed in the file since the compiler saw
    // them: read them through a volatile view.
    const volatile uint8_t* bytes = record;
    Settings settings;
    settings.NoConfirm = bytes[SettingsNoConfirmOffset] == 1;
    settings.HexValues = bytes[SettingsHexValuesOffset] == 1;
    for (int k = 1; k <= ColourSlotCount; ++k) {
        settings.Colours[k - 1] = bytes[SettingsColourOffset(k)];
    }
    return settings;
}

void SetBuiltInSettings(Settings& settings) {
    settings = SettingsFromRecord(SettingsRecordImage.data());
}

void SettingsIntoRecord(const Settings& settings, uint8_t* record) {
    record[SettingsNoConfirmOffset] = settings.NoConfirm ? 1 : 0;
    record[SettingsHexValuesOffset] = settings.HexValues ? 1 : 0;
    for (int k = 1; k <= ColourSlotCount; ++k) {
        record[SettingsColourOffset(k)] = settings.Colours[k - 1];
    }
}

int64_t FindSettingsRecord(const uint8_t* bytes, size_t size) {
    // The marker text as the loaded record holds it.
    const uint8_t* marker = SettingsRecordImage.data() + SettingsMarkerOffset;
    const std::boyer_moore_horspool_searcher searcher(marker, marker + SettingsMarkerLength);
    const uint8_t* end = bytes + size;
    const uint8_t* found = std::search(bytes, end, searcher);
    if (found == end) return -1;
    if (std::search(found + 1, end, searcher) != end) return -1;
    int64_t record = (found - bytes) - SettingsMarkerOffset;
    if (record < 0 || record % SectorSize != 0) return -1;
    if (static_cast<uint64_t>(record) + SectorSize > size) return -1;
    if (bytes[record + SettingsMarkerLengthOffset] != SettingsMarkerLength) return -1;
    return record;
}
