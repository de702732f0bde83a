/* A test seam, preloaded into the game (LD_PRELOAD): getrandom fails with ENOSYS, as on
   an old kernel or in a sandbox that refuses the call; with HALLWAY_SHIM_NO_URANDOM set,
   opening /dev/urandom fails too (ENOENT), so that no random source is left. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

ssize_t getrandom(void* buf, size_t n, unsigned flags) {
    (void)buf;
    (void)n;
    (void)flags;
    errno = ENOSYS;
    return -1;
}

static int refused(const char* path) {
    return path && strcmp(path, "/dev/urandom") == 0 && getenv("HALLWAY_SHIM_NO_URANDOM");
}

typedef int (*open_fn)(const char*, int, ...);

static int forward(const char* name, const char* path, int flags, va_list ap) {
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
    if (refused(path)) {
        errno = ENOENT;
        return -1;
    }
    open_fn next = (open_fn)dlsym(RTLD_NEXT, name);
    return next(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int fd = forward("open", path, flags, ap);
    va_end(ap);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int fd = forward("open64", path, flags, ap);
    va_end(ap);
    return fd;
}
