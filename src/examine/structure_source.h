// The structure at a sector, read from the target: what the target's
// layout and its file system's boot sector tell of the sector's place, the
// bytes a kind's decoder reads from it on (the sector itself as the caller
// holds it, which may be an edited one, then the sectors after it as the
// target holds them), and the rows of the batch mode. Nothing here draws
// or asks: the structure view and the batch run do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "state/target.h"
#include "structure/structures.h"

// What the program knows of the sector's place: the layout (read once per
// target, ReadLayout; no owner index is started for it) for the partition,
// its file system and a directory's blocks, the file system's boot sector
// for its clusters, the GPT header at sector 1 for the entry array.
SectorContext ContextOfSector(const Target& target, LayoutState& layout, int64_t sector);

// A structure decoded from the bytes at a sector.
struct StructureAt {
    SectorContext Context;
    StructureKind Kind = StructureKind::Mbr;
    // The bytes decoded: the sector's valid bytes, then, for a kind that
    // reads more than one sector, those of the sectors after it up to the
    // first that is not there or cannot be read.
    std::vector<uint8_t> Bytes;
    // A GPT header's entry array, as the target holds it (empty when it
    // lies past the target's end or cannot be read): its CRC is checked.
    std::vector<uint8_t> GptArray;
    DecodedStructure Decoded;
};

// The bytes of the kind at context.Sector: the first sector's valid bytes
// as given, the rest read from the target.
void ReadStructureBytes(const Target& target, std::span<const uint8_t> sector, StructureAt& at);
// Decodes at.Bytes as at.Kind (reading a GPT header's entry array from the
// target first).
void DecodeStructureAt(const Target& target, StructureAt& at);

// A row of the batch mode: OFFSET, NAME and VALUE, separated by tabs (the
// names hold spaces), then, where the field has them, a tab and its notes:
// its meaning, "check holds" or "check fails", "sector N" for a place. The
// offset is decimal, or upper-case hexadecimal with hexNumbers; texts are
// UTF-8.
std::string StructureRowLine(const StructureField& field, bool hexNumbers);
