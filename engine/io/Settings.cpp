#include "engine/io/Settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/app/Trace.h"
#include "engine/core/Log.h"

namespace hw {
namespace fs = std::filesystem;
namespace {
std::map<std::string, Settings::Value> values;
fs::path directory;
bool lastWriteOk = true;
constexpr const char* kFile = "settings.json";

bool writeAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) { if (errno == EINTR) continue; return false; }
        off += size_t(n);
    }
    return true;
}

void syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) { ::fsync(fd); ::close(fd); }
}

std::string serialize() {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (auto& [k, v] : values) {
        if (auto* i = std::get_if<int>(&v)) j[k] = *i;
        else if (auto* f = std::get_if<float>(&v)) j[k] = nlohmann::ordered_json{{"float", *f}};
        else j[k] = std::get<std::string>(v);
    }
    return j.dump(1) + "\n";
}

nlohmann::ordered_json traceValue(const Settings::Value& v) {
    if (auto* i = std::get_if<int>(&v)) return *i;
    if (auto* f = std::get_if<float>(&v)) return *f;
    return std::get<std::string>(v);
}
}  // namespace

fs::path DefaultDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local/share";
    else base = fs::temp_directory_path();
    return base / "Hallway" / "hallway";
}

bool Settings::Parse(const std::string& text, std::map<std::string, Value>& out) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    std::map<std::string, Value> result;
    for (auto& [k, v] : j.items()) {
        if (v.is_number_integer()) {
            if (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX) return false;
            result[k] = v.get<int>();
        } else if (v.is_string()) {
            result[k] = v.get<std::string>();
        } else if (v.is_object() && v.size() == 1 && v.contains("float") && v["float"].is_number()) {
            result[k] = v["float"].get<float>();
        } else {
            return false;
        }
    }
    out = std::move(result);
    return true;
}

void Settings::Open(const fs::path& dir) {
    values.clear();
    directory = dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path file = FilePath();
    if (!fs::exists(file, ec)) return;
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (Parse(ss.str(), values)) return;
    values.clear();
    // keep the unreadable file for a person to look at, and start from defaults
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
    fs::path aside = dir / (std::string(kFile) + ".unreadable-" + std::to_string(stamp));
    fs::rename(file, aside, ec);
    Log::Warning("stored settings in " + file.string() + " could not be read; kept as " + aside.filename().string() +
                 ", starting from defaults");
}

void Settings::Close() {
    values.clear();
    directory.clear();
}

const fs::path& Settings::Directory() { return directory; }
fs::path Settings::FilePath() { return directory.empty() ? fs::path() : directory / kFile; }
bool Settings::HasKey(const std::string& key) { return values.count(key) > 0; }
bool Settings::LastWriteOk() { return lastWriteOk; }

int Settings::GetInt(const std::string& key, int def) {
    auto it = values.find(key);
    if (it == values.end()) return def;
    if (auto* i = std::get_if<int>(&it->second)) return *i;
    return def;
}
float Settings::GetFloat(const std::string& key, float def) {
    auto it = values.find(key);
    if (it == values.end()) return def;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    return def;
}
std::string Settings::GetString(const std::string& key, const std::string& def) {
    auto it = values.find(key);
    if (it == values.end()) return def;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return def;
}

bool Settings::GetBool(const std::string& key, bool def) {
    auto it = values.find(key);
    if (it == values.end()) return def;
    if (auto* i = std::get_if<int>(&it->second)) return *i != 0;
    if (auto* f = std::get_if<float>(&it->second)) return *f != 0.0f;
    const std::string& s = std::get<std::string>(it->second);
    if (s == "true" || s == "on" || s == "yes") return true;
    if (s == "false" || s == "off" || s == "no") return false;
    return def;
}

void Settings::SetBool(const std::string& key, bool v) { set(key, v ? 1 : 0); }
void Settings::SetInt(const std::string& key, int v) { set(key, v); }
void Settings::SetFloat(const std::string& key, float v) { set(key, v); }
void Settings::SetString(const std::string& key, const std::string& v) { set(key, v); }

void Settings::DeleteKey(const std::string& key) {
    if (values.erase(key)) save();
}
void Settings::DeleteAll() {
    values.clear();
    save();
}

void Settings::SetFromText(const std::string& key, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long i = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && end && *end == 0 && errno == 0 && i >= INT32_MIN && i <= INT32_MAX) { SetInt(key, int(i)); return; }
    float f = std::strtof(text.c_str(), &end);
    if (!text.empty() && end && *end == 0) { SetFloat(key, f); return; }
    SetString(key, text);
}

void Settings::set(const std::string& key, Value v) {
    values[key] = v;
    save();
    Trace::Emit("setting", {{"key", key}, {"value", traceValue(v)}});
}

void Settings::save() {
    if (directory.empty()) { lastWriteOk = true; return; }
    fs::path file = FilePath();
    fs::path tmp = directory / (std::string(kFile) + ".tmp");
    std::string data = serialize();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    ok = ok && ::rename(tmp.c_str(), file.c_str()) == 0;
    if (ok) syncDirectory(directory);
    if (!ok && lastWriteOk) Log::Error("stored settings could not be written to " + file.string());
    lastWriteOk = ok;
}

}  // namespace hw
