// Fuzzes the --script file reader: any bytes parse into steps or give a message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Script.h"
#include "engine/io/JsonFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nlohmann::json doc;
    std::string err;
    if (!hw::ParseJsonText(std::string_view(reinterpret_cast<const char*>(data), size), "--script fuzz", doc, err))
        return 0;
    auto p = hw::ScriptPlayer::Parse(doc, "fuzz", err);
    if (!p && err.empty()) std::abort();
    return 0;
}
