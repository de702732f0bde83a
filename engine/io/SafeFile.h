// Opening the files of the data folder without trusting what is there: another local
// user (or a stray tool) may have put a symbolic link, a FIFO or a folder where a file
// of ours should be. Nothing here follows a link at the last component of a path, a
// temporary file is always a new file (O_EXCL), and a file that is not a regular file
// is refused with a reason that names it.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace hw {

// What the entry at `file` is, without following a link: "a symbolic link", "a
// directory", "a FIFO", "a device", "a socket", or "" for a regular file or nothing.
std::string NotRegularReason(const std::filesystem::path& file);

// open(2) with O_NOFOLLOW and O_CLOEXEC added, and for a read O_NONBLOCK while opening
// (a FIFO must not hang the open). On success the descriptor is of a regular file;
// otherwise -1 and `error` says "FILE is a symbolic link, not a regular file" or
// "cannot open FILE: reason". `errnoOut` (when given) is the errno of a failed open
// (0 when the file was refused for what it is).
int OpenRegular(const std::filesystem::path& file, int flags, int mode, std::string& error, int* errnoOut = nullptr);

// Writes `bytes` to a new temporary file beside `file` (a name of this process's own,
// created with O_EXCL), makes it durable and renames it over `file`, then makes the
// rename durable: a crash at any moment leaves the old or the new content, and a link
// planted at any of these names is never written through. Error text, empty on success.
std::string ReplaceFileDurably(const std::filesystem::path& file, std::string_view bytes);
// Removes the temporaries ReplaceFileDurably leaves when a process dies mid-write.
void RemoveStaleTemporaries(const std::filesystem::path& file);

// Makes a rename or a creation inside `dir` durable.
void SyncDirectory(const std::filesystem::path& dir);

// A lock file of the data folder (flock, released on close or when the process dies).
// A lock file that cannot be used (a folder, a link, a file of another user that cannot
// be opened) is set aside under another name and made again once; `notice` then says
// what was found, so that the caller can say it once.
class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Opens `file`; error text, empty on success.
    std::string open(const std::filesystem::path& file, std::string& notice);
    bool lock(bool wait);  // false: held by another process (when not waiting) or no file
    void close();
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The fallback data folder's private root when there is no home: DIR/hallway-UID under
// the temporary directory, made with mode 0700. Refused (empty path and `refused` set)
// when it is a link or not a folder, is not owned by this user, or others may write in it.
std::filesystem::path PrivateTempRoot(std::string& refused);

}  // namespace hw
