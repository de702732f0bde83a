// Stored settings: an integer/float/string key-value store in one file of the data
// directory. A value set is read back at once everywhere in the process; the file is
// written on a thread of the store's own (never on the frame: a slow disk costs no
// frame), one write at a time and in the order of the calls. Every write replaces the
// file atomically (a temporary file of this process's own, flush to disk, rename), so a
// crash at any moment leaves the old or the new file: it can lose at most the changes
// of its last moments, never tear the file. Flush() waits until every change is on
// disk; Close() and the end of the process do too. Several processes may share one
// data directory: a write takes a lock on the directory, re-reads the file and changes
// only the keys this process set or deleted, so no one's write is lost (what other
// processes stored is read at Open). A key of a kind the store does not know (a bool,
// a nested object, an integer past 32 bits) is kept in the file as it is, reported
// once, and reads as the default; only a file that cannot be parsed at all is kept
// aside under another name and the store starts empty.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace hw {

class Settings {
public:
    using Value = std::variant<int, float, std::string>;
    // Opens (or re-opens) the store in dir; creates dir when missing.
    static void Open(const std::filesystem::path& dir);
    static void Close();  // back to an in-memory store
    static const std::filesystem::path& Directory();
    static std::filesystem::path FilePath();

    static bool HasKey(const std::string& key);
    // The stored value of key, whatever its type; nullptr when absent.
    static const Value* Find(const std::string& key);
    // A value of another type reads as the default.
    static int GetInt(const std::string& key, int def = 0);
    static float GetFloat(const std::string& key, float def = 0.0f);
    static std::string GetString(const std::string& key, const std::string& def = "");
    // A bool is stored as 1 or 0; it also reads "true"/"false", "on"/"off", "yes"/"no"
    // (--set sound=false), and anything else as the default.
    static bool GetBool(const std::string& key, bool def);
    // Each Set returns false when the value is refused and not stored (LastError() says
    // why, and a log line too): a value that would make the file larger than the store
    // reads back (16 MB). Every key stored stays. A key that is not UTF-8 is kept with
    // each stray byte as \xNN, and every call (Get, Has, Find, Delete) takes it the same
    // way, so it reads back by the bytes it was set with (and its \xNN spelling names
    // the same entry).
    static bool SetBool(const std::string& key, bool v);
    static bool SetInt(const std::string& key, int v);
    // NaN and the infinities are stored too and read back as they were set.
    static bool SetFloat(const std::string& key, float v);
    // Text that is not UTF-8 is stored with each stray byte as \xNN too.
    static bool SetString(const std::string& key, const std::string& v);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // --set KEY=VALUE: an integer, a float or a string, by how VALUE reads
    static bool SetFromText(const std::string& key, const std::string& text);
    // Waits until every change made so far is on disk (or its write failed, which is
    // then in the log).
    static void Flush();
    // true when the last write reached the disk (after a Flush)
    static bool LastWriteOk();
    // why the last Set refused its value; empty after one that was taken
    static const std::string& LastError();

    // The parse step on its own (fuzzing, tests): false for a document that is not a
    // JSON object. Keys of a kind the store does not know are left out of out and
    // named in skipped.
    static bool Parse(const std::string& text, std::map<std::string, Value>& out,
                      std::vector<std::string>* skipped = nullptr);
    // The text a store of these values is written as.
    static std::string Serialize(const std::map<std::string, Value>& values);

private:
    static bool set(const std::string& key, const Value& v);
    static void save();
};

// The per-user data directory: $XDG_DATA_HOME/Hallway/hallway (or ~/.local/share/...),
// the same place SDL's preference path gives on Linux. Without a home it is
// hallway-UID/Hallway/hallway in the temporary directory, the first folder made with
// mode 0700; a first folder that is a link, not this user's or writable by others is
// refused: the path is empty and `refused` says what was found.
std::filesystem::path DefaultDataDirectory(std::string* refused = nullptr);

}  // namespace hw
