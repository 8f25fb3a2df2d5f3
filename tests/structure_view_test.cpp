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
#include "harness.h"
#include "inspect/structure_source.h"
#include "key_stages.h"
#include "made_images.h"
#include "shell/command_loop.h"
#include "structure/structures.h"
#include "structure/value_inspector.h"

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
    RunResult Press(std::initializer_list<KeyCode> keys) {
        Keys(keys);
        return RunSteps(P, CommandLoop);
    }
    void GoTo(int64_t sector) {
        Keys({KeyF4});
        TypeText(std::to_string(sector));
        Keys({KeyEnter});
        RunSteps(P, CommandLoop);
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
    MAKE("truncate -s 16M " + disk);
    MAKE("printf 'label: dos\\nlabel-id: 0x1a2b3c4d\\nstart=2048, size=20480, type=e\\n"
         "start=22528, size=8192, type=83\\n' | sfdisk -q " +
         disk);
    MAKE("mkfs.fat -F 16 -s 1 -n VFAT16 -i 0BADF00D --offset 2048 " + disk + " 10240");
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
         {{KeyCtrlT}, nullptr},
         {toFirst,
          [&] {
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
