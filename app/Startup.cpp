/*
 * Measures milliseconds from the process's start and keeps the phase stamps in one shared object,
 * which has to be filled before TraceStartup() emits it, since an unset phase goes out as 0.
 */
#include "app/Startup.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/app/Trace.h"

namespace hw {
namespace {

const auto kFirstInit = std::chrono::steady_clock::now();

// The process's start on CLOCK_BOOTTIME, in seconds, or a negative number.
double ProcessStartSeconds() {
    std::ifstream f("/proc/self/stat");
    std::string stat;
    if (!std::getline(f, stat)) return -1;
    // the command name (field 2) may hold spaces: count fields after its ')'
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the bracket and the space after it, so the first word read is field 3 and i matches
    // the field number; field 22 is the start time in clock ticks since boot.
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long start = 0;
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22) start = std::stoull(field);
    long ticks = sysconf(_SC_CLK_TCK);
    if (start == 0 || ticks <= 0) return -1;
    return double(start) / double(ticks);
}

}  // namespace

double MsSinceProcessStart() {
    static const double start = [] {
        try {
            return ProcessStartSeconds();
        } catch (...) { return -1.0; }
    }();
    // CLOCK_BOOTTIME shares its zero with the kernel's start time, so the two can be subtracted.
    timespec now{};
    if (start >= 0 && clock_gettime(CLOCK_BOOTTIME, &now) == 0)
        return (double(now.tv_sec) + double(now.tv_nsec) * 1e-9 - start) * 1000.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kFirstInit).count();
}

StartupPhases& Startup() {
    static StartupPhases p;
    return p;
}

void TraceStartup() {
    const StartupPhases& p = Startup();
    // Rounds to a tenth: 12.36 becomes 124.1, then 124, then 12.4.
    auto ms = [](double v) { return double(int64_t(v * 10 + 0.5)) / 10; };
    Trace::Emit("startup", {{"assets_ms", ms(p.assets)},
                            {"window_ms", ms(p.window)},
                            {"gl_ms", ms(p.gl)},
                            {"first_frame_ms", ms(p.firstFrame)}});
}

}  // namespace hw
