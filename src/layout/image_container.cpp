// Image containers, read through The Sleuth Kit's image layer (AFF, VMDK,
// VHD, VHDX and the pieces of a split raw image) and through libewf
// itself for E01 images.
//
// What the libraries do that this file guards against:
//  - The Sleuth Kit's EWF reader gives the chunks of a missing segment,
//    of a segment cut short and of a chunk whose checksum is wrong as
//    zeros, and reports them read. libewf read directly does the same on
//    the first read of such a chunk, but records the chunk in its list of
//    checksum errors (a missing chunk included): a read is taken as done
//    only when no range of that list touches it.
//  - tsk_img_read reports a failed read of a length that is not a whole
//    number of sectors as done (it fills the buffer from a scratch one
//    that was never read into): every read of it here is of whole
//    sectors, at a sector's offset.
//  - AFF gives fewer bytes than asked for, without an error, when a later
//    page of the range cannot be read: a short read inside the disk is a
//    failure.
//  - A monolithic sparse VMDK names its own data file inside itself;
//    renamed, libvmdk reads the file of the old name beside it, when there
//    is one. Such a VMDK is not taken for one.
//  - One library handle reads on one thread at a time (tsk_img_read holds
//    the handle's cache lock for the whole read, decompression included,
//    and libewf locks its handle too), so the disk keeps several handles
//    and gives each read one that no other read is using.
#include "layout/image_container.h"

#include <libewf.h>
#include <tsk/libtsk.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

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
    if (DosOpenFile(name, DosAccess::ReadOnly, file) != DosOk) return false;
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
    if (DosOpenFile(name, DosAccess::ReadOnly, file) != DosOk) return false;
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

// The pieces of the split image whose first piece the name is; none when
// it is not one (note says why when it looked like one).
std::vector<std::string> FindPieces(const std::string& name, std::string& note) {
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
    return pieces;
}

std::vector<std::string> EwfSegments(const std::string& name) {
    char** names = nullptr;
    int count = 0;
    libewf_error_t* error = nullptr;
    std::vector<std::string> segments;
    if (libewf_glob(name.c_str(), name.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) ==
        1) {
        for (int i = 0; i < count; ++i)
            segments.emplace_back(names[i]);
        libewf_glob_free(names, count, nullptr);
    }
    if (error != nullptr) libewf_error_free(&error);
    if (segments.empty()) segments.push_back(name);
    return segments;
}

// --- Reading ---------------------------------------------------------------

// The first line of a library's error text.
std::string FirstLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    size_t end = line.find('\n');
    if (end != std::string::npos) line.resize(end);
    return line;
}

std::string EwfErrorText(libewf_error_t*& error) {
    char text[1024] = "";
    if (error != nullptr) {
        libewf_error_sprint(error, text, sizeof text);
        libewf_error_free(&error);
    }
    return FirstLine(text);
}

// One library handle on the disk, used by one read at a time.
class Reader {
  public:
    virtual ~Reader() = default;
    // Reads count bytes at offset, offset + count within the disk.
    virtual bool Read(uint64_t offset, uint8_t* buffer, size_t count) = 0;
};

class EwfReader final : public Reader {
  public:
    ~EwfReader() override {
        if (Handle == nullptr) return;
        libewf_handle_close(Handle, nullptr);
        libewf_handle_free(&Handle, nullptr);
    }

    bool Open(const std::vector<std::string>& segments, uint64_t& bytes, std::string& why) {
        libewf_error_t* error = nullptr;
        if (libewf_handle_initialize(&Handle, &error) != 1) {
            why = EwfErrorText(error);
            return false;
        }
        std::vector<char*> names;
        for (const std::string& segment : segments)
            names.push_back(const_cast<char*>(segment.c_str()));
        size64_t media = 0;
        uint32_t sectorBytes = 0;
        if (libewf_handle_open(Handle, names.data(), static_cast<int>(names.size()),
                               LIBEWF_OPEN_READ, &error) != 1 ||
            libewf_handle_get_media_size(Handle, &media, &error) != 1 ||
            libewf_handle_get_bytes_per_sector(Handle, &sectorBytes, &error) != 1 ||
            sectorBytes == 0) {
            why = EwfErrorText(error);
            libewf_handle_free(&Handle, nullptr);
            return false;
        }
        BytesPerSector = sectorBytes;
        bytes = media;
        return true;
    }

    bool Read(uint64_t offset, uint8_t* buffer, size_t count) override {
        libewf_error_t* error = nullptr;
        ssize_t got =
            libewf_handle_read_random(Handle, buffer, count, static_cast<off64_t>(offset), &error);
        if (error != nullptr) libewf_error_free(&error);
        if (got < 0 || static_cast<size_t>(got) != count) return false;
        return !TouchesChecksumError(offset, count);
    }

  private:
    // True when a chunk that the read took bytes from is in the handle's
    // list of checksum errors (wrong checksums and missing chunks alike).
    bool TouchesChecksumError(uint64_t offset, size_t count) {
        uint32_t errors = 0;
        if (libewf_handle_get_number_of_checksum_errors(Handle, &errors, nullptr) != 1) return true;
        if (errors == 0 || count == 0) return false;
        uint64_t first = offset / BytesPerSector;
        uint64_t last = (offset + count - 1) / BytesPerSector;
        for (uint32_t i = 0; i < errors; ++i) {
            uint64_t start = 0, sectors = 0;
            if (libewf_handle_get_checksum_error(Handle, i, &start, &sectors, nullptr) != 1)
                return true;
            if (sectors > 0 && start <= last && start + sectors - 1 >= first) return true;
        }
        return false;
    }

    libewf_handle_t* Handle = nullptr;
    uint64_t BytesPerSector = SectorBytes;
};

// The Sleuth Kit's image layer: one image, or for a split image one image
// for each stretch of pieces that are all there, with the missing pieces
// between them failing every read.
class TskReader final : public Reader {
  public:
    ~TskReader() override {
        for (Stretch& stretch : Stretches)
            if (stretch.Image != nullptr) tsk_img_close(stretch.Image);
    }

    bool Open(ImageFormat format, const std::vector<std::string>& files, uint64_t& bytes,
              std::string& why) {
        if (format != ImageFormat::SplitRaw) {
            TSK_IMG_TYPE_ENUM type = format == ImageFormat::Aff    ? TSK_IMG_TYPE_AFF_ANY
                                     : format == ImageFormat::Vmdk ? TSK_IMG_TYPE_VMDK_VMDK
                                                                   : TSK_IMG_TYPE_VHD_VHD;
            if (!OpenStretch(0, {files[0]}, type, why)) return false;
        } else if (!OpenPieces(files, why)) {
            return false;
        }
        bytes = Stretches.empty() ? 0 : Stretches.back().Offset + Stretches.back().Bytes;
        return true;
    }

    bool Read(uint64_t offset, uint8_t* buffer, size_t count) override {
        for (const Stretch& stretch : Stretches) {
            if (count == 0) break;
            uint64_t end = stretch.Offset + stretch.Bytes;
            if (offset >= end) continue;
            if (stretch.Image == nullptr) return false;
            size_t part = static_cast<size_t>(std::min<uint64_t>(count, end - offset));
            if (!ReadWholeSectors(stretch, offset - stretch.Offset, buffer, part)) return false;
            offset += part;
            buffer += part;
            count -= part;
        }
        return count == 0;
    }

  private:
    struct Stretch {
        uint64_t Offset = 0;
        uint64_t Bytes = 0;
        TSK_IMG_INFO* Image = nullptr; // none: missing pieces
    };

    bool OpenStretch(uint64_t offset, const std::vector<std::string>& names, TSK_IMG_TYPE_ENUM type,
                     std::string& why) {
        std::vector<const char*> list;
        for (const std::string& n : names)
            list.push_back(n.c_str());
        tsk_error_reset();
        TSK_IMG_INFO* image =
            tsk_img_open_utf8(static_cast<int>(list.size()), list.data(), type, 0);
        if (image == nullptr) {
            why = FirstLine(tsk_error_get());
            return false;
        }
        // Detection that found another kind than the one asked for (a raw
        // file, say) is no opening of this container.
        unsigned kinds = type == TSK_IMG_TYPE_AFF_ANY
                             ? TSK_IMG_TYPE_AFF_AFF | TSK_IMG_TYPE_AFF_AFD | TSK_IMG_TYPE_AFF_AFM |
                                   TSK_IMG_TYPE_AFF_ANY
                             : static_cast<unsigned>(type);
        if ((image->itype & kinds) == 0 || image->size < 0) {
            tsk_img_close(image);
            why = "not read as one";
            return false;
        }
        Stretches.push_back(Stretch{offset, static_cast<uint64_t>(image->size), image});
        return true;
    }

    bool OpenPieces(const std::vector<std::string>& pieces, std::string& why) {
        FileLook first;
        if (!LookAtFile(pieces[0], first, false)) return false;
        uint64_t offset = 0;
        for (size_t i = 0; i < pieces.size();) {
            size_t j = i;
            while (j < pieces.size() && pieces[j].empty() == pieces[i].empty())
                ++j;
            if (pieces[i].empty()) {
                Stretches.push_back(Stretch{offset, first.Bytes * (j - i), nullptr});
            } else {
                std::vector<std::string> names(pieces.begin() + static_cast<ptrdiff_t>(i),
                                               pieces.begin() + static_cast<ptrdiff_t>(j));
                if (!OpenStretch(offset, names, TSK_IMG_TYPE_RAW, why)) return false;
                // A stretch before missing pieces is whole pieces long; the
                // pieces have changed since they were found otherwise.
                if (j < pieces.size() && Stretches.back().Bytes != first.Bytes * (j - i)) {
                    why = "a piece changed size";
                    return false;
                }
            }
            offset += Stretches.back().Bytes;
            i = j;
        }
        return true;
    }

    // tsk_img_read of whole sectors at a sector's offset only (see the top
    // of the file), through a scratch buffer where the range is not so.
    bool ReadWholeSectors(const Stretch& stretch, uint64_t offset, uint8_t* buffer, size_t count) {
        uint64_t from = offset / SectorBytes * SectorBytes;
        uint64_t to = (offset + count + SectorBytes - 1) / SectorBytes * SectorBytes;
        size_t expected = static_cast<size_t>(std::min(to, stretch.Bytes) - from);
        auto* into = reinterpret_cast<char*>(buffer);
        if (from != offset || to != offset + count) {
            Scratch.resize(static_cast<size_t>(to - from));
            into = Scratch.data();
        }
        ssize_t got = tsk_img_read(stretch.Image, static_cast<TSK_OFF_T>(from), into,
                                   static_cast<size_t>(to - from));
        if (got < 0 || static_cast<size_t>(got) != expected) return false;
        if (into != reinterpret_cast<char*>(buffer))
            std::memcpy(buffer, Scratch.data() + (offset - from), count);
        return true;
    }

    std::vector<Stretch> Stretches;
    std::vector<char> Scratch;
};

std::unique_ptr<Reader> OpenReader(const ImageRecognition& found, uint64_t& bytes,
                                   std::string& why) {
    if (found.Format == ImageFormat::Ewf) {
        auto reader = std::make_unique<EwfReader>();
        if (!reader->Open(found.Files, bytes, why)) return nullptr;
        return reader;
    }
    auto reader = std::make_unique<TskReader>();
    if (!reader->Open(found.Format, found.Files, bytes, why)) return nullptr;
    return reader;
}

const char* FormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Ewf:
        return "E01";
    case ImageFormat::Aff:
        return "AFF";
    case ImageFormat::Vmdk:
        return "VMDK";
    case ImageFormat::Vhd:
        return "VHD";
    case ImageFormat::Vhdx:
        return "VHDX";
    case ImageFormat::SplitRaw:
        return "split raw";
    case ImageFormat::None:
        break;
    }
    return "raw";
}

std::string DescriptionText(const ImageRecognition& found) {
    std::string text = std::string(FormatName(found.Format)) + " image";
    size_t files = found.Files.size();
    if (found.Format == ImageFormat::Ewf)
        text += ", " + std::to_string(files) + (files == 1 ? " segment" : " segments");
    if (found.Format == ImageFormat::SplitRaw) {
        text += ", " + std::to_string(files) + " pieces";
        size_t missing =
            static_cast<size_t>(std::count(found.Files.begin(), found.Files.end(), std::string()));
        if (missing > 0) text += ", " + std::to_string(missing) + " missing";
    }
    return text;
}

} // namespace

struct ImageDisk {
    ImageRecognition Found;
    ImageDescription Description;
    mutable std::mutex Lock;
    std::condition_variable Freed;
    std::vector<std::unique_ptr<Reader>> Readers; // every handle opened
    std::vector<Reader*> Idle;                    // those no read is using
    int Opening = 0;                              // handles being opened now
};

void ImageDiskClose::operator()(ImageDisk* disk) const {
    delete disk;
}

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
        found.Files = FindPieces(name, found.Note);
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
    found.Files = named == ImageFormat::Ewf ? EwfSegments(name) : std::vector<std::string>{name};
    return found;
}

ImageDiskHandle OpenImageDisk(const std::string& name, bool raw, std::string& note) {
    ImageRecognition found = RecogniseImage(name, raw);
    note = found.Note;
    if (found.Format == ImageFormat::None) return nullptr;
    uint64_t bytes = 0;
    std::string why;
    std::unique_ptr<Reader> reader = OpenReader(found, bytes, why);
    if (!reader) {
        note = std::string("the ") + FormatName(found.Format) + " image cannot be read" +
               (why.empty() ? "" : ": " + why);
        return nullptr;
    }
    ImageDiskHandle disk(new ImageDisk);
    disk->Description.Format = found.Format;
    disk->Description.Bytes = bytes;
    disk->Description.Files = static_cast<int>(found.Files.size());
    disk->Description.Text = DescriptionText(found);
    disk->Found = std::move(found);
    disk->Idle.push_back(reader.get());
    disk->Readers.push_back(std::move(reader));
    return disk;
}

const ImageDescription& DescribeImage(const ImageDisk& disk) {
    return disk.Description;
}

int ImageHandlesOpen(const ImageDisk& disk) {
    std::lock_guard<std::mutex> lock(disk.Lock);
    return static_cast<int>(disk.Readers.size());
}

namespace {

// A handle that no other read is using: an idle one, a new one while
// there are fewer than MostImageHandles, or the next to be given back.
Reader* TakeReader(ImageDisk& disk) {
    std::unique_lock<std::mutex> lock(disk.Lock);
    for (;;) {
        if (!disk.Idle.empty()) {
            Reader* reader = disk.Idle.back();
            disk.Idle.pop_back();
            return reader;
        }
        if (static_cast<int>(disk.Readers.size()) + disk.Opening < MostImageHandles) break;
        disk.Freed.wait(lock);
    }
    // Opening takes milliseconds: the other reads go on meanwhile.
    ++disk.Opening;
    lock.unlock();
    uint64_t bytes = 0;
    std::string why;
    std::unique_ptr<Reader> reader = OpenReader(disk.Found, bytes, why);
    lock.lock();
    --disk.Opening;
    if (reader && bytes == disk.Description.Bytes) {
        disk.Readers.push_back(std::move(reader));
        return disk.Readers.back().get();
    }
    // No other handle (too many open files, say): wait for one of those
    // there are; the disk always has its first.
    disk.Freed.wait(lock, [&] { return !disk.Idle.empty(); });
    Reader* idle = disk.Idle.back();
    disk.Idle.pop_back();
    return idle;
}

void GiveBack(ImageDisk& disk, Reader* reader) {
    {
        std::lock_guard<std::mutex> lock(disk.Lock);
        disk.Idle.push_back(reader);
    }
    disk.Freed.notify_one();
}

} // namespace

ImageRead ReadImageAt(ImageDisk& disk, uint64_t offset, void* buffer, size_t count, size_t& got) {
    got = 0;
    uint64_t size = disk.Description.Bytes;
    if (offset >= size || count == 0) return ImageRead::Done;
    size_t want = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
    Reader* reader = TakeReader(disk);
    bool read = reader->Read(offset, static_cast<uint8_t*>(buffer), want);
    GiveBack(disk, reader);
    if (!read) return ImageRead::Failed;
    got = want;
    return ImageRead::Done;
}
