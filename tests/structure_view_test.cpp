// The data window (Ctrl-D) and the structure view (Ctrl-T) driven through
// the whole program: scripted keys on targets made at test time, the
// screen read back, the edit buffer and the target compared with what the
// making tools were told and what the reading tools report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/main_screen.h"
#include "edit/edit_mode.h"
#include "examine/structure_source.h"
#include "harness.h"
#include "key_stages.h"
#include "made_images.h"
#include "process.h"
#include "read_mode_script.h"
#include "shell/command_loop.h"
#include "structure/data_values.h"
#include "structure/structures.h"
#include "tmux_session.h"

namespace {

// The grid's columns of byte k (from 1).
int DigitColumnOf(int k) {
    return 2 * ((k - 1) % 24) + 7;
}
int CharColumnOf(int k) {
    return (k - 1) % 24 + 56;
}

// The data window's lines stand on rows 4 to 23, from column 3 on the
// left, 43 on the right.
constexpr int DataLeftColumn = 3;
constexpr int DataRightColumn = 43;
// The structure view: a field's row from row 4 (offset, name, check mark,
// value), the title in the top edge.
constexpr int ViewFirstRow = 4;
constexpr int ViewNameColumn = 8;
constexpr int ViewCheckColumn = 40;
constexpr int ViewValueColumn = 42;
constexpr uint8_t CheckHoldsMark = 0xFB;

// The column where the data window's lines stand, or 0 when it is not on
// the screen with the lines for that place.
int DataWindowColumn(const std::vector<std::string>& lines) {
    for (int column : {DataLeftColumn, DataRightColumn}) {
        bool all = true;
        for (size_t i = 0; i < lines.size(); ++i)
            all = all && TextAt(4 + static_cast<int>(i), column, InspectorLineWidth) == lines[i];
        if (all) return column;
    }
    return 0;
}

std::vector<std::string> CoreLines(const uint8_t* bytes, int valid, int position) {
    return InspectorLines(
        InspectValues(std::span<const uint8_t>(bytes, static_cast<size_t>(valid)), position));
}

class StructureView : public ::testing::Test {
  protected:
    Program P;
    std::string Path;

    void Open(const std::string& path) {
        Path = path;
        const RunResult r = RunProgram(P, {Path});
        ASSERT_TRUE(r.KeysRanOut) << "exit " << r.ExitCode;
    }
    RunResult Press(std::initializer_list<KeyCode> keys) { return PressInLoop(P, keys); }
    void GoTo(int64_t sector) {
        PressInLoop(P, {KeyF4}, std::to_string(sector), {KeyEnter});
        ASSERT_EQ(P.View.CurrentSector, sector);
    }
    std::vector<KeyCode> Downs(int n) {
        return std::vector<KeyCode>(static_cast<size_t>(n), KeyDown);
    }
    std::vector<KeyCode> Typed(const std::string& text) { return {text.begin(), text.end()}; }

    // The fields the view shows at the current sector as kind: the same
    // reading of the target and its layout as the view's.
    std::vector<StructureField> FieldsHere(StructureKind kind) {
        StructureAt at;
        at.Context = ContextOfSector(P.Target, *P.Layout, P.View.CurrentSector);
        at.Kind = kind;
        ReadStructureBytes(P.Target,
                           {P.View.SectorBuffer, static_cast<size_t>(P.View.SectorLength)}, at);
        DecodeStructureAt(P.Target, at);
        return at.Decoded.Fields;
    }
    // The row of the field named name (counted from 0).
    int RowIndex(const std::vector<StructureField>& fields, const std::string& name) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].Name == name) return static_cast<int>(i);
        ADD_FAILURE() << "no field " << name;
        return 0;
    }
    const StructureField& FieldNamed(const std::vector<StructureField>& fields,
                                     const std::string& name) {
        return fields[static_cast<size_t>(RowIndex(fields, name))];
    }
    // The row on the screen of field index, with the window not scrolled.
    std::string ShownName(int index) {
        return TextAt(ViewFirstRow + index, ViewNameColumn, static_cast<int>(31));
    }
    uint8_t ShownCheck(int index) { return CharAt(ViewFirstRow + index, ViewCheckColumn); }
    std::string ShownValue(int index, int length) {
        return TextAt(ViewFirstRow + index, ViewValueColumn, length);
    }
    bool TitleShown(const std::string& title) {
        return RowText(3).find(title) != std::string::npos;
    }
    std::string Buffer(int offset, int length) {
        return {reinterpret_cast<const char*>(P.View.SectorBuffer) + offset,
                static_cast<size_t>(length)};
    }
};

// Edit mode: the window follows the cursor and the bytes typed, stays on
// the half away from the cell typed into, closes on Ctrl-D or on Esc,
// which leaves edit mode open.
TEST_F(StructureView, TheDataWindowFollowsTheEditCursorAndNeverCoversIt) {
    const std::string bytes = PatternBytes(1024, 11);
    const std::string path = TempDir() + "/data.bin";
    WriteFileBytes(path, bytes);
    Open(path);

    std::vector<KeyStage> stages{{{KeyF3, KeyCtrlD}, nullptr}};
    // Byte k under the cursor (Right goes to its low digit, then to the
    // next byte): its lines are the core's, and the cells typed into (the
    // digits, or the character after Tab) are in view.
    auto at = [&](int k, bool hex) {
        return [&, k, hex] {
            const std::vector<std::string> lines = CoreLines(P.View.SectorBuffer, 512, k - 1);
            const int column = DataWindowColumn(lines);
            ASSERT_NE(column, 0) << "byte " << k;
            const int cursor = hex ? DigitColumnOf(k) : CharColumnOf(k);
            const bool covered = cursor + 1 >= column - 1 && cursor <= column + InspectorLineWidth;
            EXPECT_FALSE(covered) << "byte " << k << (hex ? " digits" : " character");
            EXPECT_NE(RowText(3).find("Data at offset " + std::to_string(k - 1)),
                      std::string::npos);
        };
    };
    stages.back().Check = at(1, true);
    for (int k = 2; k <= 24; ++k)
        stages.push_back({{KeyRight, KeyRight}, at(k, true)});
    stages.push_back({{KeyDown, KeyTab}, at(48, false)});
    for (int k = 37; k >= 26; k -= 11)
        stages.push_back({std::vector<KeyCode>(11, KeyLeft), at(k, false)});

    // Typed bytes are read at once; Ctrl-D closes it, and Esc after Ctrl-D
    // closes it alone.
    stages.push_back({{KeyTab, '4', '1', KeyLeft}, [&] {
                          EXPECT_EQ(P.View.SectorBuffer[25], 0x41);
                          EXPECT_NE(DataWindowColumn(CoreLines(P.View.SectorBuffer, 512, 25)), 0);
                      }});
    const std::vector<KeyStage> closing{
        {{KeyCtrlD}, [&] { EXPECT_EQ(RowText(3).find("Data at offset"), std::string::npos); }},
        {{KeyCtrlD, KeyEsc},
         [&] {
             EXPECT_EQ(RowText(3).find("Data at offset"), std::string::npos);
             EXPECT_EQ(TextAt(2, 64, 6), " Edit ");
         }},
        {{KeyEsc}, [&] {
             EXPECT_EQ(TextAt(2, 64, 6), " Read ");
             EXPECT_EQ(ReadFileBytes(Path), bytes);
         }}};
    stages.insert(stages.end(), closing.begin(), closing.end());
    RunStages(stages, [&] { CommandLoop(P); });
}

// A short last sector: the values that run past its valid bytes are the
// core's "-" ones, not those of the bytes after them in the buffer.
TEST_F(StructureView, TheDataWindowReadsOnlyTheValidBytes) {
    const std::string path = TempDir() + "/short.bin";
    WriteFileBytes(path, PatternBytes(512 + 20, 4));
    Open(path);
    RunStages({{{KeyPgDn, KeyF3, KeyCtrlD, KeyEnd},
                [&] {
                    ASSERT_EQ(P.View.SectorLength, 20);
                    const int position = P.Edit->EditByte - 1;
                    EXPECT_NE(DataWindowColumn(CoreLines(P.View.SectorBuffer, 20, position)), 0);
                    EXPECT_EQ(DataWindowColumn(CoreLines(P.View.SectorBuffer, 512, position)), 0);
                }}},
              [&] { CommandLoop(P); });
}

// Read mode: byte 0, or the byte that an offset sought has marked; a key
// closes the window and leaves the screen as it was.
TEST_F(StructureView, CtrlDInReadModeShowsByteZeroOrTheMarkedByte) {
    const std::string path = TempDir() + "/data.bin";
    WriteFileBytes(path, PatternBytes(2048, 9));
    Open(path);
    const std::vector<uint8_t> before = ScreenImage();
    RunStages({{{KeyCtrlD},
                [&] { EXPECT_NE(DataWindowColumn(CoreLines(P.View.SectorBuffer, 512, 0)), 0); }},
               {{KeyDown}, [&] { EXPECT_TRUE(ScreenImage() == before); }}},
              [&] { CommandLoop(P); });
    EXPECT_EQ(P.View.CurrentSector, 0) << "the key that closes the window does nothing more";
    Keys({KeyShiftF4});
    TypeText("600");
    Keys({KeyEnter});
    RunSteps(P, CommandLoop);
    ASSERT_TRUE(P.View.FoundShown);
    ASSERT_EQ(P.View.FoundPos, 88);
    RunStages({{{KeyCtrlD},
                [&] {
                    const std::vector<std::string> lines = CoreLines(P.View.SectorBuffer, 512, 88);
                    const int column = DataWindowColumn(lines);
                    ASSERT_NE(column, 0);
                    // Byte 88 (row 6, column 39 of the digits) stays in view.
                    EXPECT_GT(column, DigitColumnOf(89) + 1);
                }},
               {{KeyEsc}, nullptr}},
              [&] { CommandLoop(P); });
}

// An MBR disk whose first partition holds FAT16: the rows are what sfdisk
// was told and reports; Enter on the partition's first sector goes there,
// where the layout makes the view a boot sector; Left and Right read it as
// other kinds; Esc leaves the screen as it was.
TEST_F(StructureView, MbrRowsFollowThePartitionToItsBootSector) {
    NEED_TOOLS("sfdisk", "mkfs.fat", "fsstat");
    const std::string disk = TempDir() + "/view-mbr.img";
    ASSERT_NO_FATAL_FAILURE(MakeMbrFat16Disk(disk));
    Open(disk);
    const std::vector<StructureField> mbr = FieldsHere(StructureKind::Mbr);
    const int first = RowIndex(mbr, "Partition 1 first sector");
    const int second = RowIndex(mbr, "Partition 2 sectors");
    const std::vector<uint8_t> before = ScreenImage();

    std::vector<KeyCode> toFirst = Downs(first);
    toFirst.push_back(KeyEnter);
    RunStages(
        {{{KeyCtrlT},
          [&] {
              EXPECT_TRUE(TitleShown("MBR"));
              EXPECT_EQ(ShownName(first).substr(0, 24), "Partition 1 first sector");
              EXPECT_EQ(ShownValue(first, 11), "2048 (800h)");
              EXPECT_EQ(ShownName(second).substr(0, 19), "Partition 2 sectors");
              EXPECT_EQ(ShownValue(second, 12), "8192 (2000h)");
              const int signature = RowIndex(mbr, "Boot signature");
              if (signature < 19) {
                  EXPECT_EQ(ShownCheck(signature), CheckHoldsMark);
              }
          }},
         {{KeyEsc}, [&] { EXPECT_TRUE(ScreenImage() == before); }},
         // The first sector's field marked by Shift-F4: the view keeps the
         // mark, the move clears it as F4 does.
         {{KeyShiftF4, '4', '5', '4', KeyEnter, KeyCtrlT}, [&] { EXPECT_TRUE(P.View.FoundShown); }},
         {toFirst,
          [&] {
              EXPECT_FALSE(P.View.FoundShown);
              EXPECT_EQ(P.View.CurrentSector, 2048);
              EXPECT_EQ(TextAt(3, 7, 6), "EB3C90");
          }},
         {{KeyCtrlT},
          [&] {
              EXPECT_TRUE(TitleShown("FAT12/16 boot sector"));
              const std::vector<StructureField> boot = FieldsHere(StructureKind::FatBoot);
              const int label = RowIndex(boot, "Volume label");
              EXPECT_EQ(ShownValue(label, 13), "\"VFAT16\"     ");
              EXPECT_EQ(ShownValue(RowIndex(boot, "Volume serial"), 9), "195948557");
          }},
         {{KeyRight}, [&] { EXPECT_TRUE(TitleShown("FAT32 boot sector (not recognised here)")); }},
         {{KeyLeft, KeyLeft}, [&] { EXPECT_TRUE(TitleShown("GPT entries")); }},
         {{KeyEsc}, nullptr}},
        [&] { CommandLoop(P); });
    EXPECT_EQ(P.View.CurrentSector, 2048);
    const std::string dump = Shell("sfdisk --dump " + disk).Output;
    EXPECT_NE(dump.find("start=        2048, size=       20480"), std::string::npos) << dump;
}

// FAT12: Enter on a directory entry's first cluster lands on the file's
// first sector, whose bytes are the file's.
TEST_F(StructureView, ADirectoryEntrysFirstClusterLeadsToTheFile) {
    NEED_TOOLS("mkfs.fat", "mcopy", "fsstat");
    const std::string dir = TempDir() + "/view-fat12";
    MAKE("mkdir -p " + dir);
    const std::string image = dir + "/floppy.img";
    MAKE("mkfs.fat -C -F 12 -n VANTOR12 -s 2 " + image + " 1440");
    const std::string content = PatternBytes(3000, 21);
    WriteFileBytes(dir + "/FILE.BIN", content);
    MAKE("cd " + dir + " && MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " FILE.BIN ::/");
    const std::string fsstat = Shell("fsstat " + image).Output;
    const size_t at = fsstat.find("** Root Directory: ");
    ASSERT_NE(at, std::string::npos) << fsstat;
    const int64_t root = std::stoll(fsstat.substr(at + 19));
    Open(image);
    GoTo(root);
    const std::vector<StructureField> entries = FieldsHere(StructureKind::FatDirectory);
    int row = -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Value == "\"FILE.BIN\"") row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    const std::string entry = entries[static_cast<size_t>(row)].Name;
    const int cluster = RowIndex(entries, entry.substr(0, entry.size() - 4) + "first cluster");
    std::vector<KeyCode> keys = Downs(cluster);
    keys.push_back(KeyEnter);
    RunStages(
        {{{KeyCtrlT}, [&] { EXPECT_TRUE(TitleShown("FAT directory entries")); }}, {keys, nullptr}},
        [&] { CommandLoop(P); });
    EXPECT_EQ(P.View.CurrentSector, *entries[static_cast<size_t>(cluster)].Sector);
    EXPECT_EQ(Buffer(0, 512), content.substr(0, 512));
}

// A GPT disk: both CRCs hold; a field's new value in edit mode makes the
// header's CRC fail, the recomputed one is offered and taken only after
// Y, and F4 writes a header that sfdisk reads with the new value.
TEST_F(StructureView, GptCrcsHoldFailAfterAnEditAndAreOfferedAgain) {
    NEED_TOOLS("sfdisk");
    const std::string disk = TempDir() + "/view-gpt.img";
    MAKE("truncate -s 8M " + disk);
    MAKE("printf 'label: gpt\\nstart=2048, size=4096, type=L\\n' | sfdisk -q " + disk);
    Open(disk);
    GoTo(1);
    const std::vector<StructureField> header = FieldsHere(StructureKind::GptHeader);
    const int headerCrc = RowIndex(header, "Header CRC32");
    const int arrayCrc = RowIndex(header, "Entry array CRC32");
    const int firstUsable = RowIndex(header, "First usable LBA");
    const StructureField& usable = FieldNamed(header, "First usable LBA");
    const std::string made = Shell("sfdisk --dump " + disk).Output;
    ASSERT_NE(made.find("first-lba: " + std::to_string(usable.Number) + "\n"), std::string::npos)
        << made;
    // A first usable sector 8 sectors sooner, still before the partition.
    const uint64_t sooner = usable.Number - 8;
    const std::string original = ReadFileBytes(disk);
    auto question = [] { return RowText(10).find("Checksum") != std::string::npos; };

    std::vector<KeyCode> edit = Downs(firstUsable);
    edit.push_back(KeyEnter);
    std::vector<KeyCode> value = Typed(std::to_string(sooner));
    value.push_back(KeyEnter);
    std::vector<KeyCode> back(static_cast<size_t>(firstUsable - headerCrc), KeyUp);
    back.push_back(KeyEnter);
    RunStages({{{KeyF3, KeyCtrlT},
                [&] {
                    EXPECT_EQ(ShownCheck(headerCrc), CheckHoldsMark);
                    EXPECT_EQ(ShownCheck(arrayCrc), CheckHoldsMark);
                }},
               {edit, [&] { EXPECT_NE(RowText(12).find("New value:"), std::string::npos); }},
               {value, [&] { EXPECT_TRUE(question()); }},
               {{'n'},
                [&] {
                    uint64_t stored = 0;
                    std::memcpy(&stored, P.View.SectorBuffer + usable.Offset, 8);
                    EXPECT_EQ(stored, sooner);
                    EXPECT_EQ(ShownCheck(headerCrc), 'x');
                    EXPECT_EQ(ShownCheck(arrayCrc), CheckHoldsMark);
                }},
               {back, [&] { EXPECT_TRUE(question()); }},
               {{'y'},
                [&] {
                    EXPECT_EQ(ShownCheck(headerCrc), CheckHoldsMark);
                    const std::optional<uint32_t> crc = GptHeaderCrc(
                        std::span<const uint8_t>(P.View.SectorBuffer, static_cast<size_t>(512)));
                    ASSERT_TRUE(crc);
                    uint32_t stored = 0;
                    std::memcpy(&stored, P.View.SectorBuffer + 16, 4);
                    EXPECT_EQ(stored, *crc);
                    EXPECT_TRUE(ReadFileBytes(disk) == original) << "nothing written yet";
                }},
               {{KeyEsc, KeyF4}, nullptr},
               {{'y'}, nullptr}},
              [&] { CommandLoop(P); });
    const std::string dump = Shell("sfdisk --dump " + disk).Output;
    EXPECT_NE(dump.find("first-lba: " + std::to_string(sooner) + "\n"), std::string::npos) << dump;
}

} // namespace

// A FAT16 boot sector in edit mode: a field's new value goes into the
// edit buffer as its little-endian bytes at its offset, marked as changed;
// Esc leaves the target as it was; F4 and Y write it, and the write is
// journaled as any edit's (Ctrl-U puts the old bytes back).
class FieldEdit : public StructureView {
  protected:
    void SetUp() override {
        if (!HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
        Image = TempDir() + "/fat16.img";
        MAKE("mkfs.fat -C -F 16 -s 4 -n VFAT16 -i 0BADF00D " + Image + " 20480");
        Original = ReadFileBytes(Image);
        Open(Image);
        Boot = FieldsHere(StructureKind::FatBoot);
    }
    // The keys from read mode to the number window of the field named.
    std::vector<KeyCode> ToValue(const std::string& name) {
        std::vector<KeyCode> keys{KeyF3, KeyCtrlT};
        const std::vector<KeyCode> downs = Downs(RowIndex(Boot, name));
        keys.insert(keys.end(), downs.begin(), downs.end());
        keys.push_back(KeyEnter);
        return keys;
    }
    std::vector<KeyCode> Entered(const std::string& text) {
        std::vector<KeyCode> keys = Typed(text);
        keys.push_back(KeyEnter);
        return keys;
    }
    int ByteAttr(int k) { return AttrAt(3 + (k - 1) / 24, DigitColumnOf(k)); }
    std::string Image, Original;
    std::vector<StructureField> Boot;
};

TEST_F(FieldEdit, ANewValueIsItsLittleEndianBytesAtTheFieldsOffsetAndEscWritesNothing) {
    const StructureField serial = FieldNamed(Boot, "Volume serial");
    ASSERT_EQ(serial.Number, 0x0BADF00Du);
    const int row = RowIndex(Boot, "Volume serial");
    RunStages({{ToValue("Volume serial"),
                [&] {
                    EXPECT_NE(RowText(11).find("Now:       195948557"), std::string::npos);
                    EXPECT_NE(RowText(12).find("New value:"), std::string::npos);
                }},
               {Entered("0x11223344"),
                [&] {
                    EXPECT_EQ(Buffer(serial.Offset, 4), "\x44\x33\x22\x11");
                    EXPECT_EQ(Buffer(0, serial.Offset), Original.substr(0, serial.Offset));
                    EXPECT_EQ(Buffer(serial.Offset + 4, 512 - serial.Offset - 4),
                              Original.substr(serial.Offset + 4, 512 - serial.Offset - 4));
                    EXPECT_EQ(ShownValue(row, 21), "287454020 (11223344h)");
                }},
               {{KeyEsc},
                [&] {
                    for (int k = serial.Offset + 1; k <= serial.Offset + 4; ++k)
                        EXPECT_EQ(ByteAttr(k), AttrChanged(P.Palette)) << k;
                    EXPECT_NE(ByteAttr(serial.Offset + 5), AttrChanged(P.Palette));
                    EXPECT_EQ(TextAt(2, 64, 6), " Edit ");
                }},
               {{KeyEsc},
                [&] {
                    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
                    EXPECT_TRUE(ReadFileBytes(Image) == Original);
                }}},
              [&] { CommandLoop(P); });
}

// Values the field cannot hold, and texts that are no number, change no
// byte: a message says why (with its tone; it stays up for seconds that
// the test clock does not wait).
TEST_F(FieldEdit, AValueThatDoesNotFitOrIsNoNumberChangesNothing) {
    struct Case {
        const char* Field;
        const char* Typed;
    };
    const Case cases[] = {
        {"Sectors per cluster", "256"},
        {"Bytes per sector", "0x10000"},
        {"Volume serial", "-1"},
        {"Volume serial", "12x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " " + c.Typed);
        int bells = 0;
        RunStages({{ToValue(c.Field), [&] { bells = HeadlessBellCount(); }},
                   {Entered(c.Typed),
                    [&] {
                        EXPECT_EQ(HeadlessBellCount(), bells + 1);
                        EXPECT_EQ(Buffer(0, 512), Original.substr(0, 512));
                    }},
                   {{KeyEsc, KeyEsc}, nullptr}},
                  [&] { CommandLoop(P); });
        EXPECT_EQ(TextAt(2, 64, 6), " Read ");
    }
    EXPECT_TRUE(ReadFileBytes(Image) == Original);
}

TEST_F(FieldEdit, F4AndYesWriteTheFieldAndTheWriteIsJournaled) {
    const StructureField spc = FieldNamed(Boot, "Sectors per cluster");
    ASSERT_EQ(spc.Number, 4u);
    std::string written = Original;
    written[static_cast<size_t>(spc.Offset)] = 8;
    RunStages({{ToValue("Sectors per cluster"), nullptr},
               {Entered("8"), nullptr},
               {{KeyEsc, KeyF4}, nullptr},
               {{'y'},
                [&] {
                    EXPECT_EQ(TextAt(2, 64, 6), " Read ");
                    EXPECT_TRUE(ReadFileBytes(Image) == written);
                }},
               {{KeyCtrlU}, nullptr},
               {{'y'}, [&] { EXPECT_TRUE(ReadFileBytes(Image) == Original); }}},
              [&] { CommandLoop(P); });
}

// A field whose bytes are not in the sector being edited takes no value:
// the second sector of an ext superblock (edited from that sector), and
// the bytes past a file's short last sector, which are no part of it.
TEST_F(StructureView, AFieldOutsideTheSectorBeingEditedTakesNoValue) {
    NEED_TOOLS("mkfs.ext4");
    struct Case {
        std::string Image;
        int64_t Sector;
        StructureKind Kind;
        const char* Field;
    };
    const std::string ext = TempDir() + "/outside-ext.img";
    MAKE("mkfs.ext4 -q -F -b 4096 " + ext + " 8M");
    const std::string shortFile = TempDir() + "/outside-short.bin";
    WriteFileBytes(shortFile, PatternBytes(100, 2));
    for (const Case& c : {Case{ext, 2, StructureKind::ExtSuperblock, "Checksum"},
                          Case{shortFile, 0, StructureKind::Mbr, "Partition 1 first sector"}}) {
        SCOPED_TRACE(c.Field);
        Open(c.Image);
        if (c.Sector != 0) GoTo(c.Sector);
        const std::vector<StructureField> fields = FieldsHere(c.Kind);
        const std::string before = Buffer(0, P.View.SectorLength);
        std::vector<KeyCode> keys{KeyF3, KeyCtrlT};
        const std::vector<KeyCode> downs = Downs(RowIndex(fields, c.Field));
        keys.insert(keys.end(), downs.begin(), downs.end());
        int bells = 0;
        RunStages({{keys,
                    [&] {
                        EXPECT_TRUE(TitleShown(StructureKindName(c.Kind)));
                        bells = HeadlessBellCount();
                    }},
                   {{KeyEnter},
                    [&] {
                        EXPECT_EQ(HeadlessBellCount(), bells + 1);
                        EXPECT_EQ(RowText(12).find("New value:"), std::string::npos);
                        EXPECT_EQ(Buffer(0, P.View.SectorLength), before);
                    }},
                   {{KeyEsc, KeyEsc}, nullptr}},
                  [&] { CommandLoop(P); });
    }
}

// --struct: the rows as OFFSET NAME VALUE lines (tabs between them, the
// notes after), the kind chosen as Ctrl-T chooses it or named; 2, and no
// rows, for a sector that does not hold the kind or any kind, or one past
// the end.
TEST(StructBatch, PrintsTheRowsOrFailsWithTwo) {
    NEED_TOOLS("sfdisk", "mkfs.fat");
    const std::string disk = TempDir() + "/batch-mbr.img";
    ASSERT_NO_FATAL_FAILURE(MakeMbrFat16Disk(disk));
    auto run = [&](std::vector<std::string> options) {
        options.insert(options.begin(), VANTOR_BINARY);
        options.push_back(disk);
        return RunProcess(options);
    };
    const ProcessResult mbr = run({"--struct", "auto", "--sector", "0"});
    EXPECT_EQ(mbr.Status, 0) << mbr.Err;
    EXPECT_NE(mbr.Out.find("\n450\tPartition 1 type\t14 (0Eh)\tFAT16 (LBA)\n"), std::string::npos)
        << mbr.Out;
    EXPECT_NE(mbr.Out.find("\n454\tPartition 1 first sector\t2048 (800h)\tsector 2048\n"),
              std::string::npos);
    EXPECT_NE(mbr.Out.find("\tBoot signature\t"), std::string::npos);
    EXPECT_NE(mbr.Out.find("check holds"), std::string::npos);

    // The layout names the partition's first sector a boot sector.
    const ProcessResult boot = run({"--struct=auto", "--sector=0x800", "--hex"});
    EXPECT_EQ(boot.Status, 0) << boot.Err;
    EXPECT_NE(boot.Out.find("\n27\tVolume serial\t195948557 (0BADF00Dh)\t0BAD-F00D\n"),
              std::string::npos)
        << boot.Out;
    // The kind named gives the rows that auto chose.
    const ProcessResult named = run({"--struct", "fat", "--sector", "2048"});
    EXPECT_EQ(named.Status, 0);
    EXPECT_EQ(named.Out, run({"--struct", "auto", "--sector", "2048"}).Out);

    struct Refused {
        std::vector<std::string> Options;
        const char* Told;
    };
    const Refused refused[] = {
        {{"--struct", "ntfs", "--sector", "2048"},
         "vantor: sector 2048 does not hold the structure 'NTFS boot sector'\n"},
        {{"--struct", "auto", "--sector", "5"},
         "vantor: sector 5 holds none of the structures known"},
        {{"--struct", "mbr", "--sector", "32768"}, "32768"},
    };
    for (const Refused& r : refused) {
        const ProcessResult result = run(r.Options);
        EXPECT_EQ(result.Status, 2) << r.Told;
        EXPECT_EQ(result.Out, "") << r.Told;
        EXPECT_NE(result.Err.find(r.Told), std::string::npos) << result.Err;
    }
}

// Through a real terminal: Ctrl-T and Ctrl-D reach the program as the
// control bytes a terminal sends, and draw their windows.
TEST(StructureViewTerminal, CtrlTAndCtrlDDrawTheirWindows) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    NEED_TOOLS("sfdisk");
    TmuxSession session;
    const std::string disk = session.Directory() + "/disk.img";
    MAKE("truncate -s 4M " + disk);
    MAKE("printf 'label: dos\\nstart=2048, size=4096, type=83\\n' | sfdisk -q " + disk);
    ASSERT_TRUE(session.Start({VANTOR_BINARY, disk}));
    ASSERT_TRUE(session.WaitFor("Sector:")) << session.Screen();
    session.Key("C-t");
    ASSERT_TRUE(session.WaitFor("[ MBR ]")) << session.Screen();
    EXPECT_TRUE(session.Shows("Partition 1 first sector")) << session.Screen();
    session.Key("Escape");
    ASSERT_TRUE(session.WaitForGone("[ MBR ]")) << session.Screen();
    session.Key("F3");
    ASSERT_TRUE(session.WaitFor("Edit")) << session.Screen();
    session.Key("C-d");
    ASSERT_TRUE(session.WaitFor("Data at offset 0")) << session.Screen();
    session.Key("Right");
    session.Key("Right");
    ASSERT_TRUE(session.WaitFor("Data at offset 1")) << session.Screen();
    session.Key("C-d");
    ASSERT_TRUE(session.WaitForGone("Data at offset")) << session.Screen();
}

// The value of the row named name in --struct's output (empty when there
// is none).
std::string StructValue(const std::string& rows, const std::string& name) {
    const std::string key = "\t" + name + "\t";
    const size_t at = rows.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return rows.substr(start, rows.find_first_of("\t\n", start) - start);
}

// The kinds that span sectors are read whole from the target: an ext4
// superblock in a partition (1024 bytes from the partition's third sector,
// its checksum in the second of them) and an ISO 9660 volume descriptor
// (2048 bytes), as dumpe2fs and isoinfo report them.
TEST(StructBatch, StructuresThatSpanSectorsAreReadWhole) {
    NEED_TOOLS("sfdisk", "mkfs.ext4", "dumpe2fs", "genisoimage", "isoinfo");
    const std::string dir = TempDir();
    const std::string disk = dir + "/ext-disk.img", fs = dir + "/ext.img";
    MAKE("truncate -s 16M " + disk);
    MAKE("printf 'label: dos\\nstart=2048, size=20480, type=83\\n' | sfdisk -q " + disk);
    MAKE("mkfs.ext4 -q -F -b 4096 -L vext4 " + fs + " 10M");
    MAKE("dd if=" + fs + " of=" + disk + " bs=512 seek=2048 conv=notrunc status=none");
    const std::string dump = Shell("dumpe2fs -h " + fs).Output;
    const ProcessResult ext =
        RunProcess({VANTOR_BINARY, "--struct", "auto", "--sector", "2050", disk});
    ASSERT_EQ(ext.Status, 0) << ext.Err;
    auto reported = [&](const std::string& key) {
        const size_t at = dump.find("\n" + key);
        if (at == std::string::npos) return std::string("none");
        const size_t start = dump.find_first_not_of(' ', at + 1 + key.size());
        return dump.substr(start, dump.find('\n', start) - start);
    };
    const std::string blocks = reported("Block count:");
    EXPECT_EQ(StructValue(ext.Out, "Blocks").substr(0, blocks.size() + 1), blocks + " ");
    EXPECT_EQ(StructValue(ext.Out, "UUID"), reported("Filesystem UUID:"));
    EXPECT_EQ(StructValue(ext.Out, "Volume name"), "\"vext4\"");
    uint32_t checksum = 0;
    const std::string bytes = ReadFileBytes(disk).substr((2050 + 1) * 512 + 508, 4);
    std::memcpy(&checksum, bytes.data(), 4);
    EXPECT_EQ(StructValue(ext.Out, "Checksum").substr(0, std::to_string(checksum).size()),
              std::to_string(checksum));
    EXPECT_NE(ext.Out.find("\n1020\tChecksum\t"), std::string::npos);

    const std::string iso = dir + "/disc.iso";
    MAKE("mkdir -p " + dir +
         "/disc && genisoimage -quiet -V VANTORISO -A 'A LONG APPLICATION "
         "NAME' -o " +
         iso + " " + dir + "/disc");
    const ProcessResult volume =
        RunProcess({VANTOR_BINARY, "--struct", "iso", "--sector", "64", iso});
    ASSERT_EQ(volume.Status, 0) << volume.Err;
    const std::string info = Shell("isoinfo -d -i " + iso).Output;
    EXPECT_NE(info.find("Volume id: VANTORISO"), std::string::npos);
    EXPECT_EQ(StructValue(volume.Out, "Volume identifier"), "\"VANTORISO\"");
    EXPECT_NE(info.find("Application id: A LONG APPLICATION NAME"), std::string::npos);
    EXPECT_EQ(StructValue(volume.Out, "Application"), "\"A LONG APPLICATION NAME\"");
    EXPECT_NE(volume.Out.find("\n574\tApplication\t"), std::string::npos);
}
