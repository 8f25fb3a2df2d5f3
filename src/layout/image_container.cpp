// Image containers, read through libewf (E01), libvmdk (VMDK), libvhdi
// (VHD and VHDX) and The Sleuth Kit's image layer (AFF and the pieces of a
// split raw image). This file is part of the disk library's module: the
// program loads it only when it meets a container (image_container.h says
// which names are).
//
// What the libraries do that this file guards against:
//  - The Sleuth Kit's EWF reader gives the chunks of a missing segment,
//    of a segment cut short and of a chunk whose checksum is wrong as
//    zeros, and reports them read. libewf read directly does the same on
//    the first read of such a chunk, but records the chunk in its list of
//    checksum errors (a missing chunk included): a read is taken as done
//    only when no range of that list touches it.
//  - The Sleuth Kit's VMDK and VHD readers never free the error of a
//    failed read (some 600 bytes each, sector after sector of a damaged
//    image): libvmdk and libvhdi are read directly, and their errors freed.
//  - tsk_img_read reports a failed read of a length that is not a whole
//    number of sectors as done (it fills the buffer from a scratch one
//    that was never read into): every read of it here is of whole
//    sectors, at a sector's offset.
//  - AFF gives fewer bytes than asked for, without an error, when a later
//    page of the range cannot be read: a short read inside the disk is a
//    failure.
//  - One library handle reads on one thread at a time (tsk_img_read holds
//    the handle's cache lock for the whole read, decompression included,
//    and libewf locks its handle too), so the disk keeps several handles
//    and gives each read one that no other read is using.
//  - A handle reads its files by seeking and reading, so a child process
//    (the layout's work apart from the program, which reads the disk too)
//    must not read through a handle of the program's, whose open files it
//    shares: the child leaves those handles alone and opens its own.
#include "layout/image_container.h"

#include <libewf.h>
#include <libvhdi.h>
#include <libvmdk.h>
#include <pthread.h>
#include <tsk/libtsk.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

namespace {

constexpr uint64_t SectorBytes = 512;

// An E01's segments: the first one's name, and those that follow it
// (E02, ..., EAA, ...) as far as they are found.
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

// The error texts of libvmdk and libvhdi, whose errors are freed here.
template <typename Error, typename Sprint, typename Free>
std::string ErrorText(Error*& error, Sprint sprint, Free free) {
    char text[1024] = "";
    if (error != nullptr) {
        sprint(error, text, sizeof text);
        free(&error);
    }
    return FirstLine(text);
}

class VmdkReader final : public Reader {
  public:
    ~VmdkReader() override {
        if (Handle == nullptr) return;
        libvmdk_handle_close(Handle, nullptr);
        libvmdk_handle_free(&Handle, nullptr);
    }

    bool Open(const std::string& name, uint64_t& bytes, std::string& why) {
        libvmdk_error_t* error = nullptr;
        size64_t media = 0;
        if (libvmdk_handle_initialize(&Handle, &error) != 1 ||
            libvmdk_handle_open(Handle, name.c_str(), LIBVMDK_OPEN_READ, &error) != 1 ||
            libvmdk_handle_open_extent_data_files(Handle, &error) != 1 ||
            libvmdk_handle_get_media_size(Handle, &media, &error) != 1) {
            why = ErrorText(error, libvmdk_error_sprint, libvmdk_error_free);
            if (Handle != nullptr) libvmdk_handle_free(&Handle, nullptr);
            return false;
        }
        bytes = media;
        return true;
    }

    bool Read(uint64_t offset, uint8_t* buffer, size_t count) override {
        libvmdk_error_t* error = nullptr;
        ssize_t got = libvmdk_handle_read_buffer_at_offset(Handle, buffer, count,
                                                           static_cast<off64_t>(offset), &error);
        if (error != nullptr) libvmdk_error_free(&error);
        return got >= 0 && static_cast<size_t>(got) == count;
    }

  private:
    libvmdk_handle_t* Handle = nullptr;
};

// VHD (fixed and dynamic) and VHDX. A differencing disk reads through its
// parent, which is not looked for: it is not taken for a container.
class VhdiReader final : public Reader {
  public:
    ~VhdiReader() override {
        if (File == nullptr) return;
        libvhdi_file_close(File, nullptr);
        libvhdi_file_free(&File, nullptr);
    }

    bool Open(const std::string& name, uint64_t& bytes, std::string& why) {
        libvhdi_error_t* error = nullptr;
        size64_t media = 0;
        uint32_t type = 0;
        if (libvhdi_file_initialize(&File, &error) != 1 ||
            libvhdi_file_open(File, name.c_str(), LIBVHDI_OPEN_READ, &error) != 1 ||
            libvhdi_file_get_disk_type(File, &type, &error) != 1 ||
            libvhdi_file_get_media_size(File, &media, &error) != 1) {
            why = ErrorText(error, libvhdi_error_sprint, libvhdi_error_free);
            if (File != nullptr) libvhdi_file_free(&File, nullptr);
            return false;
        }
        if (type == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
            why = "a differencing disk, which reads through its parent";
            libvhdi_file_close(File, nullptr);
            libvhdi_file_free(&File, nullptr);
            return false;
        }
        bytes = media;
        return true;
    }

    bool Read(uint64_t offset, uint8_t* buffer, size_t count) override {
        libvhdi_error_t* error = nullptr;
        ssize_t got = libvhdi_file_read_buffer_at_offset(File, buffer, count,
                                                         static_cast<off64_t>(offset), &error);
        if (error != nullptr) libvhdi_error_free(&error);
        return got >= 0 && static_cast<size_t>(got) == count;
    }

  private:
    libvhdi_file_t* File = nullptr;
};

// The Sleuth Kit's image layer for AFF: one image, or for a split image one image
// for each stretch of pieces that are all there, with the missing pieces
// between them failing every read.
class TskReader final : public Reader {
  public:
    ~TskReader() override {
        for (Stretch& stretch : Stretches)
            if (stretch.Image != nullptr) tsk_img_close(stretch.Image);
    }

    bool Open(const ImageRecognition& found, uint64_t& bytes, std::string& why) {
        if (found.Format == ImageFormat::Aff) {
            if (!OpenStretch(0, {found.Files[0]}, TSK_IMG_TYPE_AFF_ANY, why)) return false;
        } else if (!OpenPieces(found.Files, found.PieceBytes, why)) {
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

    bool OpenPieces(const std::vector<std::string>& pieces, uint64_t pieceBytes, std::string& why) {
        uint64_t offset = 0;
        for (size_t i = 0; i < pieces.size();) {
            size_t j = i;
            while (j < pieces.size() && pieces[j].empty() == pieces[i].empty())
                ++j;
            if (pieces[i].empty()) {
                Stretches.push_back(Stretch{offset, pieceBytes * (j - i), nullptr});
            } else {
                std::vector<std::string> names(pieces.begin() + static_cast<ptrdiff_t>(i),
                                               pieces.begin() + static_cast<ptrdiff_t>(j));
                if (!OpenStretch(offset, names, TSK_IMG_TYPE_RAW, why)) return false;
                // A stretch before missing pieces is whole pieces long; the
                // pieces have changed since they were found otherwise.
                if (j < pieces.size() && Stretches.back().Bytes != pieceBytes * (j - i)) {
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
    if (found.Format == ImageFormat::Vmdk) {
        auto reader = std::make_unique<VmdkReader>();
        if (!reader->Open(found.Files[0], bytes, why)) return nullptr;
        return reader;
    }
    if (found.Format == ImageFormat::Vhd || found.Format == ImageFormat::Vhdx) {
        auto reader = std::make_unique<VhdiReader>();
        if (!reader->Open(found.Files[0], bytes, why)) return nullptr;
        return reader;
    }
    auto reader = std::make_unique<TskReader>();
    if (!reader->Open(found, bytes, why)) return nullptr;
    return reader;
}

std::string DescriptionText(const ImageRecognition& found) {
    std::string text = std::string(ImageFormatName(found.Format)) + " image";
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
    // Replaced in a child process (see the top of the file): the waits of
    // the parent's threads are not the child's.
    std::unique_ptr<std::condition_variable> Freed = std::make_unique<std::condition_variable>();
    std::vector<std::unique_ptr<Reader>> Readers; // every handle opened
    std::vector<Reader*> Idle;                    // those no read is using
    int Opening = 0;                              // handles being opened now
};

namespace {

// Every disk open in the process, for a child process to leave their
// handles alone.
struct OpenDisks {
    std::mutex Lock;
    std::set<ImageDisk*> Disks;
};

OpenDisks& Opened() {
    static OpenDisks* opened = new OpenDisks; // never destroyed: a thread may still close a disk
    return *opened;
}

// Before a fork, every disk's record is taken whole (no read is between
// taking and giving back a handle); after it, the parent goes on, and the
// child forgets the handles it shares the files of with the parent (they
// are left as they are, never read or closed in the child) and the waits
// of the threads it does not have.
void BeforeFork() {
    Opened().Lock.lock();
    for (ImageDisk* disk : Opened().Disks)
        disk->Lock.lock();
}

void AfterForkInParent() {
    for (ImageDisk* disk : Opened().Disks)
        disk->Lock.unlock();
    Opened().Lock.unlock();
}

void AfterForkInChild() {
    for (ImageDisk* disk : Opened().Disks) {
        for (std::unique_ptr<Reader>& reader : disk->Readers)
            (void)reader.release();
        disk->Readers.clear();
        disk->Idle.clear();
        disk->Opening = 0;
        (void)disk->Freed.release();
        disk->Freed = std::make_unique<std::condition_variable>();
        disk->Lock.unlock();
    }
    Opened().Lock.unlock();
}

void CloseImageDisk(ImageDisk* disk) {
    {
        std::lock_guard<std::mutex> lock(Opened().Lock);
        Opened().Disks.erase(disk);
    }
    delete disk;
}

} // namespace

ImageDiskHandle OpenImageFiles(const ImageRecognition& recognised, std::string& why) {
    why.clear();
    if (recognised.Format == ImageFormat::None || recognised.Files.empty()) return nullptr;
    ImageRecognition found = recognised;
    if (found.Format == ImageFormat::Ewf) found.Files = EwfSegments(found.Files[0]);
    uint64_t bytes = 0;
    std::unique_ptr<Reader> reader = OpenReader(found, bytes, why);
    if (!reader) return nullptr;
    static std::once_flag forks;
    std::call_once(forks, [] { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); });
    ImageDiskHandle disk(new ImageDisk, ImageDiskClose{CloseImageDisk});
    disk->Description.Format = found.Format;
    disk->Description.Bytes = bytes;
    disk->Description.Files = static_cast<int>(found.Files.size());
    disk->Description.Text = DescriptionText(found);
    disk->Description.FileNames = found.Files;
    disk->Found = std::move(found);
    disk->Idle.push_back(reader.get());
    disk->Readers.push_back(std::move(reader));
    std::lock_guard<std::mutex> lock(Opened().Lock);
    Opened().Disks.insert(disk.get());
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
        disk.Freed->wait(lock);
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
    // there are. A disk has its first, but not in a child process, whose
    // first may not open: none then.
    if (disk.Readers.empty() && disk.Opening == 0) return nullptr;
    disk.Freed->wait(lock, [&] { return !disk.Idle.empty(); });
    Reader* idle = disk.Idle.back();
    disk.Idle.pop_back();
    return idle;
}

void GiveBack(ImageDisk& disk, Reader* reader) {
    {
        std::lock_guard<std::mutex> lock(disk.Lock);
        disk.Idle.push_back(reader);
    }
    disk.Freed->notify_one();
}

} // namespace

ImageRead ReadImageAt(ImageDisk& disk, uint64_t offset, void* buffer, size_t count, size_t& got) {
    got = 0;
    uint64_t size = disk.Description.Bytes;
    if (offset >= size || count == 0) return ImageRead::Done;
    size_t want = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
    Reader* reader = TakeReader(disk);
    if (reader == nullptr) return ImageRead::Failed;
    bool read = reader->Read(offset, static_cast<uint8_t*>(buffer), want);
    GiveBack(disk, reader);
    if (!read) return ImageRead::Failed;
    got = want;
    return ImageRead::Done;
}
