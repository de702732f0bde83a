/*
 * Fills a caller's buffer with random bytes from the kernel or, under Emscripten, from the
 * browser. A running count of bytes written lets a short read resume where it stopped, and the
 * device fallback supplies only what is left. The error text is set on failure alone, when the
 * buffer may already be partly filled.
 */
#include "engine/io/SystemRandom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/random.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hw {
namespace {

#ifndef __EMSCRIPTEN__
// /dev/urandom, if it is the character device it should be.
bool FromUrandom(uint8_t* out, size_t n, std::string& why) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::string("/dev/urandom: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The check uses the open descriptor, not the path, so it covers the very file the bytes will
    // come from.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        why = "/dev/urandom: not a character device";
        return false;
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes would repeat forever if retried, and sets no errno, hence its own text.
        if (got <= 0) {
            why = std::string("/dev/urandom: ") + (got < 0 ? std::strerror(errno) : "no bytes");
            ::close(fd);
            return false;
        }
        done += size_t(got);
    }
    ::close(fd);
    return true;
}
#endif

}  // namespace

bool SystemRandomBytes(uint8_t* out, size_t n, std::string& error) {
    size_t done = 0;
#ifdef __EMSCRIPTEN__
    // the browser's crypto.getRandomValues, at most 256 bytes a call
    while (done < n) {
        // A request for 600 bytes goes out as 256, 256 and 88.
        const size_t want = std::min<size_t>(n - done, 256);
        if (::getentropy(out + done, want) != 0) {
            error = std::string("getentropy: ") + std::strerror(errno);
            return false;
        }
        done += want;
    }
    return true;
#else
    while (done < n) {
        const ssize_t got = ::getrandom(out + done, n - done, 0);
        if (got < 0 && errno == EINTR) continue;
        // Bytes already obtained stay in place; the device read below starts after them.
        if (got <= 0) break;
        done += size_t(got);
    }
    if (done == n) return true;
    const std::string first = std::string("getrandom: ") + std::strerror(errno);
    std::string why;
    if (FromUrandom(out + done, n - done, why)) return true;
    error = first + "; " + why;
    return false;
#endif
}

}  // namespace hw
