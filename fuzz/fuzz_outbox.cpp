// Fuzzes the analytics outbox reader: corrupt records are skipped, never a crash.
#include <cstdint>

#include "analytics/delivery/Outbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = hw::ParseOutbox(data, size);
    (void)parsed;
    return 0;
}
