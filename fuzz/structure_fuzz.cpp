// Random sectors for every structure decoder, the chooser and the value
// inspector: nothing reads outside the bytes given (each input is copied
// into a buffer of its own length), every field lies inside the bytes or
// shows "-", no text carries 00h or FFh, and a field's own value put back
// into its bytes changes none of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "structure/data_values.h"
#include "structure/structures.h"

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

void CheckText(const std::string& text) {
    for (char c : text)
        Require(c != '\0' && c != '\xFF');
}

void CheckField(const StructureField& field, const std::vector<uint8_t>& bytes) {
    CheckText(field.Name);
    CheckText(field.Value);
    CheckText(field.Meaning);
    const bool inside = field.Offset >= 0 && field.Length >= 0 &&
                        static_cast<size_t>(field.Offset) + field.Length <= bytes.size();
    Require(inside || field.Value == "-");
    if (field.Coding == FieldCoding::None) return;
    Require(inside);
    std::vector<uint8_t> copy = bytes;
    if (!EncodeField(field, field.Number, copy)) std::abort();
    // A both-endian field whose copies disagree is put back as one value.
    if (field.Coding != FieldCoding::BothEndian || field.Check != FieldCheck::Fails)
        Require(copy == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The first bytes say what the layout knows; the rest are the sector.
    const uint8_t flags = data[0];
    SectorContext context;
    context.Sector = data[1] % 80;
    if (flags & 1) context.PartitionFirstSector = context.Sector - data[2] % 4;
    context.FileSystem = static_cast<FileSystemType>(data[2] >> 4 & 7);
    context.InFatDirectory = (flags & 2) != 0;
    if (flags & 4) {
        context.GptEntryArraySector = data[3] % 8;
        context.GptEntryArraySectors = 32;
    }
    const std::vector<uint8_t> bytes(data + 4, data + size);
    if (flags & 8) context.Geometry = GeometryFromBootSector(bytes, context.Sector);

    ChooseStructureKind(bytes, context);
    for (StructureKind kind : AllStructureKinds()) {
        StructureFits(kind, bytes, context);
        const DecodedStructure decoded = DecodeStructure(kind, bytes, context, bytes);
        for (const StructureField& field : decoded.Fields)
            CheckField(field, bytes);
    }
    GptEntryArrayExtent(bytes);
    GptHeaderCrc(bytes);

    const size_t n = bytes.size();
    for (size_t position : {size_t{0}, n / 2, n > 8 ? n - 8 : 0, n > 0 ? n - 1 : 0, n}) {
        const std::vector<InspectorRow> rows = InspectValues(bytes, static_cast<int>(position));
        for (const InspectorRow& row : rows) {
            CheckText(row.Value);
            Require(row.Bytes >= 0 && position + row.Bytes <= n);
        }
        for (const std::string& line : InspectorLines(rows))
            Require(line.size() == static_cast<size_t>(InspectorLineWidth));
    }
    return 0;
}
