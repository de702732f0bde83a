// Fuzzes the stored-settings parser: any bytes parse or are refused, never crash.
#include <cstdint>
#include <string>

#include "engine/io/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::string, hw::Settings::Value> out;
    hw::Settings::Parse(std::string(reinterpret_cast<const char*>(data), size), out);
    return 0;
}
