#include "engine/app/Trace.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "engine/core/Time.h"

namespace hw {
namespace {
struct Entry { int id; Trace::Sink sink; };
std::vector<Entry> sinks;
int nextId = 1;
std::recursive_mutex mutex;  // the analytics sender thread emits too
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
    for (auto& [k, v] : fields.items()) line[k] = v;
    auto copy = sinks;
    for (auto& e : copy) e.sink(line);
}

}  // namespace hw
