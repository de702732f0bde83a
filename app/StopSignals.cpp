/*
 * Installs the handlers and keeps the first signal caught for the run to poll.
 */
#include "app/StopSignals.h"

#include <csignal>
#include <cstdio>

namespace hw {
namespace {

// A volatile sig_atomic_t is what a handler may portably write while the main code reads it.
volatile std::sig_atomic_t caught = 0;

extern "C" void OnStopSignal(int signal) {
    // The first signal stays: a SIGHUP after a SIGTERM does not change the exit code.
    if (caught == 0) caught = signal;
}

}  // namespace

void CatchStopSignals(bool headless) {
#ifndef __EMSCRIPTEN__
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESETHAND | SA_RESTART;  // the second one ends the process
    sigaction(SIGHUP, &stop, nullptr);
    if (headless) {
        sigaction(SIGTERM, &stop, nullptr);
        sigaction(SIGINT, &stop, nullptr);
    }
#else
    (void)headless;
#endif
}

int CaughtStopSignal() { return caught; }

const char* StopSignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            break;
    }
    // Static, so the pointer outlives the call; the next unnamed signal overwrites the text.
    static char other[24];
    std::snprintf(other, sizeof other, "signal %d", signal);
    return other;
}

}  // namespace hw
