// The engine's log: levels, a list of sinks (stderr, the trace, test capture).
// Every line goes to every sink in the order the sinks were added. Lines are made valid
// UTF-8 first, and a sink that throws never takes the caller down with it.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hw {

enum class LogLevel { Debug, Info, Warning, Error };

// text as valid UTF-8: each byte that is not part of a well-formed sequence becomes
// the four characters \xNN. Valid text comes back unchanged.
std::string Utf8Safe(std::string_view text);
bool IsValidUtf8(std::string_view text);
const char* LogLevelName(LogLevel level);

class Log {
public:
    using Sink = std::function<void(LogLevel, const std::string&)>;
    static int AddSink(Sink sink);  // returns an id for RemoveSink
    static void RemoveSink(int id);
    static void Write(LogLevel level, std::string text);
    static void Info(std::string text) { Write(LogLevel::Info, std::move(text)); }
    static void Warning(std::string text) { Write(LogLevel::Warning, std::move(text)); }
    static void Error(std::string text) { Write(LogLevel::Error, std::move(text)); }
    // stderr echo on by default; tests and the headless runner may silence it
    static void SetEcho(bool on);
};

// Captures log lines while alive (tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    struct Line {
        LogLevel level;
        std::string text;
    };
    const std::vector<Line>& lines() const { return lines_; }
    bool contains(std::string_view text) const;
    int count(std::string_view text) const;

private:
    int id_;
    std::vector<Line> lines_;
};

}  // namespace hw
