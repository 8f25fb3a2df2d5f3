// The mtools configuration parser on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/mtools_config.h"

// Runs the table and number parsers on the same input, ignoring what they return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The explicit size keeps embedded zero bytes.
    std::string text(reinterpret_cast<const char*>(data), size);
    MtoolsTable table;
    ParseMtoolsConfig(text, table);
    uint64_t value;
    ParseMtoolsNumber(text, value);
    return 0;
}
