// The write journal: before a sector of a target is written, the bytes it
// held and the bytes that replace them are appended to the target's journal
// and made to reach the disk, so that the write can be undone, in the same
// run or a later one. The journals live in the user's state directory,
// vantor/journal, one append-only file per target.
//
// A record, little-endian, each one whole in itself:
//    0  8  magic 89h 'V' 'J' 'N' 'L' 0Dh 0Ah 1Ah
//    8  4  record length in bytes, from the magic to the checksum
//   12  2  format version (2)
//   14  1  kind: 1 a write, 2 the undo of a write
//   15  1  flags: bit 0, the target is a block device
//   16  8  sequence number (1 for the journal's first record)
//   24  8  the sequence number of the write an undo undoes (0 for a write)
//   32  8  time, microseconds since 1970-01-01 00:00 UTC (signed)
//   40  8  sector number
//   48  8  device: a file's file system, or a block device's own number
//   56  8  inode of a file (0 for a block device)
//   64  8  byte offset of sector 0 (a drive letter's offset; 0 otherwise)
//   72  2  n, the bytes written (1-512: a file's last sector may be short)
//   74  2  m, length of the medium's description (see DosFileIdentity)
//   76  4  p, length of the path as opened
//   80  4  q, length of a drive letter's image path (0 for other targets)
//   84  n  the bytes before the write
//      n  the bytes written
//      p  the path as opened, bytes as given
//      q  the image path
//      m  the medium
//     32  the keyed hash of every byte before it, with the journal's key
//  end  4  CRC-32 of every byte before it
// Magic, length and checksum keep their places in every later version, so
// that a reader skips a record of a version it does not know whole. A
// damaged record (a checksum that does not match, a record cut short) is
// skipped by looking for the next magic.
//
// Why the keyed hash: a record holds sector bytes, which anyone may choose
// (an image handed over), and a sector may hold a whole record, checksum
// and all. Looking for the next magic after damage finds such a record
// inside the bytes of a real one. Only a record whose keyed hash matches
// is taken: the key is random, kept in the journal directory for the user
// alone, so no one else can make one. (Sector bytes escaped so that the
// magic cannot occur in them would leave the paths and every other field
// to escape too, and a bit flipped by damage could still make a magic.)
//
// Version 1 records (the first format: a CRC, no key) cannot be told from
// planted ones. They are never undone; those at the start of a journal,
// before any damage or any record of another version, are listed, marked
// as of the earlier version; they stay in the file as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_journal_files.h"

// A journal keeps at least the newest KeepRecords records of its target and
// never grows past MaxBytes; older records are dropped first.
struct JournalLimits {
    size_t KeepRecords = 10000;
    uint64_t MaxBytes = uint64_t{64} << 20;
};

// The bytes a journal belongs to. Two targets that reach the same bytes
// (a hard link, a symbolic link, a drive letter on an image at offset 0 and
// the image itself) have one journal; the paths are kept to be shown. The
// medium tells a file from one that took a deleted file's inode number,
// and what a block device holds now from what its number held before.
struct JournalTarget {
    std::string Path;        // as opened: a file or device name, or "A:"
    std::string ImagePath;   // a drive letter's image or device; else empty
    DosFileIdentity Storage; // the file or block device that holds the bytes
    uint64_t Offset = 0;     // where sector 0 starts in it
    bool operator==(const JournalTarget&) const = default;
};
bool SameJournalTarget(const JournalTarget& a, const JournalTarget& b);
// The target of a file or block device opened under path. Not identified
// (the failure's words in DosJournalFailure) when it is neither, or when
// the medium in a block device cannot be told.
int FileJournalTarget(const std::string& path, const DosFile& file, JournalTarget& target);
// The target of a drive letter (0 = A:).
int DriveJournalTarget(int drive, JournalTarget& target);

enum class JournalRecordKind : uint8_t { Write = 1, Undo = 2 };

inline constexpr uint16_t JournalFormatVersion = 2;

struct JournalRecord {
    JournalRecordKind Kind = JournalRecordKind::Write;
    uint64_t Sequence = 0; // given when it is appended
    uint64_t Undoes = 0;   // an undo: the sequence number of the write it undoes
    int64_t Time = 0;      // microseconds since 1970-01-01 00:00 UTC
    uint64_t Sector = 0;
    std::vector<uint8_t> Before; // the sector's bytes before the write
    std::vector<uint8_t> After;  // the bytes written, as many as Before
    JournalTarget Target;
    // The version it was stored in: 1 for the first format, which no key
    // vouches for (its target has no medium).
    uint16_t Version = JournalFormatVersion;
    bool operator==(const JournalRecord&) const = default;
};

using JournalKey = DosJournalKey;

// A record as stored, its keyed hash made with key; empty when it cannot
// be stored (Before and After not of one length of 1-512 bytes, a path
// longer than 64 KiB, a medium's description longer than 4 KiB).
std::vector<uint8_t> EncodeJournalRecord(const JournalRecord& record, const JournalKey& key);

struct JournalScan {
    // The records of this version whose keyed hash the key makes, in the
    // order stored (oldest first), where each starts and its length.
    std::vector<JournalRecord> Records;
    std::vector<uint64_t> Starts;
    std::vector<uint64_t> Lengths;
    // Version 1 records at the start of the journal, before any damage or
    // other record, and where they start and end.
    std::vector<JournalRecord> Earlier;
    std::vector<uint64_t> EarlierStarts;
    std::vector<uint64_t> EarlierLengths;
    // Where the next record goes: the end of the bytes, less a record cut
    // short by a crash at their end (one whose length runs past the end,
    // with no record of the key after it).
    uint64_t ValidEnd = 0;
    uint64_t LastSequence = 0; // the highest sequence number of Records and Earlier
    size_t Damaged = 0;        // places where bytes were skipped
    size_t Whole = 0;          // records whose checksum matches, of any version and key
};
// Reads the records of a journal's bytes; damaged places are skipped. With
// no key (nullptr: the journal directory has none), no record of this
// version is taken.
JournalScan ScanJournal(const uint8_t* bytes, size_t size, const JournalKey* key);

// What a run knows of the journal file it appended to last, so that the
// next append need not read it again. Valid while the file keeps its
// identity and size: another run that appends to it or replaces it makes
// this run read it again.
struct JournalFileState {
    bool Valid = false;
    std::string Name;
    DosFileIdentity File;
    uint64_t Size = 0;
    uint64_t LastSequence = 0;
};

// The journals of a run.
struct WriteJournal {
    std::string Directory;   // where the journals live; empty when the user has no state directory
    std::string NoDirectory; // without one, why: the failure's words
    JournalLimits Limits;
    JournalFileState Known;
};
// The journals of the user: $XDG_STATE_HOME/vantor/journal, by default
// ~/.local/state/vantor/journal (see DosUserStateDirectory: never in
// another user's directory).
WriteJournal UserWriteJournal(const JournalLimits& limits = {});

// The name of a new journal file of the target: a readable hint from the
// name it was opened by (letters, digits and . _ + - only, never the path
// itself) and a hash of its identity. A journal file is found again by the
// hash alone, whatever name made it.
std::string JournalFileName(const JournalTarget& target);

struct JournalAppend {
    bool Durable = false;  // the record has reached the disk
    uint64_t Sequence = 0; // the number it was given
    std::string Failure;   // not durable: why, in the system's words or the program's
};
// Appends the record (giving it the journal's next sequence number and the
// keyed hash of the directory's key, made when it has none) and makes it
// reach the disk, with the directory entry of a journal file made for it.
// Not durable when the journal cannot be saved: no state directory, a
// directory or file that may not be written or is not the user's own (a
// journal file with another link is never written), a key that is not the
// user's alone, a full disk, a failing device, and a file at the
// journal's name that holds no record at all (it is no journal, or one
// damaged past reading: nothing of it is cut). A record cut short at the
// journal's end (a crash) is cut off first; other damage stays. A journal
// that would grow past its limit is rewritten first without its oldest
// records.
JournalAppend AppendJournalRecord(WriteJournal& journal, JournalRecord record);
// A write of length bytes to sector of target, before it is made.
JournalAppend RecordSectorWrite(WriteJournal& journal, const JournalTarget& target, uint64_t sector,
                                const uint8_t* before, const uint8_t* after, size_t length,
                                int64_t time);
// The undo of write (a record of target's journal, perhaps made under
// another of its names), before its Before bytes are written back over its
// After bytes.
JournalAppend RecordSectorUndo(WriteJournal& journal, const JournalTarget& target,
                               const JournalRecord& write, int64_t time);

// The records of target's journal that its key vouches for, oldest first;
// with earlier, the version 1 records of the target (never for a block
// device: they name no medium) as well. DosFileNotFound when the target has
// no journal.
int ReadJournal(const WriteJournal& journal, const JournalTarget& target,
                std::vector<JournalRecord>& records, std::vector<JournalRecord>* earlier = nullptr);

// Undo. A record whose After bytes are not on the target where it put them
// (a crash, or a failed write, between the record and the sector write) is
// a write that did not happen: its sector still holds its Before bytes.
// The bytes that followed a record are those of the next record of its
// sector, or the target's bytes now.

// Reads the bytes that sector of the target holds now (up to 512: fewer at
// the end of a file); false when it cannot be read.
using JournalSectorReader = std::function<bool(uint64_t sector, std::vector<uint8_t>& bytes)>;

enum class UndoOutcome {
    Undo,      // Write's After bytes are on the target: write its Before bytes back
    Changed,   // the sector holds other bytes now: nothing may be written
    Nothing,   // no write is left to undo
    ReadError, // a sector could not be read
};
struct UndoChoice {
    UndoOutcome Outcome = UndoOutcome::Nothing;
    JournalRecord Write; // the write to undo, or the one whose sector changed
};
// The newest write of the records (one target's) that is not undone and
// did happen. An undo record marks its write undone unless the undo did not
// happen itself.
UndoChoice ChooseUndo(const std::vector<JournalRecord>& records, const JournalSectorReader& read);

// A time of the journal in local time: "2026-12-24 08:15:02".
std::string JournalTimeText(int64_t time);
// One line for each record (of one target), newest first: its time, its
// sector, and marks: "undo" for an undo, "undone" for a write that an undo
// undid, "not written" for a record whose bytes never reached the target
// (a crash, or a failed write, between the record and the sector write;
// told with read, when given), "earlier version" for a record of version 1:
//   "2026-12-24 08:15:02  sector 12  undone"
std::vector<std::string> JournalListing(const std::vector<JournalRecord>& records,
                                        const JournalSectorReader* read = nullptr);
// The lines of target's journal, the earlier version's records among them;
// DosFileNotFound when it has no record.
int ListJournal(const WriteJournal& journal, const JournalTarget& target,
                std::vector<std::string>& lines, const JournalSectorReader* read = nullptr);
