// Drive letters with absolute sector access. The letters are mapped by the
// mtools configuration (/etc/mtools.conf, ~/.mtoolsrc, $MTOOLSRC, in that
// order), read the first time a drive is asked for. A drive's file is
// opened on its first use and stays open until it is closed (a drive chosen
// as the target anew), the drives are reset or the run ends.
//
// The error word of a failed absolute read or write is built as on the PC:
// the firmware's status in the high byte, the DOS critical-error code in the
// low byte.
//   0101h  no such drive letter (unknown unit)
//   8002h  the letter is not mapped, or its file cannot be opened (not ready)
//   0300h  write to a drive that could only be opened for reading
//          (write-protected)
//   0408h  the sector lies beyond the end of the disk (sector not found)
//   200Bh  the device failed to read (read fault)
//   200Ah  the device failed to write (write fault)
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/mtools_config.h"

// The configuration text.

namespace {

enum class TokenKind { Word, Equals, Text };

struct Token {
    TokenKind Kind;
    std::string Value;
};

std::vector<Token> Tokenize(const std::string& text) {
    std::vector<Token> tokens;
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '#') {
            while (i < n && text[i] != '\n')
                ++i;
        } else if (c == '=') {
            tokens.push_back({TokenKind::Equals, "="});
            ++i;
        } else if (c == '"' || c == '\'') {
            // A quoted value ends at its closing quote, or at the end of the
            // line when that is missing.
            size_t start = ++i;
            while (i < n && text[i] != c && text[i] != '\n')
                ++i;
            tokens.push_back({TokenKind::Text, text.substr(start, i - start)});
            if (i < n && text[i] == c) ++i;
        } else {
            size_t start = i;
            while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '=' &&
                   text[i] != '#' && text[i] != '"' && text[i] != '\'')
                ++i;
            tokens.push_back({TokenKind::Word, text.substr(start, i - start)});
        }
    }
    return tokens;
}

std::string LowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "a:" or "A:" -> 0; -1 when the word is not a letter and a colon.
int DriveOfWord(const std::string& word) {
    if (word.size() != 2 || word[1] != ':') return -1;
    int letter = std::tolower(static_cast<unsigned char>(word[0]));
    if (letter < 'a' || letter > 'z') return -1;
    return letter - 'a';
}

} // namespace

bool ParseMtoolsNumber(const std::string& text, uint64_t& value) {
    value = 0;
    if (text.empty()) return false;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    size_t i = hex ? 2 : 0;
    uint64_t base = hex ? 16 : 10;
    for (; i < text.size(); ++i) {
        int c = std::tolower(static_cast<unsigned char>(text[i]));
        uint64_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint64_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<uint64_t>(c - 'a' + 10);
        } else {
            return false;
        }
        if (value > (UINT64_MAX - digit) / base) return false;
        value = value * base + digit;
    }
    return true;
}

void ParseMtoolsConfig(const std::string& text, MtoolsTable& table) {
    std::vector<Token> tokens = Tokenize(text);
    int current = -1; // the drive whose definition is being read
    bool bad = false;
    auto finish = [&]() {
        if (current < 0) return;
        MtoolsDrive& drive = table[current];
        drive.Usable = !bad && !drive.File.empty();
        current = -1;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.Kind != TokenKind::Word) continue;
        std::string word = LowerCase(token.Value);
        if (word.rfind("drive", 0) == 0 &&
            !(i + 1 < tokens.size() && tokens[i + 1].Kind == TokenKind::Equals)) {
            finish();
            // Only "drive x:" starts a definition; other forms of the keyword
            // end the one before, and what follows them is ignored.
            if (word == "drive" && i + 1 < tokens.size() && tokens[i + 1].Kind == TokenKind::Word) {
                int letter = DriveOfWord(tokens[i + 1].Value);
                if (letter >= 0) {
                    table[letter] = MtoolsDrive{};
                    table[letter].Defined = true;
                    current = letter;
                    bad = false;
                    ++i;
                }
            }
            continue;
        }
        bool assignment = i + 2 < tokens.size() && tokens[i + 1].Kind == TokenKind::Equals &&
                          tokens[i + 2].Kind != TokenKind::Equals;
        if (!assignment) continue; // a flag
        const std::string& value = tokens[i + 2].Value;
        i += 2;
        if (current < 0) continue; // a global variable
        MtoolsDrive& drive = table[current];
        if (word == "file") {
            drive.File = value;
        } else if (word == "offset") {
            if (!ParseMtoolsNumber(value, drive.Offset)) bad = true;
        } else if (word == "partition") {
            uint64_t number = 0;
            if (!ParseMtoolsNumber(value, number) || number < 1 || number > 4) {
                bad = true;
            } else {
                drive.Partition = static_cast<int>(number);
            }
        }
    }
    finish();
}

// The drives of the run.

namespace {

constexpr uint64_t SectorBytes = 512;

struct Drive {
    bool Tried = false; // its file was opened once (it stays open)
    DosFile File;
    bool ReadOnly = false;
    std::string InUse;             // why it is read-only, when the system uses its file
    uint64_t Base = 0;             // byte offset of sector 0
    uint64_t PartitionSectors = 0; // 0: up to the end of the file
};

// The drive table: the letters as the configuration maps them and each
// drive's open file. One, as DOS keeps one table of its drives.
struct DriveTable {
    bool ConfigurationRead = false;
    MtoolsTable Mappings;
    std::array<Drive, 26> Drives;
    // ReadOnly: no drive of the run is opened for writing.
    DosAccess Access = DosAccess::ReadWrite;
};

DriveTable Disks;

// A configuration is a regular file of a sane size. Anything else named
// in its place (a device that never ends, a FIFO that no one writes) is
// not read, and neither is a larger file, which could be cut in the middle
// of a name.
constexpr size_t LargestConfiguration = 1 << 20;

void ReadConfigurationFile(const std::string& path) {
    if (path.empty()) return;
    std::vector<uint8_t> bytes;
    if (DosReadWholeFile(path, LargestConfiguration, bytes) != DosOk) return;
    ParseMtoolsConfig(std::string(bytes.begin(), bytes.end()), Disks.Mappings);
}

void ReadConfiguration() {
    if (Disks.ConfigurationRead) return;
    Disks.ConfigurationRead = true;
    Disks.Mappings = MtoolsTable{};
    ReadConfigurationFile("/etc/mtools.conf");
    if (const char* home = std::getenv("HOME"); home && *home)
        ReadConfigurationFile(std::string(home) + "/.mtoolsrc");
    if (const char* rc = std::getenv("MTOOLSRC"); rc && *rc) ReadConfigurationFile(rc);
}

uint32_t LittleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Finds the partition's place from the partition table at the drive's
// offset. A table without its 55h AAh signature or an empty entry leaves
// the drive without a disk.
bool LocatePartition(Drive& drive, int partition) {
    uint8_t mbr[SectorBytes];
    size_t got = 0;
    if (DosReadAt(drive.File, drive.Base, mbr, SectorBytes, got) != DosOk || got != SectorBytes)
        return false;
    if (mbr[510] != 0x55 || mbr[511] != 0xAA) return false;
    const uint8_t* entry = mbr + 446 + 16 * (partition - 1);
    uint64_t start = LittleEndian32(entry + 8);
    uint64_t count = LittleEndian32(entry + 12);
    if (count == 0) return false;
    drive.Base += start * SectorBytes;
    drive.PartitionSectors = count;
    return true;
}

// The drive with its file open, or nullptr when it has no disk.
Drive* OpenDrive(int number) {
    if (number < 0 || number >= 26) return nullptr;
    ReadConfiguration();
    const MtoolsDrive& mapping = Disks.Mappings[number];
    if (!mapping.Defined || !mapping.Usable) return nullptr;
    Drive& drive = Disks.Drives[number];
    if (drive.Tried && DosFileIsOpen(drive.File)) return &drive;
    // Not yet opened, or its file was closed at the end of a run: (re)open.
    drive = Drive{};
    int result = DosAccessDenied;
    if (Disks.Access == DosAccess::ReadWrite)
        result = DosOpenFile(mapping.File, DosAccess::ReadWrite, drive.File);
    drive.ReadOnly = result != DosOk;
    // A file the user may not write, or one that the system uses (a
    // mounted image, a busy device), is a write-protected disk.
    if (result == DosAccessDenied) {
        drive.InUse = DosInUseReason();
        result = DosOpenFile(mapping.File, DosAccess::ReadOnly, drive.File);
    }
    if (result != DosOk) return nullptr;
    drive.Base = mapping.Offset;
    if (mapping.Partition != 0 && !LocatePartition(drive, mapping.Partition)) {
        DosCloseFile(drive.File);
        drive = Drive{};
        return nullptr;
    }
    drive.Tried = true;
    return &drive;
}

uint64_t SectorCountOf(const Drive& drive) {
    uint64_t size = 0;
    if (DosFileSize(drive.File, size) != DosOk || size <= drive.Base) return 0;
    uint64_t sectors = (size - drive.Base) / SectorBytes;
    if (drive.PartitionSectors != 0 && drive.PartitionSectors < sectors)
        sectors = drive.PartitionSectors;
    return sectors;
}

constexpr int ErrorUnknownUnit = 0x0101;
constexpr int ErrorNotReady = 0x8002;
constexpr int ErrorWriteProtect = 0x0300;
constexpr int ErrorSectorNotFound = 0x0408;
constexpr int ErrorReadFault = 0x200B;
constexpr int ErrorWriteFault = 0x200A;

int DriveError(int number) {
    return number < 0 || number >= 26 ? ErrorUnknownUnit : ErrorNotReady;
}

} // namespace

bool DosDriveExists(int drive) {
    return OpenDrive(drive) != nullptr;
}

uint64_t DosDriveSectorCount(int drive) {
    Drive* d = OpenDrive(drive);
    return d ? SectorCountOf(*d) : 0;
}

bool DosDriveReadOnly(int drive) {
    Drive* d = OpenDrive(drive);
    return d && d->ReadOnly;
}

std::string DosDriveInUseReason(int drive) {
    Drive* d = OpenDrive(drive);
    return d ? d->InUse : std::string();
}

void DosCloseDrive(int drive) {
    if (drive < 0 || drive >= 26) return;
    Drive& d = Disks.Drives[drive];
    if (DosFileIsOpen(d.File)) DosCloseFile(d.File);
    d = Drive{};
}

int AbsoluteDiskRead(int drive, uint64_t sector, uint8_t* buffer) {
    Drive* d = OpenDrive(drive);
    if (!d) return DriveError(drive);
    if (d->PartitionSectors != 0 && sector >= d->PartitionSectors) return ErrorSectorNotFound;
    if (sector > (UINT64_MAX - d->Base) / SectorBytes) return ErrorSectorNotFound;
    size_t got = 0;
    if (DosReadAt(d->File, d->Base + sector * SectorBytes, buffer, SectorBytes, got) != DosOk)
        return ErrorReadFault;
    if (got != SectorBytes) {
        for (size_t i = got; i < SectorBytes; ++i)
            buffer[i] = 0;
        return ErrorSectorNotFound;
    }
    return 0;
}

bool DosDiskBlockOffset(const DosDiskPlace& place, uint64_t sector, uint64_t count,
                        uint64_t& offset) {
    uint64_t room = (UINT64_MAX - place.Base) / SectorBytes;
    if (count > room || sector > room - count) return false;
    if (place.Sectors != 0 && (count > place.Sectors || sector > place.Sectors - count))
        return false;
    offset = place.Base + sector * SectorBytes;
    return true;
}

bool DosFindDiskPlace(int drive, DosDiskPlace& place) {
    place = DosDiskPlace{};
    Drive* d = OpenDrive(drive);
    if (!d) return false;
    place.File = d->File;
    place.Base = d->Base;
    place.Sectors = d->PartitionSectors;
    return true;
}

int AbsoluteDiskReadSectors(int drive, uint64_t sector, int count, uint8_t* buffer) {
    DosDiskPlace place;
    if (!DosFindDiskPlace(drive, place)) return DriveError(drive);
    uint64_t n = count > 0 ? static_cast<uint64_t>(count) : 0;
    uint64_t offset = 0;
    if (n > 1 && DosDiskBlockOffset(place, sector, n, offset)) {
        size_t got = 0;
        if (DosReadAt(place.File, offset, buffer, n * SectorBytes, got) == DosOk &&
            got == n * SectorBytes)
            return 0;
    }
    for (uint64_t k = 0; k < n; ++k) {
        int result = AbsoluteDiskRead(drive, sector + k, buffer + k * SectorBytes);
        if (result != 0) return result;
    }
    return 0;
}

int AbsoluteDiskWrite(int drive, uint64_t sector, const uint8_t* buffer) {
    Drive* d = OpenDrive(drive);
    if (!d) return DriveError(drive);
    if (d->ReadOnly) return ErrorWriteProtect;
    // A disk does not grow: a sector beyond its end is not found, and the
    // image file is never extended.
    if (sector >= SectorCountOf(*d)) return ErrorSectorNotFound;
    size_t written = 0;
    if (DosWriteAt(d->File, d->Base + sector * SectorBytes, buffer, SectorBytes, written) !=
            DosOk ||
        written != SectorBytes)
        return ErrorWriteFault;
    if (DosFlushFile(d->File) != DosOk) return ErrorWriteFault;
    return 0;
}

void DosSetDriveAccess(DosAccess access) {
    Disks.Access = access;
}

void DosResetDrives() {
    for (Drive& drive : Disks.Drives) {
        if (DosFileIsOpen(drive.File)) DosCloseFile(drive.File);
    }
    Disks = DriveTable{};
}

DosFile DosDriveFile(int drive) {
    Drive* opened = OpenDrive(drive);
    return opened != nullptr ? opened->File : DosFile{};
}

bool DosDriveImage(int drive, std::string& path, uint64_t& offset) {
    Drive* opened = OpenDrive(drive);
    if (opened == nullptr) return false;
    path = Disks.Mappings[drive].File;
    offset = opened->Base;
    return true;
}
