/*
 * Keeps the settings in a map that the getters read, and carries changes to disk through one
 * routine. The setters and deletes update that map, note what is pending, and call save, which
 * merges the pending notes into the document on disk and then rebuilds the map from the merged
 * result. Open chooses the directory and loads the store; with no directory set, the same calls
 * work in memory alone. Reading and merging run under a lock file shared between processes, and
 * failed writes leave their changes pending for the next save.
 */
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

namespace hw {
namespace fs = std::filesystem;
using json = nlohmann::json;
namespace {
std::map<std::string, Settings::Value> values;
// what this process set (a value) or deleted (nullopt) since its last write reached the disk
std::map<std::string, std::optional<Settings::Value>> changes;
// Set by DeleteAll and held until a write succeeds: save then starts from an empty document before
// it applies the pending changes.
bool clearAll = false;
std::set<std::string> skippedKeys;  // in the file, of a kind the store does not keep
// Empty means an in-memory store: save writes nothing and FilePath returns an empty path.
fs::path directory;
bool lastWriteOk = true;
constexpr const char* kFile = "settings.json";
constexpr size_t kMaxSettingsBytes = size_t(16) << 20;

// write may take fewer bytes than asked, so the loop resumes at the offset reached: if 60 of 100
// bytes go out, the next call sends the remaining 40. On failure errno is left as write set it,
// for save to report.
bool writeAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += size_t(n);
    }
    return true;
}

// A rename changes the directory, not the file, so the directory needs its own flush for the new
// name to survive a power loss. This is best effort: a directory that cannot be opened is passed
// over.
void syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Integers and strings are stored bare and floats inside a one-member object, so the type survives
// the round trip: int 2 becomes 2, float 2 becomes {"float": 2.0}. decode relies on this shape.
json encode(const Settings::Value& v) {
    if (auto* i = std::get_if<int>(&v)) return *i;
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    float f = std::get<float>(v);
    // JSON has no NaN or infinity: those are stored as words so they read back as set
    if (std::isnan(f)) return json{{"float", "nan"}};
    if (std::isinf(f)) return json{{"float", f > 0 ? "inf" : "-inf"}};
    return json{{"float", f}};
}

// The inverse of encode. Anything encode would not produce, such as true, a bare 1.5 or an object
// with two members, gives nullopt, which adopt treats as a key to skip.
std::optional<Settings::Value> decode(const json& v) {
    if (v.is_number_integer()) {
        // Unsigned numbers are compared as uint64_t, so a value above the int64_t range cannot
        // wrap to a negative one and pass. 3000000000 is refused here rather than cut down to 32
        // bits.
        bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(INT32_MAX)
                                           : v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX;
        if (fits) return int(v.get<int64_t>());
        return std::nullopt;
    }
    if (v.is_string()) return v.get<std::string>();
    if (v.is_object() && v.size() == 1 && v.contains("float")) {
        const json& f = v["float"];
        // The range is checked as a double before narrowing: 1e39 exceeds the largest float,
        // matches none of the words below either, and ends as nullopt.
        if (f.is_number() && std::abs(f.get<double>()) <= double(std::numeric_limits<float>::max()))
            return float(f.get<double>());
        if (f == "nan") return std::numeric_limits<float>::quiet_NaN();
        if (f == "inf") return std::numeric_limits<float>::infinity();
        if (f == "-inf") return -std::numeric_limits<float>::infinity();
    }
    return std::nullopt;
}

// Traces show a finite float as a plain number, without the wrapper object; for NaN and the
// infinities the word is taken out of what encode builds.
json traceValue(const Settings::Value& v) {
    if (auto* i = std::get_if<int>(&v)) return *i;
    if (auto* f = std::get_if<float>(&v)) return std::isfinite(*f) ? json(*f) : encode(v)["float"];
    return std::get<std::string>(v);
}

// Serialises the writes of every process on one data directory (released on close,
// also when the process dies).
class DirectoryLock {
public:
    explicit DirectoryLock(const fs::path& dir) {
        // The lock sits on a separate file because save replaces settings.json by rename, and a
        // lock on the replaced file would not hold off a process that opens the new one. O_CLOEXEC
        // keeps a program started by exec from inheriting the descriptor and with it the lock.
        fd_ = ::open((dir / (std::string(kFile) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // Blocks while another process holds the lock, and starts waiting again when a signal
        // interrupts it.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~DirectoryLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice and release the lock early.
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

enum class Stored { Absent, Ok, Unusable };

// Whatever the result, doc is a JSON object on return, so callers can go on with it. A file that
// parses to something else, such as [1, 2], counts as Unusable.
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
    // The millisecond stamp keeps successive set-aside files apart, and the name does not begin
    // with the .tmp prefix that Open sweeps away.
    fs::path aside = directory / (std::string(kFile) + ".unreadable-" + std::to_string(stamp));
    if (::rename(file.c_str(), aside.c_str()) == 0)
        Log::Warning("stored settings in " + Utf8Safe(file.string()) + " could not be read (" + why + "); kept as " +
                     Utf8Safe(aside.filename().string()) + ", starting from defaults");
    else
        Log::Error("stored settings in " + Utf8Safe(file.string()) + " could not be read (" + why +
                   ") nor set aside (" + std::strerror(errno) + "); starting from defaults");
}

// the values of a parsed store; keys of an unknown kind are reported once per key
void adopt(const json& doc) {
    values.clear();
    std::vector<std::string> fresh;
    std::set<std::string> skipped;
    for (auto& [k, v] : doc.items()) {
        if (auto d = decode(v)) values[k] = *d;
        else {
            skipped.insert(k);
            // adopt runs again after each successful save, so keys already in skippedKeys are not
            // reported a second time.
            if (!skippedKeys.count(k)) fresh.push_back(k);
        }
    }
    skippedKeys = std::move(skipped);
    if (fresh.empty()) return;
    std::string names;
    // At most five keys are named: with seven, the message lists five and adds "and 2 more".
    for (size_t i = 0; i < fresh.size() && i < 5; ++i) names += (i ? ", \"" : "\"") + Utf8Safe(fresh[i]) + "\"";
    if (fresh.size() > 5) names += " and " + std::to_string(fresh.size() - 5) + " more";
    Log::Warning("stored settings: " + names +
                 " hold values of a kind the store does not read; kept in the file as they "
                 "are, read as the default");
}
}  // namespace

fs::path DefaultDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base;
    // A variable that is set but empty counts as unset, and the temporary directory is the last
    // resort.
    if (xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local/share";
    else base = fs::temp_directory_path();
    return base / "Hallway" / "hallway";
}

// Results are gathered apart and moved into out at the end, so a failed parse leaves out
// untouched. Names are appended to skipped without clearing it first.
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
    // The replace handler substitutes invalid UTF-8, where the default handler would throw. save
    // dumps with the same arguments.
    return doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

// State from an earlier directory is dropped first, pending changes included, so they cannot be
// written into the new one. The lock is held until return and so covers the sweep, the read and
// any setting aside.
void Settings::Open(const fs::path& dir) {
    values.clear();
    changes.clear();
    skippedKeys.clear();
    clearAll = false;
    lastWriteOk = true;
    directory = dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    DirectoryLock lock(dir);  // a store that cannot be locked is still read
    if (!lock.error()) {
        // under the lock no one is writing: a temporary file left now is from a process
        // that died mid-write
        std::string prefix = std::string(kFile) + ".tmp";
        for (auto& e : fs::directory_iterator(dir, ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove(e.path(), ec);
    }
    json doc;
    std::string why;
    if (readStored(doc, why) == Stored::Unusable) setAside(why);
    adopt(doc);
}

// Changes still pending from a failed write are discarded, not retried.
void Settings::Close() {
    values.clear();
    changes.clear();
    skippedKeys.clear();
    clearAll = false;
    directory.clear();
}

const fs::path& Settings::Directory() { return directory; }
fs::path Settings::FilePath() { return directory.empty() ? fs::path() : directory / kFile; }
bool Settings::HasKey(const std::string& key) { return values.count(key) > 0; }
// The pointer leads into the live map, which a successful save clears and refills; use it before
// the next set, delete, Open or Close.
const Settings::Value* Settings::Find(const std::string& key) {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
}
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
    // The match is exact and case-sensitive: "on" is true, while "On" gives def.
    if (s == "true" || s == "on" || s == "yes") return true;
    if (s == "false" || s == "off" || s == "no") return false;
    return def;
}

void Settings::SetBool(const std::string& key, bool v) { set(key, v ? 1 : 0); }
void Settings::SetInt(const std::string& key, int v) { set(key, v); }
void Settings::SetFloat(const std::string& key, float v) { set(key, v); }
void Settings::SetString(const std::string& key, const std::string& v) { set(key, Utf8Safe(v)); }

void Settings::DeleteKey(const std::string& key) {
    // set stores keys in this escaped form, so the lookup must use it too.
    std::string k = Utf8Safe(key);
    bool had = values.erase(k) > 0;
    // The erase stands first so that it runs even when had is already true.
    had = skippedKeys.erase(k) > 0 || had;
    if (!had) return;
    // The nullopt tells save to erase the key from the re-read document; merely forgetting it
    // would let the file bring it back.
    changes[k] = std::nullopt;
    save();
}
void Settings::DeleteAll() {
    values.clear();
    skippedKeys.clear();
    // Earlier pending changes are void once everything goes; later ones are applied on top of the
    // emptied document.
    changes.clear();
    clearAll = true;
    save();
}

// Tries an integer, then a float, then keeps the text, and a number must use up the whole text.
// "42" is stored as an int, "0.5" and "3000000000" as floats, "12abc" as a string.
void Settings::SetFromText(const std::string& key, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long i = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && end && *end == 0 && errno == 0 && i >= INT32_MIN && i <= INT32_MAX) {
        SetInt(key, int(i));
        return;
    }
    errno = 0;
    float f = std::strtof(text.c_str(), &end);
    // a number past a float's range stays the text it was, never a silent infinity
    bool overflow = errno == ERANGE && std::isinf(f);
    // "1e39" overflows and stays text, but "inf" written out sets no ERANGE and is stored as a
    // float infinity.
    if (!text.empty() && end && *end == 0 && !overflow) {
        SetFloat(key, f);
        return;
    }
    SetString(key, text);
}

// The map is updated before saving, so getters see the new value even when the write fails.
void Settings::set(std::string key, Value v) {
    key = Utf8Safe(key);
    skippedKeys.erase(key);
    values[key] = v;
    changes[key] = v;
    save();
    Trace::Emit("setting", {{"key", key}, {"value", traceValue(v)}});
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
        if (lock.error()) failure = std::strerror(lock.error());
        json doc;
        std::string why;
        if (failure.empty() && readStored(doc, why) == Stored::Unusable) setAside(why);
        if (failure.empty()) {
            // another process may have written since: change only this process's keys
            if (clearAll) doc = json::object();
            // With {"a": 1, "b": 3} on disk and only a = 5 pending, the result is {"a": 5, "b":
            // 3}. Entries decode cannot read stay in doc unchanged.
            for (auto& [k, v] : changes) {
                if (v) doc[k] = encode(*v);
                else doc.erase(k);
            }
            static std::atomic<unsigned> serial{0};
            // Process id and counter make the name unique, and O_EXCL refuses an existing file.
            // Staying in the same directory keeps the rename within one file system, as an atomic
            // replacement requires.
            fs::path tmp = directory /
                           (std::string(kFile) + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
            std::string data = doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
            int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            // The data is flushed before the rename; otherwise a crash could leave the final name
            // on incomplete contents.
            bool ok = fd >= 0 && writeAll(fd, data) && ::fsync(fd) == 0;
            // errno is read before close, which could overwrite it.
            if (!ok) failure = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) {
                ok = false;
                failure = std::strerror(errno);
            }
            if (!ok && fd >= 0) ::unlink(tmp.c_str());
            if (ok) {
                syncDirectory(directory);
                // Cleared only once the new file is in place, so a failed write is retried along
                // with the next change.
                changes.clear();
                clearAll = false;
                adopt(doc);  // what other processes stored is seen here too
            }
        }
    }
    bool ok = failure.empty();
    // Logs the first failure of a run; a later success re-arms the message.
    if (!ok && lastWriteOk)
        Log::Error("stored settings could not be written to " + Utf8Safe(file.string()) + " (" + failure + ")");
    lastWriteOk = ok;
}

}  // namespace hw
