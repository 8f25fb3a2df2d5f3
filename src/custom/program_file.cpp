// Finding the program's own file and reading and writing its settings
// record.
#include "custom/program_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "custom/settings_block.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_replace_file.h"
#include "platform/pc/pc.h"
#include "state/version.h"
#include "ui/line_editor.h"

namespace {

// The prompt for the program's file name: the text on row 5 and the field
// on row 6, which scrolls for a path longer than its 70 columns.
constexpr int PromptRow = 5;
constexpr int FieldRow = 6;
constexpr int FieldColumn = 5;
constexpr int FieldWidth = 70; // the prompt area cleared afterwards
constexpr int MessageRow = 7;
constexpr int MessageColumn = 5;
constexpr int MessageWidth = 74; // up to the window's right frame

std::string RunningProgramFile(const CustomState& custom) {
    return custom.ProgramFileForTest.empty() ? DosProgramPath() : custom.ProgramFileForTest;
}

// The file-name prompt; false after Esc. F3 and F4, which end the line
// editor on this screen, take the name like Enter.
bool AskProgramFileName(const std::string& start, std::string& name) {
    WriteAt(PromptRow, 5, 0x07,
            "Enter the filename you have chosen for Vantor " + std::string(ShownVersion) + ": ");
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
bool ReadProgramFile(const std::string& name, std::vector<uint8_t>& bytes) {
    return DosReadWholeFile(name, LargestProgramFile, bytes) == DosOk;
}

// Where the settings record is in the program file as it is now.
int64_t LocateRecord(const std::string& name, std::vector<uint8_t>& bytes) {
    if (!ReadProgramFile(name, bytes)) return -1;
    return FindSettingsRecord(bytes.data(), bytes.size());
}

} // namespace

void SetProgramFileForTest(Program& p, const std::string& path) {
    p.Custom->ProgramFileForTest = path;
}

// The platform is a DOS of version 3 or later, which tells the program its
// own file: the name is asked for only after that file could not be used
// (a DOS older than 2.0, refused, or 2, which does not tell, never runs
// here).
ProgramFileSearch FindProgramFile(CustomState& custom) {
    bool failedBefore = false;
    for (;;) {
        std::string name;
        if (failedBefore) {
            // After a failure the field offers the name that failed.
            if (!AskProgramFileName(custom.ProgramFileName, name))
                return ProgramFileSearch::Escaped;
        } else {
            name = RunningProgramFile(custom);
        }
        custom.ProgramFileName = name;
        if (DosCanReplaceFile(custom.ProgramFileName)) return ProgramFileSearch::Found;
        ShowCannotOpen(custom.ProgramFileName);
        failedBefore = true;
    }
}

bool ReadSettingsRecord(Program& p, Settings& working) {
    working.NoConfirm = p.Settings.NoConfirm;
    working.HexValues = p.Settings.HexValues;
    for (int k = 1; k <= ColourSlotCount; ++k)
        working.Colours[k - 1] = SlotAttr(p.Palette, k);

    CustomState& custom = *p.Custom;
    std::vector<uint8_t> bytes;
    custom.RecordOffset = LocateRecord(custom.ProgramFileName, bytes);
    if (custom.RecordOffset < 0) return false;
    std::memcpy(p.View.SectorBuffer, bytes.data() + custom.RecordOffset, SectorSize);
    return true;
}

bool ReadStoredSettings(const Program& p, Settings& working) {
    if (p.Custom->RecordOffset < 0) return false;
    working = SettingsFromRecord(p.View.SectorBuffer);
    return true;
}

bool SaveSettingsRecord(Program& p, const Settings& working) {
    const CustomState& custom = *p.Custom;
    if (custom.RecordOffset < 0) return false;
    SettingsIntoRecord(working, p.View.SectorBuffer);
    // The record goes back only to where it was read from, and only while
    // the file still holds it there: a file rebuilt or replaced meanwhile
    // is left alone.
    std::vector<uint8_t> bytes;
    if (LocateRecord(custom.ProgramFileName, bytes) != custom.RecordOffset) return false;
    return DosReplaceFileRecord(custom.ProgramFileName, static_cast<uint64_t>(custom.RecordOffset),
                                p.View.SectorBuffer, SectorSize) == DosOk;
}
