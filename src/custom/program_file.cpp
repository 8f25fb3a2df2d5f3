// Finding the program's own file and reading and writing its settings
// record.
#include "custom/program_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "custom/settings_block.h"
#include "platform/dos.h"
#include "platform/dos_replace_file.h"
#include "platform/pc.h"
#include "shell/command_loop.h"
#include "ui/line_editor.h"

Settings WorkingSettings;
std::string ProgramFileName;

namespace {

std::string ProgramFileForTest;
// Where the record read by this pass of the screen starts in the file; -1
// when no record was read whole.
int64_t RecordOffset = -1;

// The prompt for the program's file name: the text on row 5 and the field
// on row 6, which scrolls for a path longer than its 70 columns.
constexpr int PromptRow = 5;
constexpr int FieldRow = 6;
constexpr int FieldColumn = 5;
constexpr int FieldWidth = 70; // the prompt area cleared afterwards
constexpr int MessageRow = 7;
constexpr int MessageColumn = 5;
constexpr int MessageWidth = 74; // up to the window's right frame

std::string RunningProgramFile() {
    return ProgramFileForTest.empty() ? DosProgramPath() : ProgramFileForTest;
}

[[noreturn]] void RefuseOldDos() {
    ConsoleSetTextAttribute(0x0F);
    ConsoleClearScreen();
    ConsoleWriteLine("Vantor will not work with DOS versions earlier than 2.0.");
    WaitSeconds(3);
    ExitProgram();
}

// The file-name prompt; false after Esc. F3 and F4, which end the line
// editor on this screen, take the name like Enter.
bool AskProgramFileName(const std::string& start, std::string& name) {
    WriteAt(PromptRow, 5, 0x07, "Enter the filename you have chosen for Vantor 6.6: ");
    name = start;
    KeyCode exitKey = 0;
    LineEditor(FieldRow, FieldColumn, FieldWidth, 0x0E, name, exitKey,
               {.Kind = FieldKind::Path, .ExitOnF3F4 = true});
    return exitKey != KeyEsc;
}

// " Cannot find or open NAME - try again! ", blinking, then steady, then
// made invisible. A name too long for the line is shown by its end.
void ShowCannotOpen(const std::string& name) {
    const std::string before = " Cannot find or open ";
    const std::string after = " - try again! ";
    const size_t room = MessageWidth - before.size() - after.size();
    std::string text = before + ScreenName(name, room) + after;
    WriteAt(MessageRow, MessageColumn, 0xF0, text);
    WaitSeconds(2);
    WriteAt(MessageRow, MessageColumn, 0x70, text);
    WaitSeconds(2);
    // The line is made invisible over 70 columns, further when the text
    // runs on.
    PaintRegion(MessageRow, MessageColumn, 1, std::max(70, static_cast<int>(text.size())), 0x00);
}

// The program file is a regular file of a program's size. A name typed at
// the prompt may be a disk image of many gigabytes, or a FIFO: neither is
// read into memory or waited for.
constexpr size_t LargestProgramFile = size_t{256} << 20;

// The whole program file, read through one short opening.
bool ReadProgramFile(std::vector<uint8_t>& bytes) {
    return DosReadWholeFile(ProgramFileName, LargestProgramFile, bytes) == DosOk;
}

// Where the settings record is in the program file as it is now.
int64_t LocateRecord(std::vector<uint8_t>& bytes) {
    if (!ReadProgramFile(bytes)) return -1;
    return FindSettingsRecord(bytes.data(), bytes.size());
}

} // namespace

void SetProgramFileForTest(const std::string& path) {
    ProgramFileForTest = path;
}

bool FindProgramFile() {
    bool failedBefore = false;
    for (;;) {
        int version = DosVersionMajor();
        if (version < 2) RefuseOldDos();
        std::string name;
        if (version == 2 || failedBefore) {
            // After a failure the field offers the name that failed.
            std::string start = failedBefore ? ProgramFileName : "VANTOR66.EXE";
            if (!AskProgramFileName(start, name)) return false;
        } else {
            name = RunningProgramFile();
        }
        ProgramFileName = name;
        if (DosCanReplaceFile(ProgramFileName)) return true;
        ShowCannotOpen(ProgramFileName);
        failedBefore = true;
    }
}

bool ReadSettingsRecord(Settings& working) {
    working.NoConfirm = State.Settings.NoConfirm;
    working.HexValues = State.Settings.HexValues;
    for (int k = 1; k <= ColourSlotCount; ++k)
        working.Colours[k - 1] = SlotAttr(k);

    std::vector<uint8_t> bytes;
    RecordOffset = LocateRecord(bytes);
    if (RecordOffset < 0) return false;
    std::memcpy(State.View.SectorBuffer, bytes.data() + RecordOffset, SectorSize);
    return true;
}

bool ReadStoredSettings(Settings& working) {
    if (RecordOffset < 0) return false;
    working = SettingsFromRecord(State.View.SectorBuffer);
    return true;
}

bool SaveSettingsRecord(const Settings& working) {
    if (RecordOffset < 0) return false;
    SettingsIntoRecord(working, State.View.SectorBuffer);
    // The record goes back only to where it was read from, and only while
    // the file still holds it there: a file rebuilt or replaced meanwhile
    // is left alone.
    std::vector<uint8_t> bytes;
    if (LocateRecord(bytes) != RecordOffset) return false;
    return DosReplaceFileRecord(ProgramFileName, static_cast<uint64_t>(RecordOffset),
                                State.View.SectorBuffer, SectorSize) == DosOk;
}
