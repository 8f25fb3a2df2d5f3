// Image containers as files: the reader the program installed, and the
// opening and reading of a container's disk (dos_files.cpp keeps the disk
// with its open file).
#include "platform/dos/dos_images.h"

#include <algorithm>

namespace {

// The reader of containers, and whether names are looked at for them.
struct ImageRecognition {
    DosImageReader Reader;
    bool On = true;
};

ImageRecognition Images;

} // namespace

void DosInstallImageReader(const DosImageReader& reader) {
    Images.Reader = reader;
}

void DosSetImageRecognition(bool on) {
    Images.On = on;
}

DosImageDisk::~DosImageDisk() {
    if (Disk != nullptr && Reader.Close != nullptr) Reader.Close(Disk);
}

bool NameIsImage(const std::string& name) {
    return Images.On && Images.Reader.Recognise != nullptr && Images.Reader.Open != nullptr &&
           Images.Reader.Recognise(name);
}

std::shared_ptr<const DosImageDisk> OpenImage(const std::string& name, std::string& note) {
    note.clear();
    auto image = std::make_shared<DosImageDisk>();
    image->Reader = Images.Reader;
    image->Disk = Images.Reader.Open(name, image->Facts, note);
    if (image->Disk == nullptr) return nullptr;
    return image;
}

int DosReadImageAt(const DosImageDisk& image, uint64_t offset, void* buffer, size_t count,
                   size_t& got) {
    got = 0;
    const uint64_t bytes = image.Facts.Bytes;
    if (offset >= bytes || count == 0) return DosOk;
    size_t want = static_cast<size_t>(std::min<uint64_t>(count, bytes - offset));
    if (!image.Reader.ReadAt(image.Disk, offset, buffer, want)) return DosGeneralFailure;
    got = want;
    return DosOk;
}
