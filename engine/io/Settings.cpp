#include "engine/io/Settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/io/JsonFile.h"
#include "engine/io/SafeFile.h"

namespace hw {
namespace fs = std::filesystem;
using json = nlohmann::json;
namespace {
std::map<std::string, Settings::Value> values;
// what this process set (a value) or deleted (nullopt) since its last write reached the disk
std::map<std::string, std::optional<Settings::Value>> changes;
bool clearAll = false;
std::set<std::string> skippedKeys;  // in the file, of a kind the store does not keep
fs::path directory;
bool lastWriteOk = true;
constexpr const char* kFile = "settings.json";
constexpr size_t kMaxSettingsBytes = size_t(16) << 20;

json encode(const Settings::Value& v) {
    if (auto* i = std::get_if<int>(&v)) return *i;
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    float f = std::get<float>(v);
    // JSON has no NaN or infinity: those are stored as words so they read back as set
    if (std::isnan(f)) return json{{"float", "nan"}};
    if (std::isinf(f)) return json{{"float", f > 0 ? "inf" : "-inf"}};
    return json{{"float", f}};
}

std::optional<Settings::Value> decode(const json& v) {
    if (v.is_number_integer()) {
        bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(INT32_MAX)
                                           : v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX;
        if (fits) return int(v.get<int64_t>());
        return std::nullopt;
    }
    if (v.is_string()) return v.get<std::string>();
    if (v.is_object() && v.size() == 1 && v.contains("float")) {
        const json& f = v["float"];
        if (f.is_number() && std::abs(f.get<double>()) <= double(std::numeric_limits<float>::max()))
            return float(f.get<double>());
        if (f == "nan") return std::numeric_limits<float>::quiet_NaN();
        if (f == "inf") return std::numeric_limits<float>::infinity();
        if (f == "-inf") return -std::numeric_limits<float>::infinity();
    }
    return std::nullopt;
}

json traceValue(const Settings::Value& v) {
    if (auto* i = std::get_if<int>(&v)) return *i;
    if (auto* f = std::get_if<float>(&v)) return std::isfinite(*f) ? json(*f) : encode(v)["float"];
    return std::get<std::string>(v);
}

// Serialises the writes of every process on one data directory (released on close,
// also when the process dies). A lock file that cannot be used is said once per process.
class DirectoryLock {
public:
    explicit DirectoryLock(const fs::path& dir) {
        fs::path file = dir / (std::string(kFile) + ".lock");
        std::string notice;
        error_ = file_.open(file, notice);
        if (!notice.empty() && notice != lastNotice) Log::Warning("stored settings: the lock file " + notice);
        if (!notice.empty()) lastNotice = notice;
        if (error_.empty() && !file_.lock(true)) error_ = "cannot lock " + Utf8Safe(file.string());
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    // empty when held; otherwise what stands in the way, naming the lock file
    const std::string& error() const { return error_; }

private:
    static inline std::string lastNotice;
    LockFile file_;
    std::string error_;
};

enum class Stored { Absent, Ok, Unusable };

Stored readStored(json& doc, std::string& why) {
    switch (ReadJsonFile(Settings::FilePath(), doc, why, kMaxSettingsBytes)) {
        case JsonRead::Missing:
            doc = json::object();
            return Stored::Absent;
        case JsonRead::Refused:
        case JsonRead::Invalid:
            doc = json::object();
            return Stored::Unusable;
        case JsonRead::Ok:
            break;
    }
    if (doc.is_object()) return Stored::Ok;
    why = "not a JSON object";
    doc = json::object();
    return Stored::Unusable;
}

// keeps a file that cannot be parsed for a person to look at; the store goes on empty
void setAside(const std::string& why) {
    fs::path file = Settings::FilePath();
    auto stamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    fs::path aside = directory / (std::string(kFile) + ".unreadable-" + std::to_string(stamp));
    if (::rename(file.c_str(), aside.c_str()) == 0)
        Log::Warning("stored settings in " + Utf8Safe(file.string()) + " could not be read (" + why + "); kept as " +
                     Utf8Safe(aside.filename().string()) + ", starting from defaults");
    else
        Log::Error("stored settings in " + Utf8Safe(file.string()) + " could not be read (" + why +
                   ") nor set aside (" + std::strerror(errno) + "); starting from defaults");
}

// The bytes one key adds to the file Serialize writes: its line and the ",\n" after it.
size_t entryBytes(const std::string& key, const json& encoded) {
    return json::object({{key, encoded}}).dump(1, ' ', false, json::error_handler_t::replace).size() - 4 + 2;
}
std::map<std::string, size_t> entrySizes;  // every key of the file, skipped ones too
size_t entryTotal = 0;
size_t fileBytes() { return 3 + entryTotal; }  // "{}\n" or "{\n" ... "\n}\n", never less than the file
void setEntry(const std::string& key, std::optional<size_t> bytes) {
    auto it = entrySizes.find(key);
    if (it != entrySizes.end()) entryTotal -= it->second, entrySizes.erase(it);
    if (bytes) entryTotal += *bytes, entrySizes[key] = *bytes;
}
std::string lastError;

// the values of a parsed store; keys of an unknown kind are reported once per key
void adopt(const json& doc) {
    values.clear();
    entrySizes.clear();
    entryTotal = 0;
    std::vector<std::string> fresh;
    std::set<std::string> skipped;
    for (auto& [k, v] : doc.items()) {
        setEntry(k, entryBytes(k, v));
        if (auto d = decode(v)) values[k] = *d;
        else {
            skipped.insert(k);
            if (!skippedKeys.count(k)) fresh.push_back(k);
        }
    }
    skippedKeys = std::move(skipped);
    if (fresh.empty()) return;
    std::string names;
    for (size_t i = 0; i < fresh.size() && i < 5; ++i) names += (i ? ", \"" : "\"") + Utf8Safe(fresh[i]) + "\"";
    if (fresh.size() > 5) names += " and " + std::to_string(fresh.size() - 5) + " more";
    Log::Warning("stored settings: " + names +
                 " hold values of a kind the store does not read; kept in the file as they "
                 "are, read as the default");
}

// The one spelling of a key: stray bytes of a key that is not UTF-8 as \xNN, the way
// the file holds it, so that a key reads back by the same bytes it was set with.
std::string canonical(const std::string& key) { return IsValidUtf8(key) ? key : Utf8Safe(key); }
std::map<std::string, Settings::Value>::iterator lookup(const std::string& key) {
    return IsValidUtf8(key) ? values.find(key) : values.find(Utf8Safe(key));  // no copy of a key that is UTF-8
}

bool refuse(const std::string& why) {
    lastError = why;
    Log::Error("stored settings: " + why);
    return false;
}
}  // namespace

fs::path DefaultDataDirectory(std::string* refused) {
    if (refused) refused->clear();
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local/share";
    else {
        // a folder of the shared temporary directory that someone else could have made first
        std::string why;
        base = PrivateTempRoot(why);
        if (base.empty()) {
            if (refused) *refused = why;
            return {};
        }
    }
    return base / "Hallway" / "hallway";
}

bool Settings::Parse(const std::string& text, std::map<std::string, Value>& out, std::vector<std::string>* skipped) {
    json doc;
    std::string error;
    if (!ParseJsonText(text, kFile, doc, error) || !doc.is_object()) return false;
    std::map<std::string, Value> result;
    for (auto& [k, v] : doc.items()) {
        if (auto d = decode(v)) result[k] = *d;
        else if (skipped) skipped->push_back(k);
    }
    out = std::move(result);
    return true;
}

std::string Settings::Serialize(const std::map<std::string, Value>& vals) {
    json doc = json::object();
    for (auto& [k, v] : vals) doc[k] = encode(v);
    return doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

void Settings::Open(const fs::path& dir) {
    values.clear();
    changes.clear();
    skippedKeys.clear();
    entrySizes.clear();
    entryTotal = 0;
    clearAll = false;
    lastWriteOk = true;
    lastError.clear();
    directory = dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    DirectoryLock lock(dir);  // a store that cannot be locked is still read
    // under the lock no one is writing: a temporary file left now is from a process
    // that died mid-write
    if (lock.error().empty()) RemoveStaleTemporaries(dir / kFile);
    json doc;
    std::string why;
    if (readStored(doc, why) == Stored::Unusable) setAside(why);
    adopt(doc);
}

void Settings::Close() {
    values.clear();
    changes.clear();
    skippedKeys.clear();
    entrySizes.clear();
    entryTotal = 0;
    clearAll = false;
    directory.clear();
}

const fs::path& Settings::Directory() { return directory; }
fs::path Settings::FilePath() { return directory.empty() ? fs::path() : directory / kFile; }
bool Settings::HasKey(const std::string& key) { return lookup(key) != values.end(); }
const Settings::Value* Settings::Find(const std::string& key) {
    auto it = lookup(key);
    return it == values.end() ? nullptr : &it->second;
}
bool Settings::LastWriteOk() { return lastWriteOk; }
const std::string& Settings::LastError() { return lastError; }

int Settings::GetInt(const std::string& key, int def) {
    auto it = lookup(key);
    if (it == values.end()) return def;
    if (auto* i = std::get_if<int>(&it->second)) return *i;
    return def;
}
float Settings::GetFloat(const std::string& key, float def) {
    auto it = lookup(key);
    if (it == values.end()) return def;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    return def;
}
std::string Settings::GetString(const std::string& key, const std::string& def) {
    auto it = lookup(key);
    if (it == values.end()) return def;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return def;
}

bool Settings::GetBool(const std::string& key, bool def) {
    auto it = lookup(key);
    if (it == values.end()) return def;
    if (auto* i = std::get_if<int>(&it->second)) return *i != 0;
    if (auto* f = std::get_if<float>(&it->second)) return *f != 0.0f;
    const std::string& s = std::get<std::string>(it->second);
    if (s == "true" || s == "on" || s == "yes") return true;
    if (s == "false" || s == "off" || s == "no") return false;
    return def;
}

bool Settings::SetBool(const std::string& key, bool v) { return set(key, v ? 1 : 0); }
bool Settings::SetInt(const std::string& key, int v) { return set(key, v); }
bool Settings::SetFloat(const std::string& key, float v) { return set(key, v); }
bool Settings::SetString(const std::string& key, const std::string& v) { return set(key, Utf8Safe(v)); }

void Settings::DeleteKey(const std::string& rawKey) {
    std::string key = canonical(rawKey);
    bool had = values.erase(key) > 0;
    had = skippedKeys.erase(key) > 0 || had;
    if (!had) return;
    setEntry(key, std::nullopt);
    changes[key] = std::nullopt;
    save();
}
void Settings::DeleteAll() {
    values.clear();
    skippedKeys.clear();
    changes.clear();
    entrySizes.clear();
    entryTotal = 0;
    clearAll = true;
    save();
}

bool Settings::SetFromText(const std::string& key, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long i = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && end && *end == 0 && errno == 0 && i >= INT32_MIN && i <= INT32_MAX) return SetInt(key, int(i));
    errno = 0;
    float f = std::strtof(text.c_str(), &end);
    // a number past a float's range stays the text it was, never a silent infinity
    bool overflow = errno == ERANGE && std::isinf(f);
    if (!text.empty() && end && *end == 0 && !overflow) return SetFloat(key, f);
    return SetString(key, text);
}

bool Settings::set(const std::string& rawKey, Value v) {
    std::string key = canonical(rawKey);
    json encoded = encode(v);
    size_t bytes = entryBytes(key, encoded);
    auto old = entrySizes.find(key);
    size_t after = fileBytes() - (old == entrySizes.end() ? 0 : old->second) + bytes;
    if (after > kMaxSettingsBytes)
        return refuse("\"" + key + "\" (" + std::to_string(bytes) + " bytes) would make " + kFile + " larger than " +
                      std::to_string(kMaxSettingsBytes >> 20) + " MB, more than the store reads back; not stored");
    lastError.clear();
    skippedKeys.erase(key);
    values[key] = v;
    setEntry(key, bytes);
    changes[key] = v;
    save();
    Trace::Emit("setting", {{"key", key}, {"value", traceValue(v)}});
    return true;
}

void Settings::save() {
    if (directory.empty()) {
        lastWriteOk = true;
        changes.clear();
        clearAll = false;
        return;
    }
    fs::path file = FilePath();
    std::string failure;
    {
        DirectoryLock lock(directory);
        failure = lock.error();
        json doc;
        std::string why;
        if (failure.empty() && readStored(doc, why) == Stored::Unusable) setAside(why);
        if (failure.empty()) {
            // another process may have written since: change only this process's keys
            if (clearAll) doc = json::object();
            for (auto& [k, v] : changes) {
                if (v) doc[k] = encode(*v);
                else doc.erase(k);
            }
            std::string data = doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
            // what other processes stored counts too: the file is never made too large to read
            if (data.size() > kMaxSettingsBytes)
                failure = "with what other processes stored it would be larger than " +
                          std::to_string(kMaxSettingsBytes >> 20) + " MB; the file is kept as it was";
            else failure = ReplaceFileDurably(file, data);
            if (failure.empty()) {
                changes.clear();
                clearAll = false;
                adopt(doc);  // what other processes stored is seen here too
            }
        }
    }
    bool ok = failure.empty();
    if (!ok && lastWriteOk)
        Log::Error("stored settings could not be written to " + Utf8Safe(file.string()) + " (" + failure + ")");
    lastWriteOk = ok;
}

}  // namespace hw
