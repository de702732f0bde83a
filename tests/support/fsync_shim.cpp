// A test seam preloaded into the game (LD_PRELOAD): every fsync and fdatasync is
// noted in the file $HALLWAY_TEST_FSYNC_LOG as one letter, 'M' when the game's main
// thread made it and 'T' for any other thread, then done as usual. The tests compare
// the main thread's count over runs that do more or less in their frames.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void Note() {
    const char* path = std::getenv("HALLWAY_TEST_FSYNC_LOG");
    if (!path || !*path) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char c = ::syscall(SYS_gettid) == ::getpid() ? 'M' : 'T';
    if (::write(fd, &c, 1) != 1) {}
    ::close(fd);
}

template <class Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static auto real = Real<int (*)(int)>("fsync");
    Note();
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static auto real = Real<int (*)(int)>("fdatasync");
    Note();
    return real(fd);
}
