// Fuzzes the --script file reader: any bytes parse into steps or give a message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nlohmann::json doc = nlohmann::json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded()) return 0;
    std::string err;
    auto p = hw::ScriptPlayer::Parse(doc, "fuzz", err);
    if (!p && err.empty()) std::abort();
    return 0;
}
