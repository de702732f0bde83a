#include "engine/app/Trace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace hw {
namespace {
struct Entry {
    int id;
    Trace::Sink sink;
};
std::vector<Entry> sinks;
int nextId = 1;
std::recursive_mutex mutex;  // the analytics sender thread emits too
// Game values are single precision: print each as the shortest decimal that reads back as
// the same float (0.35, not 0.3499999940395355), so the lines read as the values authored.
void tidyValue(TraceLine& v) {
    if (v.is_number_float()) {
        double d = v.get<double>();
        float f = float(d);
        if (double(f) == d && std::isfinite(f)) {
            // fmt's shortest form: the same digits in every build (the browser's library
            // has no floating-point to_chars)
            std::string text = fmt::format("{}", f);
            v = std::strtod(text.c_str(), nullptr);
        }
    } else if (v.is_string()) {
        // a name or text from outside (an option, a file name) may hold bytes that are not
        // UTF-8; a sink that prints the line must not fail on them
        auto& s = v.get_ref<std::string&>();
        if (!IsValidUtf8(s)) s = Utf8Safe(s);
    } else if (v.is_array()) {
        for (auto& e : v) tidyValue(e);
    } else if (v.is_object()) {
        bool keysOk = true;
        for (auto& [k, e] : v.items()) {
            keysOk = keysOk && IsValidUtf8(k);
            tidyValue(e);
        }
        if (!keysOk) {
            TraceLine fixed = TraceLine::object();
            for (auto& [k, e] : v.items()) fixed[Utf8Safe(k)] = e;
            v = std::move(fixed);
        }
    }
}
}  // namespace

int Trace::AddSink(Sink s) {
    std::lock_guard lock(mutex);
    sinks.push_back({nextId, std::move(s)});
    return nextId++;
}
void Trace::RemoveSink(int id) {
    std::lock_guard lock(mutex);
    std::erase_if(sinks, [id](const Entry& e) { return e.id == id; });
}
void Trace::ClearSinks() {
    std::lock_guard lock(mutex);
    sinks.clear();
}
bool Trace::Enabled() {
    std::lock_guard lock(mutex);
    return !sinks.empty();
}

void Trace::Emit(const std::string& kind, TraceLine fields) {
    std::lock_guard lock(mutex);
    if (sinks.empty()) return;
    TraceLine line = TraceLine::object();
    // milliseconds are plenty and keep the lines stable across platforms
    line["t"] = std::round(Time::time() * 1000.0) / 1000.0;
    line["ev"] = Utf8Safe(kind);
    for (auto& [k, v] : fields.items()) {
        std::string key = Utf8Safe(k);
        line[key] = v;
        tidyValue(line[key]);
    }
    auto copy = sinks;
    for (auto& e : copy) {
        try {
            e.sink(line);
        } catch (const std::exception& ex) { std::fprintf(stderr, "hallway: a trace sink failed: %s\n", ex.what()); }
    }
}

}  // namespace hw
