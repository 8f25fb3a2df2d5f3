// Which names are image containers (the rule of image_container.h), decided
// from the name and a file's first and last bytes, with no library: a
// plain file costs a look at its name, and the disk library is loaded only
// for a name that the rule takes for a container. The files are looked at
// as their own bytes (DosOpenPlainFile), never as containers.
#include "layout/image_container.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"

namespace {

constexpr uint64_t SectorBytes = 512;
// A split image's pieces may have this many missing in a row between two
// that exist; past that the image ends.
constexpr int MostMissingPieces = 8;

// --- What a name is ---------------------------------------------------------

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The name's extension, without its dot; empty when its last part has none.
std::string ExtensionOf(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    if (dot == 0 || (slash != std::string::npos && dot == slash + 1)) return "";
    return name.substr(dot + 1);
}

std::string BaseNameOf(const std::string& name) {
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A file's size, and its first and last up to 512 bytes; false when it
// does not open as a file.
struct FileLook {
    uint64_t Bytes = 0;
    std::string Head;
    std::string Tail;
};

bool LookAtFile(const std::string& name, FileLook& look, bool withBytes) {
    DosFile file;
    if (DosOpenPlainFile(name, DosAccess::ReadOnly, file) != DosOk) return false;
    bool ok = DosFileSize(file, look.Bytes) == DosOk;
    if (ok && withBytes) {
        char bytes[SectorBytes];
        size_t got = 0;
        size_t want = static_cast<size_t>(std::min<uint64_t>(look.Bytes, SectorBytes));
        ok = DosReadAt(file, 0, bytes, want, got) == DosOk;
        look.Head.assign(bytes, got);
        if (ok && look.Bytes >= SectorBytes) {
            ok = DosReadAt(file, look.Bytes - SectorBytes, bytes, SectorBytes, got) == DosOk;
            look.Tail.assign(bytes, got);
        }
    }
    DosCloseFile(file);
    return ok;
}

bool StartsWith(const std::string& bytes, const char* signature, size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

uint64_t LittleEndian64(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// A monolithic sparse VMDK's own descriptor names the file that holds its
// grains: true unless it names another file than this one (the image was
// renamed, and libvmdk would read the file of the old name).
bool VmdkNamesItself(const std::string& name, const FileLook& look, std::string& note) {
    if (!StartsWith(look.Head, "KDMV", 4) || look.Head.size() < 44) return true;
    uint64_t sector = LittleEndian64(look.Head, 28);
    uint64_t sectors = LittleEndian64(look.Head, 36);
    if (sector == 0 || sectors == 0) return true; // no descriptor: the file is its own extent
    constexpr uint64_t MostDescriptorSectors = 128;
    sectors = std::min(sectors, MostDescriptorSectors);
    DosFile file;
    if (DosOpenPlainFile(name, DosAccess::ReadOnly, file) != DosOk) return false;
    std::string descriptor(static_cast<size_t>(sectors * SectorBytes), '\0');
    size_t got = 0;
    bool read =
        DosReadAt(file, sector * SectorBytes, descriptor.data(), descriptor.size(), got) == DosOk;
    DosCloseFile(file);
    if (!read) return false;
    descriptor.resize(got);
    // Extent lines: ACCESS SECTORS TYPE "FILE" [OFFSET].
    std::vector<std::string> extents;
    size_t start = 0;
    while (start < descriptor.size()) {
        size_t end = descriptor.find('\n', start);
        if (end == std::string::npos) end = descriptor.size();
        std::string line = descriptor.substr(start, end - start);
        start = end + 1;
        if (line.rfind("RW ", 0) != 0 && line.rfind("RDONLY ", 0) != 0 &&
            line.rfind("NOACCESS ", 0) != 0)
            continue;
        size_t open = line.find('"');
        size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos) extents.push_back(line.substr(open + 1, close - open - 1));
    }
    if (extents.size() == 1 && BaseNameOf(extents[0]) != BaseNameOf(name)) {
        note = "the VMDK image names its data file " + extents[0] + ", not " + BaseNameOf(name);
        return false;
    }
    return true;
}

// The suffix after a split image's piece: digits (001, 002, ...) or
// lower-case letters (aa, ab, ...). Empty when the last one is passed.
std::string NextSuffix(std::string suffix) {
    bool digits = suffix[0] >= '0' && suffix[0] <= '9';
    for (size_t i = suffix.size(); i-- > 0;) {
        char last = digits ? '9' : 'z';
        if (suffix[i] != last) {
            ++suffix[i];
            return suffix;
        }
        suffix[i] = digits ? '0' : 'a';
    }
    return "";
}

bool AllOf(const std::string& text, char c, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (text[i] != c) return false;
    return true;
}

// The suffix of a first piece: 000, 001, 00, 01 (and longer runs of
// zeros), or aa (and longer runs of a).
bool IsFirstPieceSuffix(const std::string& suffix) {
    if (suffix.size() < 2) return false;
    bool digits =
        std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) return AllOf(suffix, '0', 0, suffix.size() - 1) && suffix.back() <= '1';
    return AllOf(suffix, 'a', 0, suffix.size());
}

// The pieces of the split image whose first piece the name is, and the
// size of that piece; none when it is not one (note says why when it
// looked like one).
std::vector<std::string> FindPieces(const std::string& name, uint64_t& pieceBytes,
                                    std::string& note) {
    std::string suffix = ExtensionOf(name);
    if (!IsFirstPieceSuffix(suffix)) return {};
    std::string stem = name.substr(0, name.size() - suffix.size());
    if (suffix.back() == '1') {
        std::string before = suffix;
        before.back() = '0';
        FileLook look;
        if (LookAtFile(stem + before, look, false)) {
            note = BaseNameOf(name) + " follows " + BaseNameOf(stem + before) + " in a split image";
            return {};
        }
    }
    FileLook first;
    if (!LookAtFile(name, first, false) || first.Bytes == 0) return {};
    std::vector<std::string> pieces{name};
    std::vector<uint64_t> sizes{first.Bytes};
    int missing = 0;
    for (std::string next = NextSuffix(suffix); !next.empty(); next = NextSuffix(next)) {
        FileLook look;
        if (!LookAtFile(stem + next, look, false)) {
            // The second piece must be there for the first to be one.
            if (pieces.size() == 1 || ++missing > MostMissingPieces) break;
            pieces.push_back("");
            sizes.push_back(0);
            continue;
        }
        missing = 0;
        pieces.push_back(stem + next);
        sizes.push_back(look.Bytes);
    }
    while (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();
        sizes.pop_back();
    }
    if (pieces.size() < 2) return {};
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (!pieces[i].empty() && sizes[i] != first.Bytes) {
            note = "the pieces of the split image " + BaseNameOf(name) + " differ in size (" +
                   BaseNameOf(pieces[i]) + ")";
            return {};
        }
    }
    if (sizes.back() > first.Bytes) {
        note =
            "the last piece of the split image " + BaseNameOf(name) + " is larger than the first";
        return {};
    }
    pieceBytes = first.Bytes;
    return pieces;
}

} // namespace

ImageRecognition RecogniseImage(const std::string& name, bool raw) {
    ImageRecognition found;
    if (raw) return found;
    std::string extension = Lower(ExtensionOf(name));
    static const struct {
        const char* Extension;
        ImageFormat Format;
    } Named[] = {{"e01", ImageFormat::Ewf},
                 {"aff", ImageFormat::Aff},
                 {"vmdk", ImageFormat::Vmdk},
                 {"vhd", ImageFormat::Vhd},
                 {"vhdx", ImageFormat::Vhdx}};
    ImageFormat named = ImageFormat::None;
    for (const auto& n : Named)
        if (extension == n.Extension) named = n.Format;
    if (named == ImageFormat::None) {
        found.Files = FindPieces(name, found.PieceBytes, found.Note);
        if (!found.Files.empty()) found.Format = ImageFormat::SplitRaw;
        return found;
    }
    FileLook look;
    if (!LookAtFile(name, look, true)) return found;
    bool signed_ = false;
    switch (named) {
    case ImageFormat::Ewf:
        signed_ = StartsWith(look.Head, "EVF\x09\x0d\x0a\xff\x00", 8);
        break;
    case ImageFormat::Aff:
        signed_ = StartsWith(look.Head, "AFF10\r\n\0", 8);
        break;
    case ImageFormat::Vmdk:
        signed_ =
            StartsWith(look.Head, "KDMV", 4) || StartsWith(look.Head, "# Disk DescriptorFile", 21);
        break;
    case ImageFormat::Vhd:
        signed_ = StartsWith(look.Head, "conectix", 8) || StartsWith(look.Tail, "conectix", 8);
        break;
    case ImageFormat::Vhdx:
        signed_ = StartsWith(look.Head, "vhdxfile", 8);
        break;
    default:
        break;
    }
    if (!signed_) return found;
    if (named == ImageFormat::Vmdk && !VmdkNamesItself(name, look, found.Note)) return found;
    found.Format = named;
    // An E01's further segments are found as it is opened.
    found.Files = {name};
    return found;
}
