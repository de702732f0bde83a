/*
 * Opens, replaces and locks files by acting on descriptors and on the directory entry itself, so a
 * link or other odd entry is noticed instead of followed. OpenRegular() is the checked open that
 * LockFile builds on, with NotRegularReason() supplying the wording. ReplaceFileDurably() and
 * RemoveStaleTemporaries() are tied together by the name TempPrefix() makes. Errors come back as
 * text, which is built before any cleanup call can change errno.
 */
#include "engine/io/SafeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "engine/core/Log.h"

namespace hw {
namespace fs = std::filesystem;
namespace {

std::string Shown(const fs::path& p) { return Utf8Safe(p.string()); }

const char* Kind(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return S_ISREG(mode) ? "" : "not a file";
}

// Loops because write may take fewer bytes than asked. On false errno holds the reason: a write
// that returns 0 sets none, so EIO is put there for the caller's message.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Shared by the writer and the cleaner, so both must use it: "a.json" gives "a.json.tmp", which
// the writer extends to a name like "a.json.tmp-1234-0".
std::string TempPrefix(const fs::path& file) { return file.filename().string() + ".tmp"; }

}  // namespace

std::string NotRegularReason(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return "";
    return Kind(st.st_mode);
}

int OpenRegular(const fs::path& file, int flags, int mode, std::string& error, int* errnoOut) {
    if (errnoOut) *errnoOut = 0;
    bool reading = (flags & O_ACCMODE) == O_RDONLY;
    int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (reading ? O_NONBLOCK : 0), mode);
    if (fd < 0) {
        // Saved first because the lstat in NotRegularReason may overwrite errno. With O_NOFOLLOW a
        // link gives ELOOP, a directory opened for writing EISDIR and a socket ENXIO.
        int e = errno;
        std::string kind = (e == ELOOP || e == EISDIR || e == ENXIO) ? NotRegularReason(file) : "";
        if (!kind.empty()) {
            error = Shown(file) + " is " + kind + ", not a regular file";
        } else {
            error = "cannot open " + Shown(file) + ": " + std::strerror(e);
            if (errnoOut) *errnoOut = e;
        }
        errno = e;
        return -1;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so an entry swapped after the open cannot change the
    // answer. A directory opens for reading without error and is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = Shown(file) + " is " + Kind(st.st_mode) + ", not a regular file";
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK was there for the open alone; the caller gets an ordinary blocking descriptor.
    if (reading) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Best effort: failures are not reported. An empty path, the parent of a bare file name, means the
// current folder.
void SyncDirectory(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string ReplaceFileDurably(const fs::path& file, std::string_view bytes) {
    static std::atomic<unsigned> serial{0};
    // The temporary sits in the target's own folder because rename cannot cross file systems. The
    // pid separates processes and the serial separates calls within one.
    fs::path temp =
        file.parent_path() / (TempPrefix(file) + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create " + Shown(temp) + ": " + std::strerror(errno);
    // The bytes must be on disk before the rename, or a crash could leave the final name on a file
    // with missing content.
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        std::string err = "cannot write " + Shown(temp) + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return err;
    }
    ::close(fd);
    // rename replaces whatever is at `file` (a link included) without following it
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        std::string err = "cannot rename over " + Shown(file) + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return err;
    }
    SyncDirectory(file.parent_path());
    return {};
}

// Matches temporaries of any process, including one still writing, so call it when no other
// process may be replacing the file. A folder that cannot be listed simply yields no entries.
void RemoveStaleTemporaries(const fs::path& file) {
    std::error_code ec;
    std::string prefix = TempPrefix(file);
    for (auto& e : fs::directory_iterator(file.parent_path(), ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) fs::remove(e.path(), ec);  // a link is removed, not followed
    }
}

LockFile::~LockFile() { close(); }

void LockFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string LockFile::open(const fs::path& file, std::string& notice) {
    close();
    notice.clear();
    // read-only is enough for flock, so a lock file another user left readable still serves
    std::string error;
    int err = 0;
    // err stays 0 when the entry was refused for its kind, so such an entry goes on to be set
    // aside below.
    fd_ = OpenRegular(file, O_RDONLY | O_CREAT, 0600, error, &err);
    if (fd_ >= 0) return {};
    struct stat st {};
    // no folder, or nothing there (a folder that cannot be written): nothing to set aside
    if (err == ENOENT || err == ENOTDIR || ::lstat(file.c_str(), &st) != 0) return error;
    // A lock file holds nothing: what stands in its place is moved aside, and the lock made anew.
    auto stamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    fs::path aside = file;
    aside += ".unusable-" + std::to_string(stamp) + "-" + std::to_string(::getpid());
    // rename moves a link itself, not its target. If another process was quicker, this one goes on
    // to open the fresh file, and only the process that moved the entry fills in notice.
    bool movedByUs = ::rename(file.c_str(), aside.c_str()) == 0;
    if (!movedByUs && errno != ENOENT)  // ENOENT: another process set it aside first
        return error + " (and it cannot be set aside: " + std::strerror(errno) + ")";
    std::string again;
    fd_ = OpenRegular(file, O_RDONLY | O_CREAT, 0600, again);
    if (fd_ < 0) return error + " (a new one cannot be made: " + again + ")";
    if (movedByUs) notice = error + "; set aside as " + Shown(aside.filename()) + " and made anew";
    return {};
}

bool LockFile::lock(bool wait) {
    if (fd_ < 0) return false;
    for (;;) {
        // A signal can interrupt the wait, so EINTR tries again. Without waiting, a lock held
        // elsewhere fails at once and ends the loop.
        if (::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

fs::path PrivateTempRoot(std::string& refused) {
    refused.clear();
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    fs::path root = tmp / ("hallway-" + std::to_string(::geteuid()));
    // An existing entry is accepted here and judged below. lstat is used so that a link to a good
    // folder still counts as a link; a mode of 0775 is refused for its group write bit, while 0755
    // passes.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        refused = "cannot create " + Shown(root) + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) {
        refused = "cannot inspect " + Shown(root) + ": " + std::strerror(errno);
        return {};
    }
    if (!S_ISDIR(st.st_mode)) refused = Shown(root) + " is " + Kind(st.st_mode) + ", not a folder";
    else if (st.st_uid != ::geteuid())
        refused = Shown(root) + " is owned by user " + std::to_string(st.st_uid) + ", not by this user (" +
                  std::to_string(::geteuid()) + ")";
    else if (st.st_mode & (S_IWGRP | S_IWOTH)) refused = Shown(root) + " is writable by other users";
    return refused.empty() ? root : fs::path();
}

}  // namespace hw
