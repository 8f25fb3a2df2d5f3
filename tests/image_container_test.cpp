// Image containers made at test time from known raw bytes, by the tools
// that make them (ewfacquire, qemu-img, affconvert, split), read back
// through layout/image_container: every sector as the raw image has it,
// the damaged parts as read errors and never as other bytes, and the
// files that are no containers as their own bytes.
#include "layout/image_container.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "harness.h"
#include "image_tools.h"

// Leaks of the libraries on damaged images, which no caller can free,
// kept out of the leak check of the sanitizer build: libewf (20140813)
// loses the chunk buffer of a missing chunk on its first read, and The
// Sleuth Kit's VMDK and VHD readers (4.11) never free the error of a
// failed read (libcerror's, which the process binds in libewf).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libewf_chunk_data_initialize\n"
           "leak:libcerror_error_initialize\n"
           "leak:libcerror_error_set\n"
           "leak:libcerror_error_resize\n";
}

namespace {

namespace fs = std::filesystem;
constexpr size_t Sector = 512;
// 3 MiB and five sectors: several segments of an E01 of 1 MiB segments,
// and a split image whose last piece is shorter than the others.
constexpr size_t DiskBytes = 3 * 1024 * 1024 + 5 * Sector;

// The disk's bytes: PatternBytes (which compresses well), or random bytes
// (which do not: an E01 then stores its chunks as they are, each with a
// checksum), with each sector's number in its first eight bytes so that
// no two sectors are alike.
std::string KnownDisk(bool compressible) {
    std::string bytes = PatternBytes(DiskBytes, 3);
    if (!compressible) {
        std::mt19937_64 random(22);
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
    }
    for (size_t sector = 0; sector * Sector < bytes.size(); ++sector)
        std::memcpy(&bytes[sector * Sector], &sector, sizeof sector);
    return bytes;
}

// The raw image, written in a directory of its own.
std::string WriteRaw(const std::string& bytes, const std::string& name = "disk.raw") {
    std::string path = TempDir() + "/" + name;
    WriteFileBytes(path, bytes);
    return path;
}

// An E01 of the raw file, in segments of at most 1 MiB: the name of its
// first segment.
std::string MakeE01(const std::string& raw) {
    std::string base = fs::path(raw).parent_path().string() + "/evidence";
    if (!RunQuietly("ewfacquire -u -q -c fast -S 1MiB -t " + Quoted(base) + " " + Quoted(raw)))
        return "";
    return base + ".E01";
}

// Every sector read one by one: those that fail, and whether every other
// one holds the raw image's bytes.
struct SectorReads {
    std::vector<uint64_t> Failed;
    std::vector<uint64_t> Wrong;
};

SectorReads ReadEverySector(ImageDisk& disk, const std::string& raw) {
    SectorReads reads;
    char buffer[Sector];
    for (uint64_t s = 0; s * Sector < raw.size(); ++s) {
        size_t got = 0;
        if (ReadImageAt(disk, s * Sector, buffer, Sector, got) != ImageRead::Done) {
            reads.Failed.push_back(s);
            continue;
        }
        size_t want = std::min(Sector, raw.size() - s * Sector);
        if (got != want || std::memcmp(buffer, raw.data() + s * Sector, want) != 0)
            reads.Wrong.push_back(s);
    }
    return reads;
}

ImageDiskHandle Open(const std::string& name, std::string* noteOut = nullptr) {
    std::string note;
    ImageDiskHandle disk = OpenImageDisk(name, false, note);
    if (noteOut) *noteOut = note;
    return disk;
}

// afflib names each page it cannot decompress on standard error, and
// does so for every read of it: kept out of the tests' output.
struct QuietStandardError {
    int Saved = dup(2);
    QuietStandardError() {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStandardError() {
        dup2(Saved, 2);
        close(Saved);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;
};

void FlipBytes(const std::string& path, uint64_t offset) {
    std::string bytes = ReadFileBytes(path);
    for (size_t i = 0; i < 16 && offset + i < bytes.size(); ++i)
        bytes[offset + i] = static_cast<char>(~bytes[offset + i]);
    WriteFileBytes(path, bytes);
}

void CutTo(const std::string& path, uint64_t bytes) {
    fs::resize_file(path, bytes);
}

size_t SegmentsBeside(const std::string& first) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(first).parent_path()))
        n += entry.path().filename().string().rfind("evidence.E", 0) == 0;
    return n;
}

// --- Every format reads as the raw image ------------------------------------

struct MadeImage {
    const char* Label;
    const char* Tool;
    // Makes the container from raw in raw's directory; the name to open.
    std::string (*Make)(const std::string& raw);
    ImageFormat Format;
    const char* Description; // nullptr: an E01's, counted from its files
};

std::string Beside(const std::string& raw, const std::string& name) {
    return fs::path(raw).parent_path().string() + "/" + name;
}

std::string QemuImage(const std::string& raw, const std::string& name, const std::string& args) {
    std::string out = Beside(raw, name);
    return RunQuietly("qemu-img convert -f raw " + args + " " + Quoted(raw) + " " + Quoted(out))
               ? out
               : "";
}

std::string Split(const std::string& raw, const std::string& args, const std::string& first) {
    std::string prefix = Beside(raw, "pieces.");
    if (!RunQuietly("split " + args + " -b 1M " + Quoted(raw) + " " + Quoted(prefix))) return "";
    return prefix + first;
}

// affconvert takes only names ending in .raw; pages of 64 KiB make
// several of them.
std::string MakeAff(const std::string& raw) {
    std::string out = Beside(raw, "disk.aff");
    return RunQuietly("affconvert -q -s64k -o " + Quoted(out) + " " + Quoted(raw)) ? out : "";
}

const MadeImage MadeImages[] = {
    {"E01 of compressible bytes", "ewfacquire", MakeE01, ImageFormat::Ewf, nullptr},
    {"VMDK", "qemu-img",
     [](const std::string& raw) { return QemuImage(raw, "disk.vmdk", "-O vmdk"); },
     ImageFormat::Vmdk, "VMDK image"},
    {"VMDK stream-optimised", "qemu-img",
     [](const std::string& raw) {
         return QemuImage(raw, "stream.vmdk", "-O vmdk -o subformat=streamOptimized");
     },
     ImageFormat::Vmdk, "VMDK image"},
    {"VHD dynamic", "qemu-img",
     [](const std::string& raw) { return QemuImage(raw, "disk.vhd", "-O vpc -o force_size=on"); },
     ImageFormat::Vhd, "VHD image"},
    {"VHD fixed", "qemu-img",
     [](const std::string& raw) {
         return QemuImage(raw, "fixed.vhd", "-O vpc -o subformat=fixed,force_size=on");
     },
     ImageFormat::Vhd, "VHD image"},
    {"VHDX", "qemu-img",
     [](const std::string& raw) { return QemuImage(raw, "disk.vhdx", "-O vhdx"); },
     ImageFormat::Vhdx, "VHDX image"},
    {"AFF", "affconvert", MakeAff, ImageFormat::Aff, "AFF image"},
    {"split .001", "split",
     [](const std::string& raw) { return Split(raw, "-d -a 3 --numeric-suffixes=1", "001"); },
     ImageFormat::SplitRaw, "split raw image, 4 pieces"},
    {"split .000", "split", [](const std::string& raw) { return Split(raw, "-d -a 3", "000"); },
     ImageFormat::SplitRaw, "split raw image, 4 pieces"},
    {"split -d .00", "split", [](const std::string& raw) { return Split(raw, "-d", "00"); },
     ImageFormat::SplitRaw, "split raw image, 4 pieces"},
    {"split .aa", "split", [](const std::string& raw) { return Split(raw, "", "aa"); },
     ImageFormat::SplitRaw, "split raw image, 4 pieces"},
};

TEST(ImageContainer, EveryFormatReadsAsTheRawImage) {
    const std::string bytes = KnownDisk(true);
    for (const MadeImage& made : MadeImages) {
        SCOPED_TRACE(made.Label);
        if (!Have(made.Tool)) {
            std::printf("skipped %s: %s is not installed\n", made.Label, made.Tool);
            continue;
        }
        std::string raw = WriteRaw(bytes);
        std::string name = made.Make(raw);
        ASSERT_FALSE(name.empty()) << "the image could not be made";
        EXPECT_EQ(RecogniseImage(name, false).Format, made.Format);
        EXPECT_EQ(RecogniseImage(name, true).Format, ImageFormat::None);
        std::string note;
        ImageDiskHandle disk = Open(name, &note);
        ASSERT_TRUE(disk) << note;
        const ImageDescription& description = DescribeImage(*disk);
        EXPECT_EQ(description.Bytes, bytes.size());
        std::string text = made.Description
                               ? made.Description
                               : "E01 image, " + std::to_string(SegmentsBeside(name)) +
                                     (SegmentsBeside(name) == 1 ? " segment" : " segments");
        EXPECT_EQ(description.Text, text);
        SectorReads reads = ReadEverySector(*disk, bytes);
        EXPECT_TRUE(reads.Failed.empty()) << reads.Failed.size() << " sectors failed";
        EXPECT_TRUE(reads.Wrong.empty()) << reads.Wrong.size() << " sectors differ";
        // One read of the whole disk, one that starts and ends inside
        // sectors, and one past the end (fewer bytes, no error).
        std::string all(bytes.size(), '\0');
        size_t got = 0;
        ASSERT_EQ(ReadImageAt(*disk, 0, all.data(), all.size(), got), ImageRead::Done);
        EXPECT_EQ(got, bytes.size());
        EXPECT_TRUE(all == bytes);
        std::string part(3000, '\0');
        ASSERT_EQ(ReadImageAt(*disk, 1000, part.data(), part.size(), got), ImageRead::Done);
        EXPECT_EQ(part, bytes.substr(1000, 3000));
        ASSERT_EQ(ReadImageAt(*disk, bytes.size() - 100, part.data(), part.size(), got),
                  ImageRead::Done);
        EXPECT_EQ(got, 100u);
        EXPECT_EQ(part.substr(0, 100), bytes.substr(bytes.size() - 100));
        EXPECT_EQ(ReadImageAt(*disk, bytes.size(), part.data(), part.size(), got), ImageRead::Done);
        EXPECT_EQ(got, 0u);
    }
}

// --- Damage gives read errors, never other bytes -----------------------------

struct Damage {
    const char* Label;
    bool Compressible;
    void (*Apply)(const std::string& firstSegment);
    // The sectors that fail are one chunk of 64 (a checksum), or run from
    // the first chunk that is not there to the end of the disk.
    bool OneChunk;
};

std::string Segment(const std::string& first, int n) {
    std::string name = first;
    name.back() = static_cast<char>('0' + n);
    return name;
}

const Damage Damages[] = {
    {"a stored chunk's checksum", false,
     [](const std::string& first) {
         std::string second = Segment(first, 2);
         FlipBytes(second, fs::file_size(second) / 2);
     },
     true},
    {"a compressed chunk", true,
     [](const std::string& first) { FlipBytes(first, fs::file_size(first) / 2); }, true},
    {"a missing segment", false, [](const std::string& first) { fs::remove(Segment(first, 2)); },
     false},
    {"a segment cut short", false,
     [](const std::string& first) {
         std::string second = Segment(first, 2);
         CutTo(second, fs::file_size(second) / 2);
     },
     false},
    {"the last segment missing", false,
     [](const std::string& first) {
         int last = 1;
         while (fs::exists(Segment(first, last + 1)))
             ++last;
         fs::remove(Segment(first, last));
     },
     false},
};

TEST(ImageContainer, DamagedE01FailsTheSectorsThatCannotBeRead) {
    if (!Have("ewfacquire")) GTEST_SKIP() << "ewfacquire (ewf-tools) is not installed";
    for (const Damage& damage : Damages) {
        SCOPED_TRACE(damage.Label);
        const std::string bytes = KnownDisk(damage.Compressible);
        std::string first = MakeE01(WriteRaw(bytes));
        ASSERT_FALSE(first.empty());
        damage.Apply(first);
        std::string note;
        ImageDiskHandle disk = Open(first, &note);
        ASSERT_TRUE(disk) << note;
        EXPECT_EQ(DescribeImage(*disk).Bytes, bytes.size());
        // The whole disk in one read fails, and so does every read of a
        // range over a bad chunk; each sector is read right or fails.
        std::string all(bytes.size(), '\0');
        size_t got = 0;
        EXPECT_EQ(ReadImageAt(*disk, 0, all.data(), all.size(), got), ImageRead::Failed);
        EXPECT_EQ(got, 0u);
        SectorReads reads = ReadEverySector(*disk, bytes);
        EXPECT_TRUE(reads.Wrong.empty())
            << reads.Wrong.size() << " sectors read wrong, the first " << reads.Wrong[0];
        ASSERT_FALSE(reads.Failed.empty());
        uint64_t firstBad = reads.Failed.front(), lastBad = reads.Failed.back();
        EXPECT_EQ(firstBad % 64, 0u);
        EXPECT_EQ(reads.Failed.size(), lastBad - firstBad + 1) << "the failed sectors are a run";
        if (damage.OneChunk)
            EXPECT_EQ(reads.Failed.size(), 64u);
        else
            EXPECT_EQ(lastBad, bytes.size() / Sector - 1);
        // A fresh handle (as another thread's) finds the same.
        ImageDiskHandle again = Open(first);
        ASSERT_TRUE(again);
        char sector[Sector];
        EXPECT_EQ(ReadImageAt(*again, firstBad * Sector, sector, Sector, got), ImageRead::Failed);
    }
}

TEST(ImageContainer, DamagedContainersOfOtherFormatsFailTheirSectors) {
    const std::string bytes = KnownDisk(false);
    struct Case {
        const char* Label;
        const char* Tool;
        std::string (*Make)(const std::string& raw);
        void (*Apply)(const std::string& name);
        const char* Description;
    };
    const Case cases[] = {
        {"VMDK cut short", "qemu-img",
         [](const std::string& raw) { return QemuImage(raw, "disk.vmdk", "-O vmdk"); },
         [](const std::string& name) { CutTo(name, fs::file_size(name) / 2); }, "VMDK image"},
        {"AFF with a damaged page", "affconvert", MakeAff,
         [](const std::string& name) { FlipBytes(name, fs::file_size(name) / 2); }, "AFF image"},
        {"split image with a piece missing", "split",
         [](const std::string& raw) { return Split(raw, "-d -a 3 --numeric-suffixes=1", "001"); },
         [](const std::string& name) { fs::remove(name.substr(0, name.size() - 1) + "3"); },
         "split raw image, 4 pieces, 1 missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        if (!Have(c.Tool)) {
            std::printf("skipped %s: %s is not installed\n", c.Label, c.Tool);
            continue;
        }
        std::string name = c.Make(WriteRaw(bytes));
        ASSERT_FALSE(name.empty());
        c.Apply(name);
        QuietStandardError quiet;
        std::string note;
        ImageDiskHandle disk = Open(name, &note);
        ASSERT_TRUE(disk) << note;
        EXPECT_EQ(DescribeImage(*disk).Text, c.Description);
        EXPECT_EQ(DescribeImage(*disk).Bytes, bytes.size());
        SectorReads reads = ReadEverySector(*disk, bytes);
        EXPECT_TRUE(reads.Wrong.empty()) << reads.Wrong.size() << " sectors read wrong";
        EXPECT_FALSE(reads.Failed.empty());
        EXPECT_LT(reads.Failed.size(), bytes.size() / Sector) << "some of the disk is readable";
    }
}

// --- What is no container opens as its own bytes -----------------------------

TEST(ImageContainer, FilesThatAreNoContainersAreTheirOwnBytes) {
    const std::string ewfSignature("EVF\x09\x0d\x0a\xff\x00", 8);
    // A raw image that begins with the signature, under a raw name and an
    // E01's name: no container either way.
    std::string fakeHeader = ewfSignature + PatternBytes(64 * Sector);
    std::string raw = WriteRaw(fakeHeader, "disk.img");
    EXPECT_EQ(RecogniseImage(raw, false).Format, ImageFormat::None);
    std::string note;
    EXPECT_FALSE(OpenImageDisk(raw, false, note));
    EXPECT_EQ(note, "");
    std::string fake = WriteRaw(fakeHeader, "fake.E01");
    EXPECT_EQ(RecogniseImage(fake, false).Format, ImageFormat::Ewf);
    EXPECT_FALSE(OpenImageDisk(fake, false, note));
    EXPECT_NE(note.find("E01 image cannot be read"), std::string::npos) << note;
    // Names that say nothing without the bytes that agree.
    for (const char* name : {"plain.vmdk", "plain.vhd", "plain.vhdx", "plain.aff", "plain.e01"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RecogniseImage(WriteRaw(PatternBytes(4 * Sector), name), false).Format,
                  ImageFormat::None);
    }

    // Split images: one piece alone, a second piece given as the first,
    // pieces of different sizes.
    std::string dir = TempDir();
    WriteFileBytes(dir + "/alone.001", PatternBytes(Sector));
    EXPECT_EQ(RecogniseImage(dir + "/alone.001", false).Format, ImageFormat::None);
    WriteFileBytes(dir + "/series.000", PatternBytes(Sector));
    WriteFileBytes(dir + "/series.001", PatternBytes(Sector));
    WriteFileBytes(dir + "/series.002", PatternBytes(100));
    EXPECT_EQ(RecogniseImage(dir + "/series.000", false).Files.size(), 3u);
    ImageRecognition second = RecogniseImage(dir + "/series.001", false);
    EXPECT_EQ(second.Format, ImageFormat::None);
    EXPECT_EQ(second.Note, "series.001 follows series.000 in a split image");
    WriteFileBytes(dir + "/uneven.001", PatternBytes(2 * Sector));
    WriteFileBytes(dir + "/uneven.002", PatternBytes(Sector));
    WriteFileBytes(dir + "/uneven.003", PatternBytes(Sector));
    ImageRecognition uneven = RecogniseImage(dir + "/uneven.001", false);
    EXPECT_EQ(uneven.Format, ImageFormat::None);
    EXPECT_NE(uneven.Note.find("differ in size"), std::string::npos);
    EXPECT_EQ(RecogniseImage(dir + "/series.000", true).Format, ImageFormat::None);

    if (!Have("ewfacquire")) GTEST_SKIP() << "ewfacquire (ewf-tools) is not installed";
    // With raw, a real E01 is its own bytes too.
    std::string e01 = MakeE01(WriteRaw(KnownDisk(true)));
    ASSERT_FALSE(e01.empty());
    EXPECT_FALSE(OpenImageDisk(e01, true, note));
    EXPECT_TRUE(Open(e01));
}

TEST(ImageContainer, RenamedMonolithicVmdkBesideItsOldNameIsNoContainer) {
    if (!Have("qemu-img")) GTEST_SKIP() << "qemu-img (qemu-utils) is not installed";
    // The copy names the original as its data file: libvmdk would read the
    // original's grains for the copy's.
    std::string original = QemuImage(WriteRaw(KnownDisk(false)), "disk.vmdk", "-O vmdk");
    ASSERT_FALSE(original.empty());
    std::string copy = Beside(original, "copy.vmdk");
    fs::copy_file(original, copy);
    ImageRecognition found = RecogniseImage(copy, false);
    EXPECT_EQ(found.Format, ImageFormat::None);
    EXPECT_NE(found.Note.find("names its data file disk.vmdk"), std::string::npos) << found.Note;
    EXPECT_EQ(RecogniseImage(original, false).Format, ImageFormat::Vmdk);
}

// --- Several threads ---------------------------------------------------------

TEST(ImageContainer, ReadsOnSeveralThreadsAtOnceEachGetTheirBytes) {
    if (!Have("ewfacquire") || !Have("qemu-img"))
        GTEST_SKIP() << "ewfacquire (ewf-tools) or qemu-img (qemu-utils) is not installed";
    const std::string bytes = KnownDisk(false);
    std::string raw = WriteRaw(bytes);
    for (const std::string& name : {MakeE01(raw), QemuImage(raw, "disk.vmdk", "-O vmdk")}) {
        SCOPED_TRACE(name);
        ImageDiskHandle disk = Open(name);
        ASSERT_TRUE(disk);
        constexpr int Threads = 6;
        constexpr size_t Block = 64 * 1024 + Sector; // across chunk ends
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                std::string buffer(Block, '\0');
                for (int round = 0; round < 4; ++round) {
                    for (uint64_t at = static_cast<uint64_t>(t) * Sector; at < bytes.size();
                         at += Block) {
                        size_t got = 0;
                        if (ReadImageAt(*disk, at, buffer.data(), Block, got) != ImageRead::Done ||
                            std::memcmp(buffer.data(), bytes.data() + at, got) != 0)
                            ++wrong;
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_GE(ImageHandlesOpen(*disk), 1);
        EXPECT_LE(ImageHandlesOpen(*disk), MostImageHandles);
    }
}

} // namespace
