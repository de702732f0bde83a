// Fuzzes the stored-settings file: any bytes parse or are refused, never crash; and any
// store of values (keys and text of any bytes, every float including NaN and the
// infinities, every int) written out reads back as the same store.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/io/Settings.h"

namespace {
using Store = std::map<std::string, hw::Settings::Value>;

bool same(const hw::Settings::Value& a, const hw::Settings::Value& b) {
    if (a.index() != b.index()) return false;
    if (auto* f = std::get_if<float>(&a)) {
        float g = std::get<float>(b);
        return std::isnan(*f) ? std::isnan(g) : std::memcmp(f, &g, sizeof g) == 0;  // -0 stays -0
    }
    return a == b;
}

// The bytes as a store: [type][key length][key][value...] records.
Store storeFrom(const uint8_t* data, size_t size) {
    Store s;
    size_t pos = 0;
    auto take = [&](size_t n) {
        std::string out(reinterpret_cast<const char*>(data) + pos, std::min(n, size - pos));
        pos += out.size();
        return out;
    };
    while (pos + 2 <= size) {
        uint8_t type = data[pos++];
        // keys and text go in as the setters store them: valid UTF-8
        std::string key = hw::Utf8Safe(take(data[pos++] % 16));
        std::string bytes = take(type & 0x80 ? 4 : (type & 0x3F));
        if ((type & 3) == 0 && bytes.size() == 4) {
            int v;
            std::memcpy(&v, bytes.data(), 4);
            s[key] = v;
        } else if ((type & 3) == 1 && bytes.size() == 4) {
            float v;
            std::memcpy(&v, bytes.data(), 4);
            s[key] = v;
        } else s[key] = hw::Utf8Safe(bytes);
    }
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        hw::Log::SetEcho(false);
        return true;
    }();
    (void)init;
    Store parsed;
    std::vector<std::string> skipped;
    if (hw::Settings::Parse(std::string(reinterpret_cast<const char*>(data), size), parsed, &skipped)) {
        // what was read writes back to a file that reads the same
        Store again;
        if (!hw::Settings::Parse(hw::Settings::Serialize(parsed), again) || again.size() != parsed.size()) std::abort();
        for (auto& [k, v] : parsed)
            if (!again.count(k) || !same(v, again[k])) std::abort();
    }
    Store written = storeFrom(data, size);
    Store read;
    if (!hw::Settings::Parse(hw::Settings::Serialize(written), read)) std::abort();
    if (read.size() != written.size()) std::abort();
    for (auto& [k, v] : written)
        if (!read.count(k) || !same(v, read[k])) std::abort();
    return 0;
}
