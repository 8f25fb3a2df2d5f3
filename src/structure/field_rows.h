// What the structure decoders share: rows built from the bytes given, each
// read only where the bytes hold it, and the decoders of each kind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "structure/structures.h"

// The bytes being decoded and the rows so far.
struct FieldRows {
    std::span<const uint8_t> Bytes;
    std::vector<StructureField> Fields;
};

// True when the bytes hold offset .. offset + length.
bool HasBytes(std::span<const uint8_t> bytes, int offset, int length);
// A little-endian number at offset; 0 where the bytes do not hold it.
uint64_t ReadAt(std::span<const uint8_t> bytes, int offset, int length);
// The bytes at offset equal text's.
bool BytesAre(std::span<const uint8_t> bytes, int offset, std::string_view text);

// Rows: each returns the new field, to which the caller adds a meaning, a
// check or a place. A field that runs past the bytes shows "-" and has no
// coding (nothing to edit there).
StructureField& AddNumber(FieldRows& rows, int offset, int length, std::string name,
                          FieldCoding coding = FieldCoding::LittleEndian);
// A number whose high bits stand apart (HighOffset).
StructureField& AddSplitNumber(FieldRows& rows, int offset, int length, int highOffset,
                               int highLength, std::string name);
// A text padded with spaces or zeros, quoted.
StructureField& AddLabel(FieldRows& rows, int offset, int length, std::string name);
// A signature or a checksum stored little-endian, shown as its bytes, with
// its check against expected.
StructureField& AddCheckedBytes(FieldRows& rows, int offset, int length, std::string name,
                                uint64_t expected);
// Bytes in hexadecimal; a GUID (mixed-endian); a row for a whole area.
StructureField& AddHexBytes(FieldRows& rows, int offset, int length, std::string name);
StructureField& AddGuid(FieldRows& rows, int offset, std::string name);
StructureField& AddArea(FieldRows& rows, int offset, int length, std::string name,
                        std::string value);

// A field that names a place: sector where it can be told.
void NamePlace(StructureField& field, std::optional<int64_t> sector);
// base + count x unitSectors, when it is a sector number at all.
std::optional<int64_t> SectorAfter(int64_t base, uint64_t count, uint64_t unitSectors);
// A check that holds or fails, with what the field should hold.
void SetCheck(StructureField& field, bool holds, uint64_t expected, std::string meaning);

// The decoders of each kind, and their fits.
bool MbrFits(std::span<const uint8_t> bytes);
bool MbrHasPartitions(std::span<const uint8_t> bytes);
void DecodeMbr(FieldRows& rows, const SectorContext& context);
bool GptHeaderFits(std::span<const uint8_t> bytes);
void DecodeGptHeader(FieldRows& rows, const SectorContext& context,
                     std::span<const uint8_t> entryArray);
bool GptEntriesFit(std::span<const uint8_t> bytes);
void DecodeGptEntries(FieldRows& rows, const SectorContext& context);

bool FatBootFits(std::span<const uint8_t> bytes);
bool Fat32BootFits(std::span<const uint8_t> bytes);
void DecodeFatBoot(FieldRows& rows, const SectorContext& context, bool fat32);
bool FsInfoFits(std::span<const uint8_t> bytes);
void DecodeFsInfo(FieldRows& rows, const SectorContext& context);
bool ExFatBootFits(std::span<const uint8_t> bytes);
void DecodeExFatBoot(FieldRows& rows, const SectorContext& context);
bool NtfsBootFits(std::span<const uint8_t> bytes);
void DecodeNtfsBoot(FieldRows& rows, const SectorContext& context);
bool FatDirectoryFits(std::span<const uint8_t> bytes);
void DecodeFatDirectory(FieldRows& rows, const SectorContext& context);

bool ExtSuperblockFits(std::span<const uint8_t> bytes);
void DecodeExtSuperblock(FieldRows& rows, const SectorContext& context);
bool IsoVolumeFits(std::span<const uint8_t> bytes);
void DecodeIsoVolume(FieldRows& rows, const SectorContext& context);
