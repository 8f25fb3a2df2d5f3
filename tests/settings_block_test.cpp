// The settings record in the program's own file: its bytes in the built
// program, reading it, and saving it without ever damaging the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "custom/customize.h"
#include "custom/program_file.h"
#include "custom/settings_block.h"
#include "custom_fixture.h"
#include "harness.h"
#include "process.h"
#include "unprivileged.h"

namespace {

const std::string MarkerText = "Data goes here:";
// One colour per slot in slot order, written out as literals, so a change to the program's
// built-in colours must be repeated here.
const uint8_t BuiltInColours[ColourSlotCount] = {0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D,
                                                 0x01, 0x1A, 0x4E, 0x4F, 0x4F};

uint8_t ByteAt(const std::string& bytes, size_t offset) {
    return static_cast<uint8_t>(bytes[offset]);
}

// Returns the offset of the record's first byte, not of the marker text inside it, or -1 when the
// bytes hold no acceptable record.
int64_t RecordOffsetIn(const std::string& bytes) {
    return FindSettingsRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Decodes the record as a later start would read it from the file. The bytes must hold a record
// that RecordOffsetIn accepts.
Settings SettingsInFile(const std::string& bytes) {
    int64_t record = RecordOffsetIn(bytes);
    EXPECT_GE(record, 0);
    return SettingsFromRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + record);
}

// Down to the hex switch and on, down to slot 1, and the picker from 4Fh to
// 70h (three rows down, fifteen columns left); then Esc and S.
std::vector<KeyCode> HexOnSlotOne70hThenSave() {
    // The picker counts from slot 1's built-in 4Fh: three rows down add 30h (7Fh), and fifteen
    // columns left take off 0Fh (70h). With another starting colour the same keys end elsewhere.
    return Join({{KeyDown, 'y', KeyDown, KeyEnter},
                 Repeat(KeyDown, 3),
                 Repeat(KeyLeft, 15),
                 {KeyEnter, KeyEsc, 'S'}});
}

// Each test gets its own Program, brought to a starting state before the body runs. Tests then
// name the file to customize with SetProgramFileForTest, queue keys and run Customize. TearDown
// clears that file name even when an ASSERT has ended the body early.
class SettingsBlockTest : public ::testing::Test {
  protected:
    Program P;

    void SetUp() override { FreshStart(P); }
    void TearDown() override { SetProgramFileForTest(P, ""); }
};

// Pins the record's raw layout in the built binary, so that a moved value byte is noticed even if
// the reading and writing code moved along with it.
TEST_F(SettingsBlockTest, BuiltProgramCarriesTheUncustomisedRecordOnceAt512Alignment) {
    std::string program = ReadFileBytes(VANTOR_BINARY);
    size_t marker = program.find(MarkerText);
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(program.find(MarkerText, marker + 1), std::string::npos) << "marker twice";
    // The text search finds the marker inside the record while the finder returns the record's
    // start, so the two differ by SettingsMarkerOffset.
    ASSERT_EQ(RecordOffsetIn(program), static_cast<int64_t>(marker) - SettingsMarkerOffset);
    size_t record = marker - SettingsMarkerOffset;
    EXPECT_EQ(record % 512, 0u);
    // This byte is the length of the marker text: "Data goes here:" has 15 characters.
    EXPECT_EQ(ByteAt(program, record + 224), 15);
    EXPECT_EQ(ByteAt(program, record + 266), 0x00);
    EXPECT_EQ(ByteAt(program, record + 271), 0x00);
    // Colour bytes lie five apart: slot 1 at 276, slot 2 at 281, and slot 11 at 276 + 5 * 10 =
    // 326.
    for (int k = 1; k <= ColourSlotCount; ++k) {
        EXPECT_EQ(ByteAt(program, record + 276 + 5 * (k - 1)), BuiltInColours[k - 1]) << k;
    }
    // The whole record is the one the loaded program carries.
    EXPECT_EQ(program.substr(record, SectorSize),
              std::string(reinterpret_cast<const char*>(SettingsRecordImage.data()), SectorSize));
}

// Only 01h means true. The 02h and FFh cases would fail if the reader took every nonzero byte as
// true.
TEST_F(SettingsBlockTest, SwitchBytesOtherThanOneReadAsFalse) {
    const struct {
        uint8_t byte;
        bool value;
    } cases[] = {{0x00, false}, {0x01, true}, {0x02, false}, {0xFF, false}};
    for (const auto& c : cases) {
        // Works on a copy, so the loaded program's own record keeps its bytes for the other tests.
        std::array<unsigned char, SectorSize> record = SettingsRecordImage;
        record[266] = c.byte;
        record[271] = c.byte;
        Settings settings = SettingsFromRecord(record.data());
        EXPECT_EQ(settings.NoConfirm, c.value) << int(c.byte);
        EXPECT_EQ(settings.HexValues, c.value) << int(c.byte);
    }
}

// Fills a record with a byte that none of the settings produce, so each byte written shows up as a
// difference, even one written as zero.
TEST_F(SettingsBlockTest, SettingsGoIntoTheValueBytesOnly) {
    std::array<unsigned char, SectorSize> record;
    for (int i = 0; i < SectorSize; ++i)
        record[i] = static_cast<unsigned char>(0xA5);
    Settings settings;
    settings.NoConfirm = true;
    // The slots get 1 to 11, all different from each other and from the A5h filling.
    for (int k = 0; k < ColourSlotCount; ++k)
        settings.Colours[k] = static_cast<uint8_t>(k + 1);
    SettingsIntoRecord(settings, record.data());
    std::vector<int> changed;
    for (int i = 0; i < SectorSize; ++i) {
        if (record[i] != 0xA5) changed.push_back(i);
    }
    // Two switches and eleven colours make thirteen offsets. One more would mean that bytes around
    // the values were overwritten, one fewer that a setting is not stored.
    EXPECT_EQ(changed,
              (std::vector<int>{266, 271, 276, 281, 286, 291, 296, 301, 306, 311, 316, 321, 326}));
    EXPECT_EQ(record[266], 1);
    // HexValues was left at its default, so this zero was written over A5h.
    EXPECT_EQ(record[271], 0);
    EXPECT_EQ(record[326], 11);
}

// Each refused case breaks one condition and keeps the others as far as it can, so a failure
// points to the check that was lost. The cases rely on PatternBytes not producing the marker text.
TEST_F(SettingsBlockTest, RecordIsFoundOnlyWhereTheMarkerStandsOnceInARecord) {
    const std::string record(reinterpret_cast<const char*>(SettingsRecordImage.data()), SectorSize);
    std::string badLength = record;
    // The marker text itself stays whole, so the refusal rests on the length byte alone.
    badLength[224] = 14;
    const struct {
        const char* what;
        std::string bytes;
        int64_t expected;
    } cases[] = {
        {"at 1024", PatternBytes(1024) + record + PatternBytes(10), 1024},
        {"file ends with the record", PatternBytes(512) + record, 512},
        {"no marker", PatternBytes(4096), -1},
        {"marker twice", PatternBytes(512) + record + record, -1},
        {"not 512-aligned", PatternBytes(100) + record, -1},
        {"record cut by the end", PatternBytes(512) + record.substr(0, 400), -1},
        {"wrong length byte", PatternBytes(512) + badLength, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordOffsetIn(c.bytes), c.expected) << c.what;
}

// Runs a whole customization on a copy of the real binary, then checks the file's bytes, its mode,
// the running settings, the directory and what a fresh start displays.
TEST_F(SettingsBlockTest, SavingHexAndSlotOneChangesExactlyThoseBytesOfTheProgram) {
    std::string dir = TempDir();
    std::string copy = CopyOfProgram(dir);
    // An unusual mode, so that a save which puts a new file in place without carrying the
    // permissions over is caught by the FileMode check.
    ASSERT_EQ(chmod(copy.c_str(), 0751), 0);
    std::string before = ReadFileBytes(copy);
    SetProgramFileForTest(P, copy);

    FeedKeys(HexOnSlotOne70hThenSave());
    RunResult run = RunSteps(P, Customize);
    EXPECT_FALSE(run.KeysRanOut);

    std::string after = ReadFileBytes(copy);
    ASSERT_EQ(after.size(), before.size());
    size_t record = static_cast<size_t>(RecordOffsetIn(before));
    // Byte 271 goes from 00h to 01h for the hex switch and byte 276 from 4Fh to 70h for slot 1.
    // NoConfirm at 266 was not touched and must not appear.
    EXPECT_EQ(DifferingOffsets(before, after), (std::vector<size_t>{record + 271, record + 276}));
    EXPECT_EQ(ByteAt(after, record + 271), 0x01);
    EXPECT_EQ(ByteAt(after, record + 276), 0x70);
    EXPECT_EQ(FileMode(copy), 0751u);
    EXPECT_EQ(HeadlessBellCount(), 0) << "no failure message";
    // The running program uses them too.
    EXPECT_TRUE(P.Settings.HexValues);
    EXPECT_EQ(P.Settings.Colours[0], 0x70);

    // What the next start of the copy takes (it reads these bytes as they
    // are loaded); the copy still runs.
    Settings next = SettingsInFile(after);
    EXPECT_TRUE(next.HexValues);
    EXPECT_FALSE(next.NoConfirm);
    EXPECT_EQ(next.Colours[0], 0x70);
    EXPECT_EQ(next.Colours[1], 0x4E);
    EXPECT_EQ(RunProcess({copy, "--version"}).Status, 0);
    // The directory should hold the copy alone, so a temporary file left by the save would make
    // the count 2.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1) << "no copy left behind";

    // F5 on an uncustomised start shows the values just saved.
    FreshStart(P);
    // FreshStart has dropped the values of the run above, so the ones displayed next have to come
    // from the copy.
    SetProgramFileForTest(P, copy);
    bool looked = false;
    // The callback runs before key i is handed over. Index 1 is the request after F5, when the
    // screen has been drawn and the keys have run out.
    FeedKeys({KeyF5}, [&](size_t i) {
        if (i != 1) return;
        looked = true;
        EXPECT_EQ(TextAt(5, 33, 3), "Yes");
        // Row 4 shows the opposite of NoConfirm: "Yes" means it is false, and answering n there
        // sets it.
        EXPECT_EQ(TextAt(4, 33, 3), "Yes");
        EXPECT_EQ(AttrAt(6, 5), 0x70);
        EXPECT_EQ(AttrAt(7, 5), 0x4E);
    });
    RunSteps(P, Customize);
    // Without this flag the test would pass if the callback never reached index 1.
    EXPECT_TRUE(looked);
}

// The save has to follow the link. Putting a new file under the link's own name would turn the
// link into a regular file and leave the real program unchanged.
TEST_F(SettingsBlockTest, SavingThroughASymbolicLinkReplacesTheFileItNames) {
    std::string dir = TempDir();
    std::string file = dir + "/program";
    WriteFileBytes(file, RecordFileBytes(BuiltInSettings()));
    std::string link = dir + "/link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    SetProgramFileForTest(P, link);
    FeedKeys({KeyDown, 'y', KeyEsc, 's'});
    RunSteps(P, Customize);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(SettingsInFile(ReadFileBytes(file)).HexValues);
}

// A failed save leaves the file as it was, says so (a message box with
// three tones) and still applies the settings to this run.
void ExpectFailedSave(const Program& p, const std::string& file, const std::string& bytesBefore) {
    EXPECT_EQ(ReadFileBytes(file), bytesBefore);
    EXPECT_EQ(HeadlessBellCount(), 3);
    // Holds because each caller answers n to the first switch before saving.
    EXPECT_TRUE(p.Settings.NoConfirm);
    EXPECT_FALSE(p.Custom->InCustomization);
}

TEST_F(SettingsBlockTest, ARecordNotReadWholeIsNeverWritten) {
    std::string file = TempDir() + "/program";
    const std::string bytes = PatternBytes(4096); // no settings record
    WriteFileBytes(file, bytes);
    SetProgramFileForTest(P, file);
    // The n changes a setting, Esc leaves the fields and S asks for the save, which has no record
    // to write to.
    FeedKeys({'n', KeyEsc, 'S'});
    RunSteps(P, Customize);
    ExpectFailedSave(P, file, bytes);
}

TEST_F(SettingsBlockTest, AFileOfADiskImagesSizeIsNotReadAsTheProgram) {
    // A name typed at the prompt may be a disk image of a terabyte (sparse
    // here): it is neither read into memory nor taken for the program.
    std::string file = TempDir() + "/disk.img";
    // The file begins as an acceptable record file, so the refusal below comes from its size and
    // not from a missing record.
    WriteFileBytes(file, RecordFileBytes(BuiltInSettings()));
    std::filesystem::resize_file(file, uint64_t{1} << 40);
    P.Custom->ProgramFileName = file;
    Settings working;
    EXPECT_FALSE(ReadSettingsRecord(P, working));
    std::filesystem::remove(file);
}

// The record's place is learnt when the screen opens. Saving at that place after the file has
// changed would overwrite unrelated bytes.
TEST_F(SettingsBlockTest, AProgramFileReplacedMeanwhileIsLeftAlone) {
    std::string file = TempDir() + "/program";
    WriteFileBytes(file, RecordFileBytes(BuiltInSettings()));
    SetProgramFileForTest(P, file);
    // Rebuilt while the screen is open: the record now lies elsewhere.
    const std::string rebuilt = PatternBytes(1536) + RecordFileBytes(BuiltInSettings());
    // Index 2 is the moment before S is handed over: the screen has already read the old file, and
    // the save has not begun. The 1536 added bytes are three sectors, so the moved record is still
    // aligned.
    FeedKeys({'n', KeyEsc, 'S'}, [&](size_t i) {
        if (i == 2) WriteFileBytes(file, rebuilt);
    });
    RunSteps(P, Customize);
    ExpectFailedSave(P, file, rebuilt);
}

// Runs without root rights because root is not stopped by permission bits. The body reports by
// return code, and each nonzero number names the check that failed.
TEST_F(SettingsBlockTest, ReadOnlyDirectoryRefusesTheFileOrFailsTheSave) {
    std::string shared = SharedDir();
    int result = AsUnprivilegedUser([&]() -> int {
        // Found read-only: the file cannot be opened for writing, so the
        // message and the prompt; Esc there changes nothing.
        std::string dir = shared + "/at-start";
        if (mkdir(dir.c_str(), 0755) != 0) return 1;
        std::string file = dir + "/program";
        WriteFileBytes(file, RecordFileBytes(BuiltInSettings()));
        // Only the directory loses its write permission, which prevents files in it from being
        // created, renamed or removed.
        chmod(dir.c_str(), 0555);
        FreshStart(P);
        SetProgramFileForTest(P, file);
        bool prompted = false;
        FeedKeys({KeyEsc}, [&](size_t i) {
            if (i == 0) {
                prompted =
                    TextAt(5, 5, 51) == "Enter the filename you have chosen for Vantor 6.6: " &&
                    TextAt(6, 5, static_cast<int>(file.size())) == file &&
                    TextAt(7, 5, 21) == " Cannot find or open " && AttrAt(7, 5) == 0x00;
            }
        });
        RunResult run = RunSteps(P, Customize);
        // Keys left over or not, Customize must have returned by itself after Esc; KeysRanOut
        // would mean it was still asking for input.
        if (run.KeysRanOut || !prompted) return 2;
        if (P.Custom->InCustomization || P.Settings.NoConfirm) return 3;

        // Made read-only after the screen found it: the save fails.
        dir = shared + "/later";
        if (mkdir(dir.c_str(), 0755) != 0) return 4;
        file = dir + "/program";
        const std::string bytes = RecordFileBytes(BuiltInSettings());
        WriteFileBytes(file, bytes);
        FreshStart(P);
        SetProgramFileForTest(P, file);
        FeedKeys({'n', KeyEsc, 'S'}, [&](size_t i) {
            // Withdrawn between opening the screen and pressing S, so the start succeeds and just
            // the save meets the read-only directory.
            if (i == 2) chmod(dir.c_str(), 0555);
        });
        RunSteps(P, Customize);
        if (ReadFileBytes(file) != bytes) return 5;
        if (HeadlessBellCount() != 3) return 6;
        if (!P.Settings.NoConfirm) return 7;
        return 0;
    });
    EXPECT_EQ(result, 0);
    // Write permission comes back first, since entries cannot be removed from a directory without
    // it. Errors are ignored because an early return may have left the second directory uncreated.
    std::error_code ignored;
    std::filesystem::permissions(shared + "/at-start", std::filesystem::perms::owner_all, ignored);
    std::filesystem::permissions(shared + "/later", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(shared, ignored);
}

} // namespace
