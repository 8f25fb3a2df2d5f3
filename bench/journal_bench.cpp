// The write journal at its size bound: a journal of 64 MiB less two records
// (about 55,800 keyed records of whole sectors) is read by the first append
// of a run, appended to by the next ones without being read again,
// rewritten without its oldest records by the append that would pass the
// bound, and read whole for an undo.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"
#include "platform/dos/dos.h"
#include "target/write_journal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each step is one user-confirmed write: a fraction of a second is what
// the user may notice.
constexpr double MostFirstAppendMs = 500;
constexpr double MostAppendMs = 50;
constexpr double MostRewriteMs = 1000;
constexpr double MostUndoChoiceMs = 1000;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int RunJournalBench() {
    char pattern[] = "/tmp/vantor-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string dir = pattern;
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    std::string image = dir + "/disk.img";
    std::ofstream(image, std::ios::binary) << std::string(512, 'x');
    DosFile file;
    JournalTarget target;
    if (DosOpenFile(image, DosAccess::ReadOnly, file) != DosOk ||
        FileJournalTarget(image, file, target) != DosOk)
        return 1;

    // The journal's records, written as one file.
    JournalLimits limits;
    WriteJournal journal = UserWriteJournal(limits);
    std::filesystem::create_directories(journal.Directory);
    chmod(journal.Directory.c_str(), 0700);
    JournalRecord record;
    record.Before.assign(512, 1);
    record.After.assign(512, 2);
    record.Target = target;
    // The records of a key of the bench's own, which the journal directory
    // keeps as the program would have made it.
    JournalKey key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 37 + 11);
    {
        std::string keyFile = journal.Directory + "/.key";
        std::ofstream(keyFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(key.data()), key.size());
        chmod(keyFile.c_str(), 0600);
    }
    size_t length = EncodeJournalRecord(record, key).size();
    // Room for two more records: the third passes the bound.
    uint64_t count = limits.MaxBytes / length - 2;
    {
        std::ofstream out(journal.Directory + "/" + JournalFileName(target), std::ios::binary);
        for (uint64_t n = 1; n <= count; ++n) {
            record.Sequence = n;
            record.Sector = n % 1000;
            std::vector<uint8_t> bytes = EncodeJournalRecord(record, key);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    }
    const uint8_t* before = record.Before.data();
    const uint8_t* after = record.After.data();

    Clock::time_point start = Clock::now();
    bool durable = RecordSectorWrite(journal, target, 0, before, after, 512, 1).Durable;
    double first = MillisecondsSince(start);
    start = Clock::now();
    durable = durable && RecordSectorWrite(journal, target, 0, before, after, 512, 1).Durable;
    double next = MillisecondsSince(start);
    start = Clock::now();
    durable = durable && RecordSectorWrite(journal, target, 0, before, after, 512, 1).Durable;
    double rewrite = MillisecondsSince(start);

    start = Clock::now();
    std::vector<JournalRecord> records;
    int read = ReadJournal(journal, target, records);
    UndoChoice choice = ChooseUndo(records, [](uint64_t, std::vector<uint8_t>& bytes) {
        bytes.assign(512, 2);
        return true;
    });
    double undo = MillisecondsSince(start);
    DosCloseFile(file);
    std::filesystem::remove_all(dir);

    std::printf("journal of %llu records (%.1f MiB): first append %.1f ms, next %.1f ms, "
                "rewrite %.1f ms, %zu records read and an undo chosen %.1f ms\n",
                static_cast<unsigned long long>(count),
                static_cast<double>(count * length) / (1 << 20), first, next, rewrite,
                records.size(), undo);
    bool sound = durable && read == DosOk && records.size() == limits.KeepRecords &&
                 choice.Outcome == UndoOutcome::Undo;
    if (!sound) std::printf("the journal did not work as it should\n");
    return sound && first <= MostFirstAppendMs && next <= MostAppendMs &&
                   rewrite <= MostRewriteMs && undo <= MostUndoChoiceMs
               ? 0
               : 1;
}
