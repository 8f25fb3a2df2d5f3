// The journal reader on any bytes: it ends; every record it takes lies
// before the place of the next record and reads back the same when stored
// again with the key; no record is taken without the key, nor one that
// another key made; and a whole record of the key after any damage is
// found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "target/write_journal.h"

namespace {

JournalKey KeyOf(uint8_t seed) {
    JournalKey key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(seed + i * 29);
    return key;
}

void CheckScan(const uint8_t* data, size_t size, const JournalScan& scan, const JournalKey& key) {
    if (scan.ValidEnd > size) std::abort();
    for (size_t i = 0; i < scan.Records.size(); ++i) {
        if (scan.Starts[i] + scan.Lengths[i] > scan.ValidEnd) std::abort();
        std::vector<uint8_t> stored = EncodeJournalRecord(scan.Records[i], key);
        if (stored.size() != scan.Lengths[i]) std::abort();
        JournalScan again = ScanJournal(stored.data(), stored.size(), &key);
        if (again.Records.size() != 1 || !(again.Records[0] == scan.Records[i])) std::abort();
        for (size_t k = 0; k < stored.size(); ++k)
            if (stored[k] != data[scan.Starts[i] + k]) std::abort();
    }
    for (size_t i = 0; i < scan.Earlier.size(); ++i) {
        if (scan.Earlier[i].Version != 1) std::abort();
        if (scan.EarlierStarts[i] + scan.EarlierLengths[i] > scan.ValidEnd) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const JournalKey key = KeyOf(1), other = KeyOf(2);
    CheckScan(data, size, ScanJournal(data, size, &key), key);
    if (!ScanJournal(data, size, nullptr).Records.empty()) std::abort();
    if (size < 4) return 0;

    // A record made from the input, stored between two halves of it: found
    // when the key made it, never when another key did.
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
    record.Target.Storage.Medium.assign(reinterpret_cast<const char*>(data), size % 40);
    for (const JournalKey* maker : {&key, &other}) {
        std::vector<uint8_t> bytes(data, data + size / 2);
        std::vector<uint8_t> stored = EncodeJournalRecord(record, *maker);
        bytes.insert(bytes.end(), stored.begin(), stored.end());
        bytes.insert(bytes.end(), data + size / 2, data + size);
        JournalScan scan = ScanJournal(bytes.data(), bytes.size(), &key);
        CheckScan(bytes.data(), bytes.size(), scan, key);
        bool found = false;
        for (size_t i = 0; i < scan.Records.size(); ++i)
            found = found || (scan.Starts[i] == size / 2 && scan.Records[i] == record);
        if (found != (maker == &key)) std::abort();
    }
    return 0;
}
