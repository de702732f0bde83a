#include "engine/core/Log.h"

#include <cstdio>
#include <mutex>

namespace hw {
namespace {
struct SinkEntry { int id; Log::Sink sink; };
std::vector<SinkEntry>& Sinks() { static std::vector<SinkEntry> s; return s; }
std::recursive_mutex& LogMutex() { static std::recursive_mutex m; return m; }
int nextId = 1;
bool echo = true;
}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

int Log::AddSink(Sink sink) {
    std::lock_guard lock(LogMutex());
    Sinks().push_back({nextId, std::move(sink)});
    return nextId++;
}

void Log::RemoveSink(int id) {
    std::lock_guard lock(LogMutex());
    auto& s = Sinks();
    std::erase_if(s, [id](const SinkEntry& e) { return e.id == id; });
}

void Log::SetEcho(bool on) { echo = on; }

void Log::Write(LogLevel level, std::string text) {
    std::lock_guard lock(LogMutex());
    if (echo) std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text.c_str());
    auto sinks = Sinks();  // a sink may add or remove sinks
    for (auto& e : sinks) e.sink(level, text);
}

LogCapture::LogCapture() {
    id_ = Log::AddSink([this](LogLevel l, const std::string& t) { lines_.push_back({l, t}); });
}
LogCapture::~LogCapture() { Log::RemoveSink(id_); }

bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }
int LogCapture::count(std::string_view text) const {
    int n = 0;
    for (auto& l : lines_)
        if (l.text.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace hw
