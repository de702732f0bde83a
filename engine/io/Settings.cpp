#include "engine/io/Settings.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <utility>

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
// Set by DeleteAll and held until a write succeeds: save then starts from an empty document before
// it applies the pending changes.
bool clearAll = false;
std::set<std::string> skippedKeys;  // in the file, of a kind the store does not keep
// Empty means an in-memory store: save writes nothing and FilePath returns an empty path.
fs::path directory;
bool lastWriteOk = true;
constexpr const char* kFile = "settings.json";
constexpr size_t kMaxSettingsBytes = size_t(16) << 20;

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

// What a write found worth a log line, said on the game's thread (the writer thread
// does not log: a log line is traced, and the trace must not depend on its timing).
struct Note {
    LogLevel level;
    std::string text;
};
using Notes = std::vector<Note>;

// Serialises the writes of every process on one data directory (released on close,
// also when the process dies). A lock file that cannot be used is said once per process.
class DirectoryLock {
public:
    DirectoryLock(const fs::path& dir, Notes& notes) {
        fs::path file = dir / (std::string(kFile) + ".lock");
        std::string notice;
        error_ = file_.open(file, notice);
        // never destroyed: the writer thread may still write while the process exits
        static auto* mutex = new std::mutex;
        static auto* lastNotice = new std::string;
        std::lock_guard lock(*mutex);
        if (!notice.empty() && notice != *lastNotice)
            notes.push_back({LogLevel::Warning, "stored settings: the lock file " + notice});
        if (!notice.empty()) *lastNotice = notice;
        if (error_.empty() && !file_.lock(true)) error_ = "cannot lock " + Utf8Safe(file.string());
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    // empty when held; otherwise what stands in the way, naming the lock file
    const std::string& error() const { return error_; }

private:
    LockFile file_;
    std::string error_;
};

enum class Stored { Absent, Ok, Unusable };

Stored readStored(const fs::path& dir, json& doc, std::string& why) {
    switch (ReadJsonFile(dir / kFile, doc, why, kMaxSettingsBytes)) {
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
void setAside(const fs::path& dir, const std::string& why, Notes& notes) {
    fs::path file = dir / kFile;
    auto stamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    fs::path aside = dir / (std::string(kFile) + ".unreadable-" + std::to_string(stamp));
    if (::rename(file.c_str(), aside.c_str()) == 0)
        notes.push_back({LogLevel::Warning, "stored settings in " + Utf8Safe(file.string()) + " could not be read (" +
                                                why + "); kept as " + Utf8Safe(aside.filename().string()) +
                                                ", starting from defaults"});
    else
        notes.push_back({LogLevel::Error, "stored settings in " + Utf8Safe(file.string()) + " could not be read (" +
                                              why + ") nor set aside (" + std::strerror(errno) +
                                              "); starting from defaults"});
}

// What one write carries: the keys set (a value) or deleted (nullopt) since the last
// write, and whether everything was deleted first.
struct Batch {
    fs::path dir;
    std::map<std::string, std::optional<Settings::Value>> changes;
    bool clearAll = false;
};

// `newer` on top of `older`: the later call wins for each key.
Batch overlay(Batch older, Batch newer) {
    if (newer.clearAll) return newer;
    for (auto& [k, v] : newer.changes) older.changes[k] = std::move(v);
    older.dir = std::move(newer.dir);
    return older;
}

json encode(const Settings::Value& v);

// One durable write of a batch: under the folder's lock, re-read the file, change only
// this process's keys, replace the file atomically. The failure, empty on success.
std::string writeBatch(const Batch& batch, Notes& notes) {
    DirectoryLock lock(batch.dir, notes);
    if (!lock.error().empty()) return lock.error();
    json doc;
    std::string why;
    if (readStored(batch.dir, doc, why) == Stored::Unusable) setAside(batch.dir, why, notes);
    // another process may have written since: change only this process's keys
    if (batch.clearAll) doc = json::object();
    for (auto& [k, v] : batch.changes) {
        if (v) doc[k] = encode(*v);
        else doc.erase(k);
    }
    std::string data = doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
    // what other processes stored counts too: the file is never made too large to read
    if (data.size() > kMaxSettingsBytes)
        return "with what other processes stored it would be larger than " + std::to_string(kMaxSettingsBytes >> 20) +
               " MB; the file is kept as it was";
    return ReplaceFileDurably(batch.dir / kFile, data);
}

// Makes the writes durable off the caller's thread, one batch at a time and in order: a
// batch holds every change made while the one before was being written. A failed batch
// is tried again, under the changes made since, with the next write or flush.
class Writer {
public:
    Writer() {
#ifndef __EMSCRIPTEN__
        // A child of fork() has no writer thread and no write of its parent's to make.
        static Writer* self = this;
        ::pthread_atfork([] { self->mutex_.lock(); }, [] { self->mutex_.unlock(); },
                         [] {
                             // The parent's writer thread was waiting on these: in the child
                             // they would count a waiter that never comes and a notify would
                             // wait for it for ever. They start afresh, with no waiter.
                             new (&self->wake_) std::condition_variable();
                             new (&self->done_) std::condition_variable();
                             (void)self->thread_.release();  // that thread is the parent's alone
                             self->pending_.reset();
                             self->retry_.reset();
                             self->finished_ = self->requested_;
                             self->mutex_.unlock();
                         });
#endif
    }
    ~Writer() {
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [this] { return finished_ == requested_; });
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_ && thread_->joinable()) thread_->join();
    }
    void request(Batch batch) {
        {
            std::lock_guard lock(mutex_);
            if (retry_) pending_ = pending_ ? overlay(std::move(*retry_), std::move(*pending_)) : std::move(*retry_);
            retry_.reset();
            pending_ = pending_ ? overlay(std::move(*pending_), std::move(batch)) : std::move(batch);
            ++requested_;
            if (!thread_) thread_ = std::make_unique<std::thread>([this] { run(); });
        }
        wake_.notify_all();
    }
    // Waits until every batch asked for so far is on disk or has failed; a batch that
    // failed before is tried once more first.
    void flush() {
        std::unique_lock lock(mutex_);
        if (retry_ && !pending_) {
            pending_ = std::move(*retry_);
            retry_.reset();
            ++requested_;
            if (!thread_) thread_ = std::make_unique<std::thread>([this] { run(); });
            wake_.notify_all();
        }
        done_.wait(lock, [this] { return finished_ == requested_; });
    }
    // The notes of the writes done, and whether the last one reached the disk.
    Notes takeNotes(bool& lastOk) {
        std::lock_guard lock(mutex_);
        lastOk = lastOk_;
        return std::exchange(notes_, {});
    }
    // Drops what has not been written (a store opened again elsewhere starts afresh).
    void forgetFailed() {
        std::lock_guard lock(mutex_);
        retry_.reset();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || pending_; });
            if (!pending_) return;
            Batch batch = std::move(*pending_);
            pending_.reset();
            uint64_t upto = requested_;
            lock.unlock();
            Notes notes;
            std::string failure = writeBatch(batch, notes);
            lock.lock();
            if (!failure.empty()) {
                if (lastOk_)
                    notes.push_back({LogLevel::Error, "stored settings could not be written to " +
                                                          Utf8Safe((batch.dir / kFile).string()) + " (" + failure +
                                                          ")"});
                if (pending_) pending_ = overlay(std::move(batch), std::move(*pending_));
                else retry_ = std::move(batch);
            }
            lastOk_ = failure.empty();
            for (auto& n : notes) notes_.push_back(std::move(n));
            finished_ = std::max(finished_, upto);
            if (!pending_) finished_ = requested_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::optional<Batch> pending_, retry_;
    uint64_t requested_ = 0, finished_ = 0;
    bool stop_ = false;
    bool lastOk_ = true;
    Notes notes_;
    std::unique_ptr<std::thread> thread_;
};

Writer& writer() {
    static Writer w;
    return w;
}

// Says on this thread what the writes done meanwhile found.
void reportNotes() {
    bool ok = true;
    for (auto& n : writer().takeNotes(ok)) Log::Write(n.level, n.text);
    lastWriteOk = ok;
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
    if (it != entrySizes.end()) {
        entryTotal -= it->second;
        entrySizes.erase(it);
    }
    if (bytes) {
        entryTotal += *bytes;
        entrySizes[key] = *bytes;
    }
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

void Settings::Open(const fs::path& dir) {
    Flush();  // the writes for the store open until now reach their folder first
    writer().forgetFailed();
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
    Notes notes;
    {
        DirectoryLock lock(dir, notes);  // a store that cannot be locked is still read
        // under the lock no one is writing: a temporary file left now is from a process
        // that died mid-write
        if (lock.error().empty()) RemoveStaleTemporaries(dir / kFile);
    }
    json doc;
    std::string why;
    if (readStored(dir, doc, why) == Stored::Unusable) setAside(dir, why, notes);
    for (auto& n : notes) Log::Write(n.level, n.text);
    adopt(doc);
}

void Settings::Flush() {
    writer().flush();
    reportNotes();
}

void Settings::Close() {
    Flush();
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
bool Settings::LastWriteOk() {
    Flush();
    return lastWriteOk;
}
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

bool Settings::set(const std::string& rawKey, const Value& v) {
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
    Batch batch{directory, std::move(changes), clearAll};
    changes.clear();
    clearAll = false;
#ifdef __EMSCRIPTEN__
    // no threads in the browser build: the write is made at once (storage is the page's)
    Notes notes;
    std::string failure = writeBatch(batch, notes);
    for (auto& n : notes) Log::Write(n.level, n.text);
    if (!failure.empty()) {
        if (lastWriteOk)
            Log::Error("stored settings could not be written to " + Utf8Safe(FilePath().string()) + " (" + failure +
                       ")");
        changes = std::move(batch.changes);
        clearAll = batch.clearAll;
    }
    lastWriteOk = failure.empty();
#else
    writer().request(std::move(batch));
    reportNotes();
#endif
}

}  // namespace hw
