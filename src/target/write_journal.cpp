// The write journal: records, their files, and undo.
#include "target/write_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <set>

namespace {

constexpr uint8_t Magic[8] = {0x89, 'V', 'J', 'N', 'L', 0x0D, 0x0A, 0x1A};
constexpr uint16_t FirstVersion = 1;
constexpr size_t HeaderBytes = 84;
constexpr size_t ChecksumBytes = 4;
constexpr size_t HashBytes = DosKeyedHashBytes;
// The part every version keeps: magic, length, version.
constexpr size_t LeadBytes = 14;
constexpr size_t MaxSectorBytes = 512;
constexpr size_t MaxPathBytes = size_t{64} << 10;
constexpr size_t MaxMediumBytes = size_t{4} << 10;
// No record of any version is longer: a length beyond it is damage.
constexpr size_t MaxRecordBytes = size_t{1} << 20;
constexpr uint8_t FlagBlockDevice = 1;

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    for (int i = 0; i < 2; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t Get(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// The record at p, whose checksum (and, for this version, keyed hash) has
// been found good; false when its fields do not make a record of version.
bool DecodeRecord(const uint8_t* p, size_t length, uint16_t version, JournalRecord& record) {
    bool first = version == FirstVersion;
    size_t trailer = first ? ChecksumBytes : HashBytes + ChecksumBytes;
    if (length < HeaderBytes + trailer) return false;
    uint8_t kind = p[14], flags = p[15];
    size_t n = Get(p + 72, 2), mediumLength = Get(p + 74, 2), pathLength = Get(p + 76, 4),
           imageLength = Get(p + 80, 4);
    if (kind != 1 && kind != 2) return false;
    if ((flags & ~FlagBlockDevice) != 0 || (first && mediumLength != 0)) return false;
    if (n == 0 || n > MaxSectorBytes || pathLength > MaxPathBytes || imageLength > MaxPathBytes ||
        mediumLength > MaxMediumBytes)
        return false;
    if (length != HeaderBytes + 2 * n + pathLength + imageLength + mediumLength + trailer)
        return false;
    record = JournalRecord{};
    record.Version = version;
    record.Kind = static_cast<JournalRecordKind>(kind);
    record.Sequence = Get(p + 16, 8);
    record.Undoes = Get(p + 24, 8);
    record.Time = static_cast<int64_t>(Get(p + 32, 8));
    record.Sector = Get(p + 40, 8);
    record.Target.Storage.BlockDevice = (flags & FlagBlockDevice) != 0;
    record.Target.Storage.Device = Get(p + 48, 8);
    record.Target.Storage.Inode = Get(p + 56, 8);
    record.Target.Offset = Get(p + 64, 8);
    const uint8_t* data = p + HeaderBytes;
    record.Before.assign(data, data + n);
    record.After.assign(data + n, data + 2 * n);
    const char* text = reinterpret_cast<const char*>(data + 2 * n);
    record.Target.Path.assign(text, pathLength);
    record.Target.ImagePath.assign(text + pathLength, imageLength);
    record.Target.Storage.Medium.assign(text + pathLength + imageLength, mediumLength);
    return record.Sequence != 0 &&
           (record.Kind == JournalRecordKind::Write) == (record.Undoes == 0);
}

// The keyed hash of a whole record of this version is the one that key
// makes: the program made it, for the user who holds the key.
bool Vouched(const uint8_t* p, size_t length, const JournalKey& key) {
    if (length < HashBytes + ChecksumBytes) return false;
    size_t hashed = length - HashBytes - ChecksumBytes;
    uint8_t hash[HashBytes];
    DosKeyedHash(key, p, hashed, hash);
    return std::memcmp(hash, p + hashed, HashBytes) == 0;
}

// Where the next magic after from starts (size when there is none).
size_t NextMagic(const uint8_t* bytes, size_t size, size_t from) {
    const uint8_t* found = std::search(bytes + from, bytes + size, Magic, Magic + sizeof Magic);
    return static_cast<size_t>(found - bytes);
}

// FNV-1a, 64 bits: a hash that stays the same in every build, since the
// journal's file name is made from it.
uint64_t StableHash(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xCBF29CE484222325u;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001B3u;
    return hash;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A part of a target's name that is safe in any file name: letters, digits
// and . _ + - only, not starting with ".", at most 32 characters.
std::string NameHint(const JournalTarget& target) {
    std::string name = BaseName(target.Path);
    if (!target.ImagePath.empty()) {
        std::string letter = target.Path.substr(0, target.Path.find(':'));
        name = letter + "-" + BaseName(target.ImagePath);
    }
    std::string hint;
    for (char c : name) {
        if (hint.size() == 32) break;
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '+' || c == '-' || (c == '.' && !hint.empty());
        hint += safe ? c : '_';
    }
    return hint.empty() ? "target" : hint;
}

std::string HexText(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A record of version 1 names no medium: it belongs to a file (never to a
// block device, whose number may have carried another medium since) of
// the same numbers and offset.
bool EarlierRecordOf(const JournalTarget& recorded, const JournalTarget& target) {
    return !target.Storage.BlockDevice && !recorded.Storage.BlockDevice &&
           recorded.Storage.Device == target.Storage.Device &&
           recorded.Storage.Inode == target.Storage.Inode && recorded.Offset == target.Offset;
}

} // namespace

bool SameJournalTarget(const JournalTarget& a, const JournalTarget& b) {
    return a.Storage == b.Storage && a.Offset == b.Offset;
}

int FileJournalTarget(const std::string& path, const DosFile& file, JournalTarget& target) {
    target = JournalTarget{};
    target.Path = path;
    return DosIdentifyFile(file, target.Storage);
}

int DriveJournalTarget(int drive, JournalTarget& target) {
    target = JournalTarget{};
    if (drive < 0 || drive >= 26) return DosGeneralFailure;
    target.Path = std::string(1, static_cast<char>('A' + drive)) + ":";
    if (!DosDriveImage(drive, target.ImagePath, target.Offset)) return DosPathNotFound;
    return DosIdentifyNamedFile(target.ImagePath, target.Storage);
}

std::vector<uint8_t> EncodeJournalRecord(const JournalRecord& record, const JournalKey& key) {
    size_t n = record.Before.size();
    const JournalTarget& target = record.Target;
    const std::string& medium = target.Storage.Medium;
    if (n == 0 || n > MaxSectorBytes || record.After.size() != n ||
        target.Path.size() > MaxPathBytes || target.ImagePath.size() > MaxPathBytes ||
        medium.size() > MaxMediumBytes)
        return {};
    size_t length = HeaderBytes + 2 * n + target.Path.size() + target.ImagePath.size() +
                    medium.size() + HashBytes + ChecksumBytes;
    std::vector<uint8_t> out;
    out.reserve(length);
    out.insert(out.end(), Magic, Magic + sizeof Magic);
    Put32(out, static_cast<uint32_t>(length));
    Put16(out, JournalFormatVersion);
    out.push_back(static_cast<uint8_t>(record.Kind));
    out.push_back(target.Storage.BlockDevice ? FlagBlockDevice : 0);
    Put64(out, record.Sequence);
    Put64(out, record.Undoes);
    Put64(out, static_cast<uint64_t>(record.Time));
    Put64(out, record.Sector);
    Put64(out, target.Storage.Device);
    Put64(out, target.Storage.Inode);
    Put64(out, target.Offset);
    Put16(out, static_cast<uint16_t>(n));
    Put16(out, static_cast<uint16_t>(medium.size()));
    Put32(out, static_cast<uint32_t>(target.Path.size()));
    Put32(out, static_cast<uint32_t>(target.ImagePath.size()));
    out.insert(out.end(), record.Before.begin(), record.Before.end());
    out.insert(out.end(), record.After.begin(), record.After.end());
    out.insert(out.end(), target.Path.begin(), target.Path.end());
    out.insert(out.end(), target.ImagePath.begin(), target.ImagePath.end());
    out.insert(out.end(), medium.begin(), medium.end());
    out.resize(out.size() + HashBytes);
    DosKeyedHash(key, out.data(), out.size() - HashBytes, out.data() + out.size() - HashBytes);
    Put32(out, DosCrc32(out.data(), out.size()));
    return out;
}

JournalScan ScanJournal(const uint8_t* bytes, size_t size, const JournalKey* key) {
    JournalScan scan;
    // Only whole records of version 1 from the start so far: the part of a
    // journal that an earlier version of the program wrote.
    bool leading = true;
    // The start of a record whose length runs past the end, when no whole
    // record has come after it: a record cut short by a crash (size: none).
    size_t torn = size;
    size_t at = 0;
    while (at < size) {
        size_t left = size - at;
        bool magic = std::memcmp(bytes + at, Magic, std::min(left, sizeof Magic)) == 0;
        if (magic && left < LeadBytes) {
            torn = std::min(torn, at);
            ++scan.Damaged;
            break;
        }
        size_t length = magic ? Get(bytes + at + 8, 4) : 0;
        bool sane = magic && length >= LeadBytes + ChecksumBytes && length <= MaxRecordBytes;
        if (sane && length > left) torn = std::min(torn, at);
        bool whole = sane && length <= left &&
                     DosCrc32(bytes + at, length - ChecksumBytes) ==
                         Get(bytes + at + length - ChecksumBytes, 4);
        if (!whole) {
            ++scan.Damaged;
            leading = false;
            at = NextMagic(bytes, size, at + 1);
            continue;
        }
        ++scan.Whole;
        torn = size;
        // A whole record of another version, one that the key does not
        // vouch for, and one whose fields make no record are passed over.
        uint16_t version = static_cast<uint16_t>(Get(bytes + at + 12, 2));
        JournalRecord record;
        if (version == JournalFormatVersion) {
            leading = false;
            if (key != nullptr && Vouched(bytes + at, length, *key) &&
                DecodeRecord(bytes + at, length, version, record)) {
                scan.LastSequence = std::max(scan.LastSequence, record.Sequence);
                scan.Records.push_back(std::move(record));
                scan.Starts.push_back(at);
                scan.Lengths.push_back(length);
            }
        } else if (version == FirstVersion && leading &&
                   DecodeRecord(bytes + at, length, version, record)) {
            scan.LastSequence = std::max(scan.LastSequence, record.Sequence);
            scan.Earlier.push_back(std::move(record));
            scan.EarlierStarts.push_back(at);
            scan.EarlierLengths.push_back(length);
        } else {
            leading = false;
        }
        at += length;
    }
    scan.ValidEnd = torn;
    return scan;
}

WriteJournal UserWriteJournal(const JournalLimits& limits) {
    WriteJournal journal;
    journal.Limits = limits;
    if (DosUserStateDirectory("vantor/journal", journal.Directory) != DosOk) {
        journal.Directory.clear();
        journal.NoDirectory = DosJournalFailure();
    }
    return journal;
}

namespace {

// How the name of every journal file of the target ends: the hash of its
// numbers (not of its medium: the records tell media apart, and a journal
// that an earlier version began is found again).
std::string NameEnding(const JournalTarget& target) {
    std::vector<uint8_t> identity;
    identity.push_back(target.Storage.BlockDevice ? FlagBlockDevice : 0);
    Put64(identity, target.Storage.Device);
    Put64(identity, target.Storage.Inode);
    Put64(identity, target.Offset);
    return "-" + HexText(StableHash(identity)) + ".journal";
}

// The name of the target's journal file in the directory, which a run that
// named the target otherwise may have made; empty when there is none.
std::string ExistingJournalName(const std::string& directory, const JournalTarget& target) {
    std::string ending = NameEnding(target);
    std::vector<DosDirEntry> entries;
    if (DosReadDirectory(directory, entries) != DosOk) return {};
    for (const DosDirEntry& entry : entries) {
        const std::string& name = entry.Name;
        if (!entry.IsDirectory && name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return name;
    }
    return {};
}

} // namespace

std::string JournalFileName(const JournalTarget& target) {
    return NameHint(target) + NameEnding(target);
}

namespace {

// The bytes of the rewritten journal: the newest of the records kept (the
// earlier version's at the start, then those of the key) that fit beside
// the new one, up to the limit's count with it, oldest first, then the new
// one. Empty when the new record alone is beyond the limit.
std::vector<uint8_t> ShortenedJournal(const std::vector<uint8_t>& stored, const JournalScan& scan,
                                      const std::vector<uint8_t>& added,
                                      const JournalLimits& limits) {
    if (added.size() > limits.MaxBytes) return {};
    std::vector<std::pair<uint64_t, uint64_t>> kept;
    for (size_t i = 0; i < scan.Earlier.size(); ++i)
        kept.emplace_back(scan.EarlierStarts[i], scan.EarlierLengths[i]);
    for (size_t i = 0; i < scan.Records.size(); ++i)
        kept.emplace_back(scan.Starts[i], scan.Lengths[i]);
    uint64_t room = limits.MaxBytes - added.size();
    size_t keep = 0;
    uint64_t bytes = 0;
    size_t count = kept.size();
    while (keep < count && keep + 1 < limits.KeepRecords) {
        uint64_t length = kept[count - 1 - keep].second;
        if (bytes + length > room) break;
        bytes += length;
        ++keep;
    }
    std::vector<uint8_t> out;
    out.reserve(bytes + added.size());
    for (size_t i = count - keep; i < count; ++i) {
        const uint8_t* start = stored.data() + kept[i].first;
        out.insert(out.end(), start, start + kept[i].second);
    }
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

// The lock file of a journal directory: a run that appends holds it, so
// that runs append one at a time and two runs that name a target
// differently never make two journal files for it. (A lock file rather
// than a lock on the directory: network file systems lock only files open
// for writing.)
const std::string LockFileName = ".lock";

struct OpenJournalFile {
    DosDirectory Dir;
    DosLockedFile Lock;
    DosLockedFile File;
    bool Created = false;
    ~OpenJournalFile() {
        DosCloseLockedFile(File);
        DosCloseLockedFile(Lock);
        DosCloseDirectory(Dir);
    }
};

// An append that did not reach the disk, and why.
JournalAppend NotSaved(const std::string& why) {
    return JournalAppend{false, 0, why};
}
JournalAppend Failed() {
    return NotSaved(DosJournalFailure());
}

// The journal file, locked, held open: the record is appended to it. The
// journal's file state is left invalid unless the record reached the disk.
JournalAppend AppendToFile(WriteJournal& journal, OpenJournalFile& open, const std::string& name,
                           JournalRecord& record, const JournalKey& key) {
    DosFileIdentity identity;
    uint64_t size = 0;
    if (DosIdentifyLockedFile(open.File, identity, size) != DosOk) return Failed();
    JournalFileState known = journal.Known;
    journal.Known = JournalFileState{};
    bool current =
        known.Valid && known.Name == name && known.File == identity && known.Size == size;
    std::vector<uint8_t> stored;
    JournalScan scan;
    uint64_t end = size, last = known.LastSequence;
    auto readStored = [&] {
        if (DosReadLockedFile(open.File, stored) != DosOk) return false;
        scan = ScanJournal(stored.data(), stored.size(), &key);
        end = scan.ValidEnd;
        last = scan.LastSequence;
        return true;
    };
    if (!current) {
        if (!readStored()) return Failed();
        // Bytes with no record in them are no journal of this program's (a
        // file put at its name), or one damaged past reading: nothing of
        // them is cut or written over.
        if (!stored.empty() && (scan.Whole == 0 || end == 0))
            return NotSaved("a journal file holds no record");
    }
    if (last == UINT64_MAX) return NotSaved("the journal's numbers have run out");

    record.Sequence = last + 1;
    std::vector<uint8_t> added = EncodeJournalRecord(record, key);
    if (added.empty()) return NotSaved("the record is too long");
    if (end + added.size() > journal.Limits.MaxBytes) {
        if (current && !readStored()) return Failed();
        std::vector<uint8_t> shortened = ShortenedJournal(stored, scan, added, journal.Limits);
        if (shortened.empty()) return NotSaved("the record is beyond the journal's size limit");
        if (DosReplaceLockedFile(open.Dir, name, shortened.data(), shortened.size()) != DosOk)
            return Failed();
        DosFileIdentity replaced;
        if (DosIdentifyNamedFile(journal.Directory + "/" + name, replaced) == DosOk)
            journal.Known =
                JournalFileState{true, name, replaced, shortened.size(), record.Sequence};
        return JournalAppend{true, record.Sequence, {}};
    }
    // A record cut short at the end (a crash) goes, so that the new record
    // follows the last whole one. Other damage stays as it is.
    if (size > end && DosTruncateLockedFile(open.File, end) != DosOk) return Failed();
    if (DosWriteLockedFile(open.File, end, added.data(), added.size()) != DosOk ||
        DosFlushLockedFile(open.File) != DosOk) {
        JournalAppend failed = Failed();
        DosTruncateLockedFile(open.File, end);
        return failed;
    }
    if (open.Created && DosFlushDirectory(open.Dir) != DosOk) return Failed();
    journal.Known = JournalFileState{true, name, identity, end + added.size(), record.Sequence};
    return JournalAppend{true, record.Sequence, {}};
}

} // namespace

JournalAppend AppendJournalRecord(WriteJournal& journal, JournalRecord record) {
    if (journal.Directory.empty()) return NotSaved(journal.NoDirectory);
    OpenJournalFile open;
    if (DosOpenPrivateDirectory(journal.Directory, true, open.Dir) != DosOk) return Failed();
    bool lockMade = false;
    if (DosOpenLockedFile(open.Dir, LockFileName, DosLock::Exclusive, true, open.Lock, lockMade) !=
        DosOk)
        return Failed();
    JournalKey key;
    if (DosReadJournalKey(open.Dir, true, key) != DosOk) return Failed();
    std::string name = ExistingJournalName(journal.Directory, record.Target);
    if (name.empty()) name = JournalFileName(record.Target);
    if (DosOpenLockedFile(open.Dir, name, DosLock::Exclusive, true, open.File, open.Created) !=
        DosOk)
        return Failed();
    return AppendToFile(journal, open, name, record, key);
}

JournalAppend RecordSectorWrite(WriteJournal& journal, const JournalTarget& target, uint64_t sector,
                                const uint8_t* before, const uint8_t* after, size_t length,
                                int64_t time) {
    JournalRecord record;
    record.Kind = JournalRecordKind::Write;
    record.Time = time;
    record.Sector = sector;
    record.Before.assign(before, before + length);
    record.After.assign(after, after + length);
    record.Target = target;
    return AppendJournalRecord(journal, std::move(record));
}

JournalAppend RecordSectorUndo(WriteJournal& journal, const JournalTarget& target,
                               const JournalRecord& write, int64_t time) {
    JournalRecord record;
    record.Kind = JournalRecordKind::Undo;
    record.Undoes = write.Sequence;
    record.Time = time;
    record.Sector = write.Sector;
    record.Before = write.After;
    record.After = write.Before;
    record.Target = target;
    return AppendJournalRecord(journal, std::move(record));
}

int ReadJournal(const WriteJournal& journal, const JournalTarget& target,
                std::vector<JournalRecord>& records, std::vector<JournalRecord>* earlier) {
    records.clear();
    if (earlier != nullptr) earlier->clear();
    if (journal.Directory.empty()) return DosFileNotFound;
    OpenJournalFile open;
    int result = DosOpenPrivateDirectory(journal.Directory, false, open.Dir);
    if (result == DosPathNotFound) return DosFileNotFound;
    if (result != DosOk) return result;
    std::string name = ExistingJournalName(journal.Directory, target);
    if (name.empty()) return DosFileNotFound;
    result = DosOpenLockedFile(open.Dir, name, DosLock::Shared, false, open.File, open.Created);
    if (result != DosOk) return result;
    std::vector<uint8_t> stored;
    result = DosReadLockedFile(open.File, stored);
    if (result != DosOk) return result;
    // Without a key of the user's alone, no record of this version is
    // vouched for.
    JournalKey key;
    bool keyed = DosReadJournalKey(open.Dir, false, key) == DosOk;
    JournalScan scan = ScanJournal(stored.data(), stored.size(), keyed ? &key : nullptr);
    // Another target whose identity gives the same file name keeps its
    // records apart; so does another medium in a block device.
    for (JournalRecord& record : scan.Records)
        if (SameJournalTarget(record.Target, target)) records.push_back(std::move(record));
    if (earlier != nullptr)
        for (JournalRecord& record : scan.Earlier)
            if (EarlierRecordOf(record.Target, target)) earlier->push_back(std::move(record));
    return DosOk;
}

// Undo.

namespace {

// The state bytes hold the record's bytes (the state may be longer: a
// whole sector read from the target).
bool Holds(const std::vector<uint8_t>& state, const std::vector<uint8_t>& bytes) {
    return state.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), state.begin());
}

struct UndoWalk {
    const std::vector<JournalRecord>& Records;
    const JournalSectorReader& Read;
    std::vector<size_t> Order;                       // indexes by sequence number
    std::vector<size_t> NextOnSector;                // the next record of the same sector, or none
    std::map<uint64_t, std::vector<size_t>> UndosOf; // sequence of a write -> its undos
    std::map<uint64_t, std::vector<uint8_t>> Now;    // sectors read from the target
    static constexpr size_t None = SIZE_MAX;

    UndoWalk(const std::vector<JournalRecord>& records, const JournalSectorReader& read)
        : Records(records), Read(read), Order(records.size()), NextOnSector(records.size(), None) {
        std::iota(Order.begin(), Order.end(), size_t{0});
        std::stable_sort(Order.begin(), Order.end(), [&](size_t a, size_t b) {
            return records[a].Sequence < records[b].Sequence;
        });
        std::map<uint64_t, size_t> lastOnSector;
        for (size_t i : Order) {
            auto it = lastOnSector.find(records[i].Sector);
            if (it != lastOnSector.end()) NextOnSector[it->second] = i;
            lastOnSector[records[i].Sector] = i;
            if (records[i].Kind == JournalRecordKind::Undo) UndosOf[records[i].Undoes].push_back(i);
        }
    }

    // The target's bytes of sector now; nullptr when they cannot be read.
    const std::vector<uint8_t>* SectorNow(uint64_t sector) {
        auto it = Now.find(sector);
        if (it != Now.end()) return &it->second;
        std::vector<uint8_t> bytes;
        if (!Read(sector, bytes)) return nullptr;
        return &Now.emplace(sector, std::move(bytes)).first->second;
    }

    // Whether record i happened: false when what followed it on its sector
    // still holds its Before bytes and not its After bytes. Empty when the
    // target could not be read.
    std::optional<bool> Happened(size_t i) {
        const JournalRecord& record = Records[i];
        const std::vector<uint8_t>* followed =
            NextOnSector[i] != None ? &Records[NextOnSector[i]].Before : SectorNow(record.Sector);
        if (followed == nullptr) return std::nullopt;
        return !(Holds(*followed, record.Before) && !Holds(*followed, record.After));
    }

    // Whether an undo that happened names the write.
    std::optional<bool> Undone(const JournalRecord& write) {
        auto it = UndosOf.find(write.Sequence);
        if (it == UndosOf.end()) return false;
        for (size_t u : it->second) {
            std::optional<bool> happened = Happened(u);
            if (!happened || *happened) return happened;
        }
        return false;
    }

    UndoChoice Choose() {
        for (auto it = Order.rbegin(); it != Order.rend(); ++it) {
            const JournalRecord& write = Records[*it];
            if (write.Kind != JournalRecordKind::Write) continue;
            std::optional<bool> undone = Undone(write);
            if (!undone) return UndoChoice{UndoOutcome::ReadError, write};
            if (*undone) continue;
            std::optional<bool> happened = Happened(*it);
            if (!happened) return UndoChoice{UndoOutcome::ReadError, write};
            if (!*happened) continue;
            const std::vector<uint8_t>* now = SectorNow(write.Sector);
            if (now == nullptr) return UndoChoice{UndoOutcome::ReadError, write};
            return UndoChoice{Holds(*now, write.After) ? UndoOutcome::Undo : UndoOutcome::Changed,
                              write};
        }
        return UndoChoice{};
    }
};

} // namespace

UndoChoice ChooseUndo(const std::vector<JournalRecord>& records, const JournalSectorReader& read) {
    return UndoWalk(records, read).Choose();
}

// Listing.

std::string JournalTimeText(int64_t time) {
    DosDateTime t = DosLocalDateTime(time);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second);
    return text;
}

std::vector<std::string> JournalListing(const std::vector<JournalRecord>& records,
                                        const JournalSectorReader* read) {
    // The records of this version and of the earlier one are told apart:
    // only the first can be compared with the target.
    std::vector<JournalRecord> current;
    std::vector<size_t> currentIndex(records.size(), UndoWalk::None);
    std::set<uint64_t> named, namedEarlier;
    for (size_t i = 0; i < records.size(); ++i) {
        const JournalRecord& record = records[i];
        bool earlier = record.Version != JournalFormatVersion;
        if (record.Kind == JournalRecordKind::Undo)
            (earlier ? namedEarlier : named).insert(record.Undoes);
        if (!earlier) {
            currentIndex[i] = current.size();
            current.push_back(record);
        }
    }
    std::optional<UndoWalk> walk;
    if (read != nullptr) walk.emplace(current, *read);

    std::vector<size_t> newestFirst(records.size());
    std::iota(newestFirst.begin(), newestFirst.end(), size_t{0});
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [&](size_t a, size_t b) { return records[a].Sequence > records[b].Sequence; });
    std::vector<std::string> lines;
    for (size_t i : newestFirst) {
        const JournalRecord& record = records[i];
        bool earlier = currentIndex[i] == UndoWalk::None;
        bool undo = record.Kind == JournalRecordKind::Undo;
        std::optional<bool> happened, undone;
        if (walk && !earlier) {
            happened = walk->Happened(currentIndex[i]);
            if (!undo) undone = walk->Undone(record);
        }
        if (!undo && !undone) undone = (earlier ? namedEarlier : named).count(record.Sequence) != 0;
        std::string line =
            JournalTimeText(record.Time) + "  sector " + std::to_string(record.Sector);
        if (undo) {
            line += "  undo";
        } else if (*undone) {
            line += "  undone";
        }
        if (happened == false) line += "  not written";
        if (earlier) line += "  earlier version";
        lines.push_back(line);
    }
    return lines;
}

int ListJournal(const WriteJournal& journal, const JournalTarget& target,
                std::vector<std::string>& lines, const JournalSectorReader* read) {
    lines.clear();
    std::vector<JournalRecord> records, earlier;
    int result = ReadJournal(journal, target, records, &earlier);
    if (result != DosOk) return result;
    records.insert(records.end(), earlier.begin(), earlier.end());
    if (records.empty()) return DosFileNotFound;
    lines = JournalListing(records, read);
    return DosOk;
}
