// flock() across the browser's tabs. The browser's C library only pretends to lock, and
// every tab of the game has its own copy of the stored files (web/hallway-storage.js), so
// without this two tabs would both append to and compact one analytics outbox. A lock on
// a stored file is a lease in localStorage ("hallway-lock:" + path = tab id and time),
// renewed every second while held and given up when the file is closed or the page goes
// away; a lease not renewed for 90 s (a tab that crashed; hidden tabs still renew at
// least once a minute) is taken over. A lock that may wait (the settings' writers) cannot
// wait in a page's single thread: it is taken at once, and the store's re-read and merge
// of changed keys keep the other tab's writes.
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#include <sys/file.h>

#include <cerrno>

// The JavaScript inside EM_JS is not C++: the formatter would split its `===`.
// clang-format off
EM_JS(int, hw_flock, (int fd, int op), {
    var stream = FS.getStream(fd);
    var path = stream && stream.path;
    if (!path || path.indexOf("/hallway-data/") !== 0) return 0;
    return Module.hallwayLocks ? Module.hallwayLocks.flock(path, op) : 0;
});

extern "C" int flock(int fd, int op) {
    int r = hw_flock(fd, op);
    if (r != 0) {
        errno = EWOULDBLOCK;
        return -1;
    }
    return 0;
}
#endif  // __EMSCRIPTEN__
// clang-format on
