// Drive letters: the mtools configuration parser, and absolute sector reads
// and writes on disk images through it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/mtools_config.h"
#include "platform_fixture.h"
#include "unprivileged.h"

namespace {

MtoolsTable Parse(const std::string& text) {
    MtoolsTable table;
    ParseMtoolsConfig(text, table);
    return table;
}

TEST(MtoolsConfig, ReadsFileOffsetAndPartition) {
    MtoolsTable t = Parse("# my drives\n"
                          "drive a: file=\"/img/floppy.img\" exclusive\n"
                          "DRIVE C: FILE='/dev/sdb' Partition=2 # the second\n"
                          "drive d:\n"
                          "    file=/srv/disk#1.img offset=0x1\n"
                          "    offset=0x7E00 cylinders=80 mformat_only\n"
                          "drive e: file=\"/a b/c#d.img\" offset=32256\n");
    EXPECT_TRUE(t[0].Usable);
    EXPECT_EQ(t[0].File, "/img/floppy.img");
    EXPECT_EQ(t[0].Offset, 0u);
    EXPECT_EQ(t[0].Partition, 0);
    EXPECT_TRUE(t[2].Usable);
    EXPECT_EQ(t[2].File, "/dev/sdb");
    EXPECT_EQ(t[2].Partition, 2);
    // Unquoted, a # starts a comment, to the end of the line.
    EXPECT_EQ(t[3].File, "/srv/disk");
    EXPECT_EQ(t[3].Offset, 0x7E00u);
    EXPECT_EQ(t[4].File, "/a b/c#d.img");
    EXPECT_EQ(t[4].Offset, 32256u);
    EXPECT_FALSE(t[1].Defined);
}

TEST(MtoolsConfig, UnusableDefinitionsAndIgnoredText) {
    MtoolsTable t = Parse("MTOOLS_LOWER_CASE=1 file=\"/global/ignored\"\n"
                          "drive a: exclusive\n"               // no file
                          "drive b: file=/b.img offset=12k\n"  // not a number
                          "drive c: file=/c.img partition=5\n" // no such partition
                          "drive d: file=/d.img partition=0\n"
                          "drive e: file=/e.img offset=99999999999999999999999\n" // beyond 64 bits
                          "drive 1: file=/digit.img\n"
                          "drive f: file=/f.img\n");
    for (int letter = 0; letter < 5; ++letter) {
        EXPECT_TRUE(t[letter].Defined) << letter;
        EXPECT_FALSE(t[letter].Usable) << letter;
    }
    EXPECT_TRUE(t[5].Usable);
    EXPECT_EQ(t[5].File, "/f.img");
    for (int letter = 6; letter < 26; ++letter)
        EXPECT_FALSE(t[letter].Defined);
}

TEST(MtoolsConfig, LaterDefinitionReplacesEarlier) {
    MtoolsTable t;
    ParseMtoolsConfig("drive a: file=/first.img offset=512\ndrive b: file=/b.img\n", t);
    ParseMtoolsConfig("drive A: file=/second.img\n", t);
    EXPECT_EQ(t[0].File, "/second.img");
    EXPECT_EQ(t[0].Offset, 0u); // the whole definition is replaced
    EXPECT_EQ(t[1].File, "/b.img");
}

TEST(MtoolsConfig, ArbitraryTextNeverBreaksTheParser) {
    // Whatever bytes a configuration holds, the parser ends with a table.
    std::string noise;
    for (int i = 0; i < 4000; ++i)
        noise += "drive =\"'#\n a:x"[(i * 7919) % 16];
    MtoolsTable t = Parse(noise + "\ndrive z: file=\"unterminated\n");
    EXPECT_EQ(t[25].File, "unterminated");
}

// Each test gets its own configuration in $MTOOLSRC and an empty $HOME, so
// that the user's own ~/.mtoolsrc plays no part.
class DosDrives : public PlatformTest {};

std::string Sector(const std::string& image, uint64_t byteOffset) {
    return image.substr(byteOffset, 512);
}

TEST_F(DosDrives, ReadsAndWritesSectorsAfterTheOffset) {
    std::string image = PatternBytes(100 + 4 * 512);
    WriteFileBytes(Dir + "/disk.img", image);
    Configure("drive b: file=\"" + Dir + "/disk.img\" offset=100\n");
    EXPECT_TRUE(DosDriveExists(1));
    EXPECT_FALSE(DosDriveReadOnly(1));
    EXPECT_EQ(DosDriveSectorCount(1), 4u);

    uint8_t buffer[512];
    ASSERT_EQ(AbsoluteDiskRead(1, 2, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 512), Sector(image, 100 + 1024));

    std::string fresh = PatternBytes(512, 99);
    ASSERT_EQ(AbsoluteDiskWrite(1, 3, reinterpret_cast<const uint8_t*>(fresh.data())), 0);
    std::string after = ReadFileBytes(Dir + "/disk.img");
    EXPECT_EQ(after.substr(0, 100 + 3 * 512), image.substr(0, 100 + 3 * 512));
    EXPECT_EQ(after.substr(100 + 3 * 512), fresh);

    // Past the end: an error word, and the image does not grow.
    EXPECT_NE(AbsoluteDiskRead(1, 4, buffer), 0);
    EXPECT_NE(AbsoluteDiskRead(1, UINT64_MAX, buffer), 0);
    EXPECT_NE(AbsoluteDiskWrite(1, 4, buffer), 0);
    EXPECT_EQ(ReadFileBytes(Dir + "/disk.img").size(), image.size());
}

TEST_F(DosDrives, SeveralSectorsAreReadAtOnceUpToWhereTheDiskEnds) {
    // Five whole sectors and a partial sixth, after an offset of 100.
    std::string image = PatternBytes(100 + 5 * 512 + 300);
    WriteFileBytes(Dir + "/disk.img", image);
    Configure("drive b: file=\"" + Dir + "/disk.img\" offset=100\n");
    std::vector<uint8_t> buffer(6 * 512, 0xEE);
    ASSERT_EQ(AbsoluteDiskReadSectors(1, 1, 4, buffer.data()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 4 * 512),
              image.substr(100 + 512, 4 * 512));
    // Past the end: the error word of the partial sector, the sectors before
    // it read, the partial one zero-filled after its bytes.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    uint8_t single[512];
    int alone = AbsoluteDiskRead(1, 5, single);
    EXPECT_NE(alone, 0);
    EXPECT_EQ(AbsoluteDiskReadSectors(1, 3, 3, buffer.data()), alone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 2 * 512),
              image.substr(100 + 3 * 512, 2 * 512));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()) + 2 * 512, 300),
              image.substr(100 + 5 * 512, 300));
    EXPECT_EQ(buffer[2 * 512 + 300], 0);
}

TEST_F(DosDrives, PartitionIsFoundInTheBootRecord) {
    // An MBR whose second entry starts at sector 3 and holds 2 sectors.
    std::string image(8 * 512, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(446 + 16 + 8, 3);
    put32(446 + 16 + 12, 2);
    image[510] = '\x55';
    image[511] = '\xAA';
    for (int s = 1; s < 8; ++s)
        image.replace(s * 512, 512, PatternBytes(512, s));
    WriteFileBytes(Dir + "/mbr.img", image);
    Configure("drive c: file=\"" + Dir +
              "/mbr.img\" partition=2\n"
              "drive d: file=\"" +
              Dir + "/mbr.img\" partition=1\n");
    ASSERT_TRUE(DosDriveExists(2));
    EXPECT_EQ(DosDriveSectorCount(2), 2u);
    uint8_t buffer[512];
    ASSERT_EQ(AbsoluteDiskRead(2, 1, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 512), PatternBytes(512, 4));
    // The partition ends where its entry says, not at the end of the file.
    EXPECT_NE(AbsoluteDiskRead(2, 2, buffer), 0);
    EXPECT_NE(AbsoluteDiskWrite(2, 2, buffer), 0);
    EXPECT_EQ(ReadFileBytes(Dir + "/mbr.img"), image);
    // An empty entry is a drive without a disk.
    EXPECT_FALSE(DosDriveExists(3));
}

TEST_F(DosDrives, MissingMappingsAndFilesGiveErrors) {
    Configure("drive a: file=\"" + Dir + "/absent.img\"\n");
    uint8_t buffer[512] = {};
    EXPECT_FALSE(DosDriveExists(0)); // mapped, file missing
    EXPECT_FALSE(DosDriveExists(7)); // not mapped
    EXPECT_FALSE(DosDriveExists(-1));
    EXPECT_FALSE(DosDriveExists(26));
    EXPECT_NE(AbsoluteDiskRead(0, 0, buffer), 0);
    EXPECT_NE(AbsoluteDiskRead(7, 0, buffer), 0);
    EXPECT_NE(AbsoluteDiskWrite(26, 0, buffer), 0);
    EXPECT_EQ(DosDriveSectorCount(7), 0u);
    // A file that appears later is found: the drive now has its disk.
    WriteFileBytes(Dir + "/absent.img", std::string(1024, 'x'));
    EXPECT_TRUE(DosDriveExists(0));
}

TEST_F(DosDrives, ReadOnlyRunWritesNothing) {
    std::string image(2 * 512, 'k');
    WriteFileBytes(Dir + "/ro.img", image);
    Configure("drive a: file=\"" + Dir + "/ro.img\"\n");
    // A --read-only run, a batch run or a listing.
    DosSetDriveAccess(DosAccess::ReadOnly);
    ASSERT_TRUE(DosDriveExists(0));
    EXPECT_TRUE(DosDriveReadOnly(0));
    uint8_t buffer[512];
    ASSERT_EQ(AbsoluteDiskRead(0, 1, buffer), 0);
    std::string other(512, 'z');
    EXPECT_NE(AbsoluteDiskWrite(0, 0, reinterpret_cast<const uint8_t*>(other.data())), 0);
    EXPECT_EQ(ReadFileBytes(Dir + "/ro.img"), image);
}

TEST_F(DosDrives, UnwritableImageIsAReadOnlyDrive) {
    std::string shared = SharedDir();
    std::string image(512, 'L');
    WriteFileBytes(shared + "/locked.img", image);
    chmod((shared + "/locked.img").c_str(), 0444);
    // The configuration too must be readable by that user.
    WriteFileBytes(shared + "/mtoolsrc", "drive a: file=\"" + shared + "/locked.img\"\n");
    setenv("MTOOLSRC", (shared + "/mtoolsrc").c_str(), 1);
    DosResetDrives();
    int failed = AsUnprivilegedUser([&] {
        if (!DosDriveExists(0)) return 1;
        if (!DosDriveReadOnly(0)) return 2;
        uint8_t buffer[512] = {};
        if (AbsoluteDiskRead(0, 0, buffer) != 0 || buffer[0] != 'L') return 3;
        if (AbsoluteDiskWrite(0, 0, buffer) == 0) return 4;
        return 0;
    });
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(ReadFileBytes(shared + "/locked.img"), image);
    std::filesystem::remove_all(shared);
}

TEST_F(DosDrives, ConfigurationFilesAreReadInOrder) {
    WriteFileBytes(Dir + "/one.img", std::string(512, '1'));
    WriteFileBytes(Dir + "/two.img", std::string(1024, '2'));
    WriteFileBytes(Dir + "/.mtoolsrc", "drive a: file=\"" + Dir +
                                           "/one.img\"\n"
                                           "drive b: file=\"" +
                                           Dir + "/one.img\"\n");
    Configure("drive a: file=\"" + Dir + "/two.img\"\n");
    EXPECT_EQ(DosDriveSectorCount(0), 2u); // $MTOOLSRC wins over ~/.mtoolsrc
    EXPECT_EQ(DosDriveSectorCount(1), 1u); // ~/.mtoolsrc still maps B:

    // The configuration is read again after a reset, as between runs.
    Configure("drive a: file=\"" + Dir + "/one.img\"\n");
    EXPECT_EQ(DosDriveSectorCount(0), 1u);
}

TEST_F(DosDrives, OnlyRegularConfigurationFilesOfASaneSizeAreRead) {
    WriteFileBytes(Dir + "/a.img", PatternBytes(2 * 512));
    WriteFileBytes(Dir + "/.mtoolsrc", "drive a: file=\"" + Dir + "/a.img\"\n");
    // $MTOOLSRC names what is no configuration: a FIFO that no one writes
    // (opening it to read would wait for ever), a device that never ends, a
    // directory, and a file past 1 MiB that would unmap A: if it were read.
    ASSERT_EQ(mkfifo((Dir + "/fifo").c_str(), 0600), 0);
    WriteFileBytes(Dir + "/big", "drive a: exclusive\n" + std::string(1 << 20, '#'));
    for (const std::string& name : {Dir + "/fifo", std::string("/dev/zero"), Dir, Dir + "/big"}) {
        setenv("MTOOLSRC", name.c_str(), 1);
        DosResetDrives();
        EXPECT_EQ(DosDriveSectorCount(0), 2u) << name; // as ~/.mtoolsrc maps it
    }
}

TEST_F(DosDrives, DriveOpensAgainAfterTheRunEnds) {
    // The end of a run closes the drive files; the next use opens them again.
    WriteFileBytes(Dir + "/d.img", PatternBytes(1024));
    Configure("drive a: file=\"" + Dir + "/d.img\"\n");
    ASSERT_TRUE(DosDriveExists(0));
    FreshPlatform(); // closes every file and forgets the drives
    uint8_t buffer[512];
    ASSERT_EQ(AbsoluteDiskRead(0, 1, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 512), PatternBytes(1024).substr(512));
}

} // namespace
