/*
 * Collects records in memory and writes them to a descriptor in batches, while ends_ remembers
 * where each buffered record stops so that a short write can be cut back to a record boundary.
 * append() hands over to flush() once 8192 bytes are waiting, and close() flushes the rest. The
 * first failure is kept in error_ and empties the buffer, after which append() ignores its input
 * until open() resets the state.
 */
#include "engine/io/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/Log.h"

namespace hw {

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string& path, std::string& error) {
    close();
    error_.clear();
    path_ = path;
    committed_ = 0;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0) {
        error = "cannot write " + Utf8Safe(path) + " (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

void OutputFile::append(std::string_view record) {
    if (fd_ < 0 || failed()) return;
    buffer_.append(record);
    ends_.push_back(buffer_.size());
    if (buffer_.size() >= kBuffer) flush();
}

void OutputFile::fail(int err) {
    if (error_.empty()) error_ = Utf8Safe(path_) + ": cannot write (" + std::strerror(err) + ")";
    buffer_.clear();
    ends_.clear();
}

bool OutputFile::flush() {
    if (fd_ < 0) return !failed();
    size_t done = 0;
    int err = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    if (err == 0) {
        committed_ += buffer_.size();
        buffer_.clear();
        ends_.clear();
        return true;
    }
    // keep the records that landed whole; the torn one goes (where the file can be cut)
    const auto whole = std::upper_bound(ends_.begin(), ends_.end(), done);
    // With ends_ {10, 25, 40} and done 30, upper_bound stops at 40 and keep is 25, so the 5 torn
    // bytes go.
    const size_t keep = whole == ends_.begin() ? 0 : *(whole - 1);
    struct stat st {};
    if (keep < done && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        // ftruncate does not move the file position, so it is set back to the new end as well.
        if (::ftruncate(fd_, off_t(committed_ + keep)) == 0) ::lseek(fd_, off_t(committed_ + keep), SEEK_SET);
    }
    committed_ += keep;
    fail(err);
    return false;
}

// pwrite leaves the file position alone, so later flushes still continue at the end of the file.
bool OutputFile::rewrite(uint64_t offset, const void* data, size_t size) {
    if (fd_ < 0) return false;  // also after a failure: a header still describes what landed
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, p + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool OutputFile::close() {
    if (fd_ < 0) return !failed();
    // The result is not looked at: a failed write is in error_, which the last line reports.
    flush();
    if (::close(fd_) != 0 && errno != EINTR) fail(errno);
    fd_ = -1;
    return !failed();
}

}  // namespace hw
