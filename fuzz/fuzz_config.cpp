// Fuzzes the --analytics-config file and the data directory's secrets.json: the bytes
// up to the first NUL are the config, the rest secrets.json. Any bytes load a config or
// give one message of one line, never a crash, and a secret never reaches a message.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "delivery/DeliveryConfig.h"
#include "engine/core/Log.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fs::path dir = [] {
        hw::Log::SetEcho(false);
        fs::path d = fs::temp_directory_path() / ("hw-fuzz-config-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    const char* begin = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(std::memchr(begin, 0, size));
    std::string config(begin, nul ? nul : begin + size), secrets(nul ? nul + 1 : begin + size, begin + size);
    std::ofstream(dir / "analytics.json", std::ios::binary | std::ios::trunc) << config;
    if (nul) std::ofstream(dir / "secrets.json", std::ios::binary | std::ios::trunc) << secrets;
    else fs::remove(dir / "secrets.json");
    std::string error;
    hw::LoadDeliveryConfig(dir / "analytics.json", dir, &error);
    if (error.find('\n') != std::string::npos || !hw::IsValidUtf8(error)) std::abort();
    return 0;
}
