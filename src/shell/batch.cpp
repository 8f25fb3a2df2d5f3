// The batch run: the pattern and the sectors from the command line, the
// target opened for reading only, then the search (the search module's
// scan) or the dump (the printed block's lines, as Ctrl-P makes them),
// written to standard output.
#include "shell/batch.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "examine/structure_source.h"
#include "explore/layout_batch.h"
#include "layout/layout.h"
#include "platform/dos/batch_console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_images.h"
#include "platform/dos/dos_readahead.h"
#include "print/print_sectors.h"
#include "search/batch_find.h"
#include "search/hex_entry.h"
#include "search/scanner.h"
#include "state/session.h"
#include "state/target.h"
#include "target/open_target.h"

namespace {

constexpr int ExitFound = 0;
constexpr int ExitNothingFound = 1;
constexpr int ExitTrouble = 2;
constexpr int DumpBlockSectors = 128;
// How long a wait for the next block of a dump lasts before the signals
// are looked at.
constexpr int SignalTestMs = 20;

struct SectorRange {
    int64_t First = 0;
    int64_t Last = 0;
};

// The sectors the run covers: --sector N (a search from N on, a dump of N
// alone), N-M, N-, --offset N (the sector that holds it), or the whole
// target. StartPlaceProblem has seen that they lie inside the target.
SectorRange ChooseSectors(const Target& target, const CommandLineOptions& options, bool dump) {
    SectorRange range{0, target.LastSector};
    if (options.Start == StartPlace::Offset) {
        range.First = range.Last = static_cast<int64_t>(options.First / SectorSize);
    } else if (options.Start == StartPlace::Sector) {
        range.First = static_cast<int64_t>(options.First);
        if (options.Range && !options.RangeToEnd) range.Last = static_cast<int64_t>(options.Last);
        if (!options.Range && dump) range.Last = range.First;
    }
    return range;
}

// The bytes searched for: --find's text, or --find-hex's entry read as F6
// reads it. False after saying what is wrong.
bool TakePattern(const CommandLineOptions& options, std::string& bytes) {
    if (options.Batch == BatchAction::FindHex &&
        !ParseHexEntry(UpperCase(options.Pattern), bytes)) {
        BatchError("--find-hex: '" + BatchShownName(options.Pattern) +
                   "' is not a series of two-digit hexadecimal values (such as 0A 1F 3B)");
        return false;
    }
    if (options.Batch == BatchAction::Find) bytes = options.Pattern;
    if (bytes.size() > static_cast<size_t>(SectorSize)) {
        BatchError("the sequence is longer than a sector (512 bytes): a match lies inside one");
        return false;
    }
    return true;
}

std::string SpeedText(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= 1e9)
        std::snprintf(text, sizeof text, "%.2f GB/s", bytesPerSecond / 1e9);
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    return text;
}

// The lines of a search: SECTOR OFFSET ABSOLUTE for each match, and the
// progress line while it runs.
class MatchLines final : public FindListener {
  public:
    MatchLines(const CommandLineOptions& options, const SectorRange& range,
               SectorOwnerWords* owners)
        : Options(options), Range(range), Owners(owners) {}

    bool Found(int64_t sector, int offset) override {
        char line[64];
        auto absolute = static_cast<uint64_t>(sector) * SectorSize + static_cast<uint64_t>(offset);
        int length = Options.HexNumbers
                         ? std::snprintf(line, sizeof line, "%" PRIX64 " %X %" PRIX64 "\n",
                                         static_cast<uint64_t>(sector), offset, absolute)
                         : std::snprintf(line, sizeof line, "%" PRId64 " %d %" PRIu64 "\n", sector,
                                         offset, absolute);
        if (Owners) {
            // The owner after a tab, in place of the line's end.
            std::string owned(line, static_cast<size_t>(length) - 1);
            owned += "\t" + Owners->Of(static_cast<uint64_t>(sector)) + "\n";
            BatchWrite(owned);
        } else {
            BatchWrite(std::string_view(line, static_cast<size_t>(length)));
        }
        ++Matches;
        // Output that cannot be written stops the search at once.
        if (BatchOutputFailed()) return false;
        return !(Options.MaxCountGiven && Matches >= Options.MaxCount);
    }

    bool Searched(int64_t next) override {
        if (BatchStopSignal() != 0 || BatchOutputFailed()) return false;
        if (BatchTick()) ShowProgress(next);
        return true;
    }

    void Unreadable(int64_t sector) override {
        BatchError("sector " + std::to_string(sector) + " could not be read");
        Trouble = true;
    }

    uint64_t Matches = 0;
    bool Trouble = false;

  private:
    void ShowProgress(int64_t next) {
        auto done = static_cast<uint64_t>(next - Range.First);
        auto all = static_cast<uint64_t>(Range.Last - Range.First + 1);
        double seconds = static_cast<double>(BatchElapsedMs()) / 1000.0;
        double speed = seconds > 0 ? static_cast<double>(done) * SectorSize / seconds : 0;
        BatchShowProgress("sector " + std::to_string(next) + " of " + std::to_string(Range.Last) +
                          "  " + std::to_string(all == 0 ? 100 : done * 100 / all) + "%  " +
                          SpeedText(speed));
    }

    const CommandLineOptions& Options;
    SectorRange Range;
    SectorOwnerWords* Owners;
};

int RunFind(const Target& target, const std::string& bytes, const CommandLineOptions& options,
            const SectorRange& range) {
    if (options.MaxCountGiven && options.MaxCount == 0) return ExitNothingFound;
    const ScanPattern pattern =
        PrepareScanPattern(bytes, options.AnyCase ? LetterCase::AnyCase : LetterCase::Exact);
    std::unique_ptr<SectorOwnerWords> owners;
    if (options.Owners) owners = std::make_unique<SectorOwnerWords>(target, options.HexNumbers);
    MatchLines lines(options, range, owners.get());
    FindInTarget(target, pattern, range.First, range.Last, lines);
    BatchClearProgress();
    if (!BatchFlush() || lines.Trouble || (owners && owners->Trouble())) return ExitTrouble;
    return lines.Matches > 0 ? ExitFound : ExitNothingFound;
}

// The printed block of each sector of a block read ahead, an unreadable
// one named and left out; the sectors of a file that has become shorter up
// to its new end. False when the dump is to stop (the output failed, or
// the file ended).
bool DumpBlock(const Target& target, const ReadAheadBlock& block, bool pageLayout, bool& trouble) {
    int count = block.Sectors;
    int lastValid = -1;
    if (block.Short) {
        count = static_cast<int>((block.Got + SectorSize - 1) / SectorSize);
        lastValid = static_cast<int>(block.Got) - (count - 1) * SectorSize;
    }
    const auto first = static_cast<int64_t>(block.FirstSector);
    for (int k = 0; k < count; ++k) {
        if (block.Failed && block.Unreadable[k] != 0) {
            BatchError("sector " + std::to_string(first + k) + " could not be read");
            trouble = true;
            continue;
        }
        const int valid =
            k + 1 == count && lastValid >= 0 ? lastValid : ValidLength(target, first + k);
        BatchWrite(PrintedBlock(block.Bytes + static_cast<size_t>(k) * SectorSize, valid, first + k,
                                pageLayout));
        if (BatchOutputFailed()) return false;
    }
    return !block.Short;
}

// Starts reading the range ahead of the dump.
bool StartDumpReading(DosReadAhead& ahead, const Target& target, const SectorRange& range) {
    const auto from = static_cast<uint64_t>(range.First);
    const auto to = static_cast<uint64_t>(range.Last) + 1;
    const ReadAheadSizes sizes{DumpBlockSectors, DumpBlockSectors};
    if (target.TargetIsDisk)
        return ahead.StartDrive(target.DriveNumber, from, to, ReadAheadDirection::Forward, sizes);
    return ahead.StartFile(target.TargetFile, target.FileSize, from, to,
                           ReadAheadDirection::Forward, sizes);
}

// The dump with the sectors read on this thread, where the read-ahead
// cannot start.
int DumpWithPlainReads(const Target& target, const SectorRange& range, bool pageLayout) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[DumpBlockSectors * SectorSize]);
    bool trouble = false;
    for (int64_t at = range.First; at <= range.Last;) {
        int count = static_cast<int>(std::min<int64_t>(DumpBlockSectors, range.Last - at + 1));
        bool whole = ReadTargetSectors(target, at, count, block.get());
        for (int k = 0; k < count; ++k) {
            uint8_t* bytes = block.get() + static_cast<size_t>(k) * SectorSize;
            if (!whole) {
                // Each sector by itself: an unreadable one is named and
                // left out.
                std::memset(bytes, 0, SectorSize);
                if (!ReadTargetSector(target, at + k, bytes)) {
                    BatchError("sector " + std::to_string(at + k) + " could not be read");
                    trouble = true;
                    continue;
                }
            }
            BatchWrite(PrintedBlock(bytes, ValidLength(target, at + k), at + k, pageLayout));
            if (BatchOutputFailed()) return ExitTrouble;
        }
        at += count;
        if (BatchStopSignal() != 0) return ExitTrouble;
        BatchTick();
    }
    if (pageLayout) BatchWrite("\f");
    if (!BatchFlush() || trouble) return ExitTrouble;
    return ExitFound;
}

// The dump: the blocks read ahead of the printing, so that a signal stops
// it at once, whatever a read in flight waits for.
int RunDump(const Target& target, const SectorRange& range, bool pageLayout) {
    DosReadAhead ahead;
    if (!StartDumpReading(ahead, target, range))
        return DumpWithPlainReads(target, range, pageLayout);
    bool trouble = false;
    for (;;) {
        if (BatchStopSignal() != 0) return ExitTrouble;
        ReadAheadBlock block;
        ReadAheadWait wait = ahead.Next(SignalTestMs, block);
        if (wait == ReadAheadWait::Done) break;
        if (wait == ReadAheadWait::NotYet) {
            BatchTick();
            continue;
        }
        if (!DumpBlock(target, block, pageLayout, trouble)) {
            if (BatchOutputFailed()) return ExitTrouble;
            break; // the file ended
        }
        BatchTick();
    }
    if (pageLayout) BatchWrite("\f");
    if (!BatchFlush() || trouble) return ExitTrouble;
    return ExitFound;
}

// --struct: the sector's rows, OFFSET NAME VALUE; 2 when the sector
// holds no structure of the kind asked for (or none that auto finds).
int RunStruct(const Target& target, const CommandLineOptions& options) {
    const auto sector = static_cast<int64_t>(options.First);
    std::vector<uint8_t> bytes(SectorSize, 0);
    if (!ReadTargetSector(target, sector, bytes.data())) {
        BatchError("sector " + std::to_string(sector) + " could not be read");
        return ExitTrouble;
    }
    bytes.resize(static_cast<size_t>(ValidLength(target, sector)));
    LayoutState layout;
    StructureAt at;
    at.Context = ContextOfSector(target, layout, sector);
    if (options.StructKind == "auto") {
        const std::optional<StructureKind> chosen = ChooseStructureKind(bytes, at.Context);
        if (!chosen) {
            BatchError("sector " + std::to_string(sector) +
                       " holds none of the structures known (--struct KIND reads it as KIND)");
            return ExitTrouble;
        }
        at.Kind = *chosen;
    } else {
        at.Kind = *StructureKindFromKey(options.StructKind);
    }
    ReadStructureBytes(target, bytes, at);
    if (!StructureFits(at.Kind, at.Bytes, at.Context)) {
        BatchError("sector " + std::to_string(sector) + " does not hold the structure '" +
                   StructureKindName(at.Kind) + "'");
        return ExitTrouble;
    }
    DecodeStructureAt(target, at);
    for (const StructureField& field : at.Decoded.Fields) {
        BatchWrite(StructureRowLine(field, options.HexNumbers));
        if (BatchOutputFailed()) return ExitTrouble;
    }
    return BatchFlush() ? ExitFound : ExitTrouble;
}

} // namespace

int RunBatch(const CommandLine& line) {
    StartBatchConsole();
    // A batch run writes nothing.
    DosSetDriveAccess(DosAccess::ReadOnly);
    DosSetImageRecognition(!line.Raw);
    const CommandLineOptions& options = line.Options;
    std::string bytes;
    const bool search = options.Batch == BatchAction::Find || options.Batch == BatchAction::FindHex;
    if (search && !TakePattern(options, bytes)) return ExitTrouble;
    const std::string name = line.Parameters[0];
    Target target;
    std::string problem;
    if (!OpenTargetForReading(target, name, problem)) {
        BatchError("cannot open '" + BatchShownName(name) + "': " + problem);
        return ExitTrouble;
    }
    // A container whose disk cannot be read: what is read is the file's
    // own bytes, which the sectors printed are then of.
    if (!target.ContainerNote.empty())
        BatchError(BatchShownName(name) + ": " + target.ContainerNote);
    problem = StartPlaceProblem(target, options);
    if (!problem.empty()) {
        BatchError(problem);
        return ExitTrouble;
    }
    const bool dump = options.Batch == BatchAction::Dump;
    const SectorRange range = ChooseSectors(target, options, dump);
    int code = ExitTrouble;
    if (search) code = RunFind(target, bytes, options, range);
    if (options.Batch == BatchAction::Struct) code = RunStruct(target, options);
    if (dump) code = RunDump(target, range, options.Start == StartPlace::None);
    if (options.Batch == BatchAction::Map) code = RunMap(target, options.HexNumbers);
    if (options.Batch == BatchAction::Extents)
        code = RunExtents(target, options.FileName, options.HexNumbers);
    if (options.Batch == BatchAction::Whose) {
        if (options.WhoseLast > static_cast<uint64_t>(target.LastSector)) {
            BatchError(options.WhoseText + ": past the end (the last sector is " +
                       std::to_string(target.LastSector) + ")");
        } else {
            code = RunWhose(target, options.WhoseFirst, options.WhoseLast, options.HexNumbers);
        }
    }
    if (int signal = BatchStopSignal(); signal != 0) {
        // Stopped: the lines found so far are written, whole.
        BatchClearProgress();
        BatchFlush();
        code = 128 + signal;
    }
    if (!target.TargetIsDisk) DosCloseFile(target.TargetFile);
    return code;
}
