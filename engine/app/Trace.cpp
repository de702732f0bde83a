#include "engine/app/Trace.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "engine/core/Time.h"

namespace hw {
namespace {
struct Entry { int id; Trace::Sink sink; };
std::vector<Entry> sinks;
int nextId = 1;
std::recursive_mutex mutex;  // the analytics sender thread emits too
// Game values are single precision: print each as the shortest decimal that reads back as
// the same float (0.35, not 0.3499999940395355), so the lines read as the values authored.
void tidyNumbers(TraceLine& v) {
    if (v.is_number_float()) {
        double d = v.get<double>();
        float f = float(d);
        if (double(f) == d && std::isfinite(f)) {
            // fmt's shortest form: the same digits in every build (the browser's library
            // has no floating-point to_chars)
            std::string text = fmt::format("{}", f);
            v = std::strtod(text.c_str(), nullptr);
        }
    } else if (v.is_structured()) {
        for (auto& e : v) tidyNumbers(e);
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
    line["ev"] = kind;
    for (auto& [k, v] : fields.items()) {
        line[k] = v;
        tidyNumbers(line[k]);
    }
    auto copy = sinks;
    for (auto& e : copy) e.sink(line);
}

}  // namespace hw
