// A virtual X display of a test's own (an Xvfb it starts and stops), for tests that show a
// window and click it through the X server: windows of tests running beside it, on the
// shared display, can neither cover it nor take its clicks.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace hw::test {

struct OwnDisplay {
    pid_t pid = -1;
    std::string name;
    // Up to three servers: under a heavy parallel load a server now and then names its
    // display and never answers on it; another one does.
    bool start() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOne()) return true;
            stop();
        }
        return false;
    }
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    bool startOne() {
        int fd[2];
        if (::pipe(fd) != 0) return false;
        pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            ::close(fd[0]);
            std::freopen("/dev/null", "w", stderr);
            std::string out = std::to_string(fd[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", out.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     (char*)nullptr);
            ::_exit(127);
        }
        ::close(fd[1]);
        // The server writes its number and the newline in two writes, and dies when the
        // second finds the pipe closed: read up to the newline before closing.
        std::string number;
        char c = 0;
        while (number.size() < 16) {
            ssize_t n = ::read(fd[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        ::close(fd[0]);
        if (number.empty() || c != '\n') return false;
        name = ":" + number;
        // Xvfb names its display a moment before it answers clients: a client started at
        // once can find no X server there. A whole X handshake (xdotool asking the screen's
        // size) shows it is ready.
        std::string ask = "DISPLAY=" + name + " xdotool getdisplaygeometry > /dev/null 2>&1";
        for (int i = 0; i < 500; ++i) {
            if (std::system(ask.c_str()) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ~OwnDisplay() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace hw::test
