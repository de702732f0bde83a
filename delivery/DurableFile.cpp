// POSIX implementation of the durable file helpers. Every write that the outbox
// relies on is followed by fdatasync/fsync before it is reported done.
#include "delivery/DurableFile.h"

#include "engine/io/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hw::delivery {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

void SyncDirectory(const std::filesystem::path& dir) { hw::SyncDirectory(dir); }

std::string ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    return ReplaceFileDurably(file, bytes);
}

AppendFile::~AppendFile() { close(); }

std::string AppendFile::open(const std::filesystem::path& file) {
    close();
    struct stat st {};
    bool existed = ::lstat(file.c_str(), &st) == 0;
    std::string error;
    fd_ = OpenRegular(file, O_WRONLY | O_CREAT | O_APPEND, 0600, error);
    if (fd_ < 0) return error;
    size_ = ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (!existed) SyncDirectory(file.parent_path());  // a new file must survive a crash too
    return {};
}

void AppendFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

std::string AppendFile::append(std::string_view bytes, bool durable) {
    if (fd_ < 0) return "file not open";
    if (WriteAll(fd_, bytes) && (!durable || ::fdatasync(fd_) == 0)) {
        size_ += bytes.size();
        return {};
    }
    std::string err = std::string("write failed: ") + std::strerror(errno);
    // A torn frame would be skipped on reading, but cut it off so that it is
    // not reported as corruption at the next launch.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0) ::fdatasync(fd_);
    return err;
}

int AppendFile::syncHandle() const { return fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1; }

std::string AppendFile::truncate() {
    if (fd_ < 0) return "file not open";
    if (::ftruncate(fd_, 0) != 0) return std::string("truncate failed: ") + std::strerror(errno);
    size_ = 0;
    return {};
}

}  // namespace hw::delivery
