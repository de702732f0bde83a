/*
 * Log lines go through Log::Write, which under one process-wide lock makes the text valid UTF-8,
 * echoes it to stderr if enabled and hands it to the registered sinks. Sinks are known by rising
 * ids. Validation and repair rest on the same sequence check, so they agree on what is well
 * formed. LogCapture is itself a sink, registered for as long as it lives.
 */
#include "engine/core/Log.h"

#include <cstdio>
#include <exception>
#include <mutex>

namespace hw {
namespace {
struct SinkEntry {
    int id;
    Log::Sink sink;
};
std::vector<SinkEntry>& Sinks() {
    static std::vector<SinkEntry> s;
    return s;
}
// Recursive because a sink runs with the lock held and may itself log or change the sinks.
std::recursive_mutex& LogMutex() {
    static std::recursive_mutex m;
    return m;
}
int nextId = 1;
bool echo = true;
}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

namespace {
// the length of the well-formed UTF-8 sequence at s[i], or 0
size_t sequenceLength(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong forms, F5 and above would pass U+10FFFF, and 80 to BF
    // cannot lead.
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    unsigned char d = b(i + 1);
    if (c == 0xE0 && d < 0xA0) return 0;  // overlong
    if (c == 0xED && d > 0x9F) return 0;  // surrogates
    if (c == 0xF0 && d < 0x90) return 0;  // overlong
    if (c == 0xF4 && d > 0x8F) return 0;  // past U+10FFFF
    return n;
}
}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = sequenceLength(text, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string Utf8Safe(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size();) {
        size_t n = sequenceLength(text, i);
        if (n) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            // Only one byte is consumed, so decoding picks up again at the next: E2 82 41 becomes
            // \xE2\x82A.
            unsigned char c = static_cast<unsigned char>(text[i++]);
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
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
    if (!IsValidUtf8(text)) text = Utf8Safe(text);
    if (echo) std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text.c_str());
    // Working on a copy also means that a sink removed during this call can still get the line.
    auto sinks = Sinks();  // a sink may add or remove sinks
    for (auto& e : sinks) {
        try {
            // A failure is printed straight to stderr; logging it would call the failing sink
            // again.
            e.sink(level, text);
        } catch (const std::exception& ex) { std::fprintf(stderr, "[error] a log sink failed: %s\n", ex.what()); }
    }
}

LogCapture::LogCapture() {
    // The sink holds this object's address, so the destructor must remove it.
    id_ = Log::AddSink([this](LogLevel l, const std::string& t) { lines_.push_back({l, t}); });
}
LogCapture::~LogCapture() { Log::RemoveSink(id_); }

bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }
// Counts matching lines, not occurrences within a line.
int LogCapture::count(std::string_view text) const {
    int n = 0;
    for (auto& l : lines_)
        if (l.text.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace hw
