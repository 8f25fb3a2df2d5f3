// The terminal key decoder on any run of inputs, mouse events and delays:
// never a crash, and every key it gives is a character or an extended key
// code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeyDecoder decoder;
    for (size_t i = 0; i + 3 < size; i += 4) {
        uint32_t value = static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8;
        bool isKeyCode = data[i + 2] & 1;
        unsigned since = data[i + 3];
        DecodedKeys keys;
        if (since == 255) {
            keys = decoder.TimedOut();
        } else if (data[i + 2] & 2) {
            keys = decoder.FeedMouse(value << (since % 16)); // a mouse event's buttons
        } else {
            keys = decoder.Feed(value, isKeyCode, since);
        }
        for (int k = 0; k < keys.Count; ++k) {
            if (keys.Codes[k] > 256 + 0xFF) std::abort();
        }
    }
    decoder.TimedOut();
    return 0;
}
