// The settings block: one 512-byte record inside the program's own file,
// aligned to 512 bytes there, that carries the persisted settings. The
// loaded program reads its settings from these bytes; the customisation
// finds the record in the file by its marker and writes new values into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "state/settings.h"
#include "state/target.h"

inline constexpr int SettingsMarkerLengthOffset = 224;
inline constexpr int SettingsMarkerOffset = 225;
inline constexpr int SettingsMarkerLength = 15;
inline constexpr int SettingsNoConfirmOffset = 266;
inline constexpr int SettingsHexValuesOffset = 271;
// The colour byte of slot k (1 to 11) is at 276 + 5 x (k - 1).
inline constexpr int SettingsColourOffset(int slot) {
    return 276 + 5 * (slot - 1);
}

// The record as the loaded program carries it.
extern std::array<unsigned char, SectorSize> SettingsRecordImage;

// The settings held by a record's block bytes (a byte of 1 is true, any
// other value false).
Settings SettingsFromRecord(const uint8_t* record);
// The settings the program carries: those of the record as it is loaded.
void SetBuiltInSettings(Settings& settings);
// Puts settings into a record's block bytes, leaving every other byte.
void SettingsIntoRecord(const Settings& settings, uint8_t* record);

// Where the settings record starts in a file's bytes: found by the marker
// (its length byte and text, as the loaded record holds them), which must
// occur exactly once, at a 512-aligned record. -1 when the marker is
// missing, occurs more than once or is not where a record would hold it.
int64_t FindSettingsRecord(const uint8_t* bytes, size_t size);
