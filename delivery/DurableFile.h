// Small POSIX file helpers for the outbox and its side files: whole-file reads,
// appends that reach the disk before they return, and atomic replacement
// (write a temporary, fsync it, rename it over the old file, fsync the folder).
// No write follows a link (engine/io/SafeFile.h).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hw::delivery {

// The whole file, or nothing when it does not exist or cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

// Replaces `file` with `bytes` so that a crash at any moment leaves either the
// old or the new content (ReplaceFileDurably). Returns an error text, empty on success.
std::string ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Makes a rename or a creation inside `dir` durable.
void SyncDirectory(const std::filesystem::path& dir);

// An append-only file descriptor of a regular file (a link or anything else is
// refused at open, naming what it is). An append is complete (and, when durable, on
// disk) when it returns no error, and leaves the file as it was otherwise.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    std::string open(const std::filesystem::path& file);  // error text, empty on success
    void close();
    bool isOpen() const { return fd_ >= 0; }
    std::string append(std::string_view bytes, bool durable);  // error text, empty on success
    std::string truncate();                                    // to zero bytes
    // A descriptor of the same file for an fdatasync on another thread (the caller closes
    // it), or -1: what was appended up to now reaches the disk with it.
    int syncHandle() const;
    uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace hw::delivery
