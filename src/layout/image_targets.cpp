// Image containers as the program's files: the reader that the platform
// calls on each file it opens (the rule first, which loads nothing), and
// the containers opened through the disk library.
#include <memory>

#include "layout/disk_library.h"
#include "layout/image_container.h"
#include "platform/dos/dos_images.h"

namespace {

// The container found by the rule, opened through the library that it was
// opened with (the library is loaded first); why: the library's words, or
// why it could not be loaded (loaded false then).
ImageDiskHandle OpenWithLibrary(const ImageRecognition& found, const DiskLibrary*& library,
                                bool& loaded, std::string& why) {
    library = LoadDiskLibrary(why);
    loaded = library != nullptr;
    if (!library) return nullptr;
    return library->OpenImageFiles(found, why);
}

// A container open as a target's file.
struct TargetImage {
    const DiskLibrary* Library = nullptr;
    ImageDiskHandle Disk;
};

bool RecogniseTargetImage(const std::string& name) {
    return RecogniseImage(name, false).Format != ImageFormat::None;
}

// The note is the second line of the read-only notice: what the file is
// shown as, first.
void* OpenTargetImage(const std::string& name, DosImageFacts& facts, std::string& note) {
    ImageRecognition found = RecogniseImage(name, false);
    if (found.Format == ImageFormat::None) return nullptr;
    auto image = std::make_unique<TargetImage>();
    bool loaded = false;
    std::string why;
    image->Disk = OpenWithLibrary(found, image->Library, loaded, why);
    if (!image->Disk) {
        note =
            std::string(ImageFormatName(found.Format)) + " image shown as its own bytes: " +
            (loaded ? "the library cannot read it" + (why.empty() ? "" : " (" + why + ")") : why);
        return nullptr;
    }
    const ImageDescription& description = image->Library->DescribeImage(*image->Disk);
    facts.Bytes = description.Bytes;
    facts.Description = description.Text;
    facts.Files = description.FileNames;
    return image.release();
}

void CloseTargetImage(void* disk) {
    delete static_cast<TargetImage*>(disk);
}

bool ReadTargetImage(void* disk, uint64_t offset, void* buffer, size_t count) {
    auto* image = static_cast<TargetImage*>(disk);
    size_t got = 0;
    return image->Library->ReadImageAt(*image->Disk, offset, buffer, count, got) ==
               ImageRead::Done &&
           got == count;
}

} // namespace

ImageDiskHandle OpenImageDisk(const std::string& name, bool raw, std::string& note) {
    ImageRecognition found = RecogniseImage(name, raw);
    note = found.Note;
    if (found.Format == ImageFormat::None) return nullptr;
    const DiskLibrary* library = nullptr;
    bool loaded = false;
    std::string why;
    ImageDiskHandle disk = OpenWithLibrary(found, library, loaded, why);
    if (!disk)
        note = std::string("the ") + ImageFormatName(found.Format) + " image cannot be read" +
               (why.empty() ? "" : ": " + why);
    return disk;
}

void InstallImageContainers() {
    DosImageReader reader;
    reader.Recognise = RecogniseTargetImage;
    reader.Open = OpenTargetImage;
    reader.Close = CloseTargetImage;
    reader.ReadAt = ReadTargetImage;
    DosInstallImageReader(reader);
}
