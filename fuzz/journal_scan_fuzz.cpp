// The journal reader on any bytes: it ends, every record it finds lies
// inside the bytes and reads back the same when stored again, and a whole
// record after any damage is found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "target/write_journal.h"

namespace {

void CheckScan(const uint8_t* data, size_t size, const JournalScan& scan) {
    if (scan.ValidEnd > size) std::abort();
    for (size_t i = 0; i < scan.Records.size(); ++i) {
        if (scan.Starts[i] + scan.Lengths[i] > scan.ValidEnd) std::abort();
        std::vector<uint8_t> stored = EncodeJournalRecord(scan.Records[i]);
        if (stored.size() != scan.Lengths[i]) std::abort();
        JournalScan again = ScanJournal(stored.data(), stored.size());
        if (again.Records.size() != 1 || !(again.Records[0] == scan.Records[i])) std::abort();
        for (size_t k = 0; k < stored.size(); ++k)
            if (stored[k] != data[scan.Starts[i] + k]) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckScan(data, size, ScanJournal(data, size));
    if (size < 4) return 0;

    // A record made from the input, stored between two halves of it.
    size_t n = 1 + (data[0] | (data[1] & 1) << 8) % 512;
    JournalRecord record;
    record.Kind = data[2] & 1 ? JournalRecordKind::Undo : JournalRecordKind::Write;
    record.Sequence = 1 + data[3];
    record.Undoes = record.Kind == JournalRecordKind::Undo ? data[2] + 1u : 0;
    record.Sector = size;
    for (size_t i = 0; i < n; ++i) {
        record.Before.push_back(data[(4 + i) % size]);
        record.After.push_back(data[(4 + 2 * i) % size]);
    }
    record.Target.Path.assign(reinterpret_cast<const char*>(data), size % 300);
    std::vector<uint8_t> bytes(data, data + size / 2);
    std::vector<uint8_t> stored = EncodeJournalRecord(record);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    bytes.insert(bytes.end(), data + size / 2, data + size);
    JournalScan scan = ScanJournal(bytes.data(), bytes.size());
    CheckScan(bytes.data(), bytes.size(), scan);
    bool found = false;
    for (const JournalRecord& r : scan.Records)
        found = found || r == record;
    if (!found) std::abort();
    return 0;
}
