#include "app/Options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/core/Log.h"

namespace hw {
namespace {

constexpr double kMaxSeconds = 1e7;  // game time a run may ask for (about 116 days)

bool parseSize(const std::string& s, int& w, int& h) {
    size_t x = s.find('x');
    if (x == std::string::npos) return false;
    try {
        size_t a = 0, b = 0;
        w = std::stoi(s.substr(0, x), &a);
        h = std::stoi(s.substr(x + 1), &b);
        return a == x && b == s.size() - x - 1 && w >= 16 && h >= 16 && w <= 8192 && h <= 8192;
    } catch (...) { return false; }
}

bool parseScreenshot(const std::string& s, Screenshot& out) {
    size_t c = s.find(':');
    if (c == std::string::npos || c == 0 || c + 1 >= s.size()) return false;
    try {
        size_t used = 0;
        out.time = std::stod(s.substr(0, c), &used);
        if (used != c || !std::isfinite(out.time) || out.time < 0 || out.time > kMaxSeconds) return false;
    } catch (...) { return false; }
    out.file = s.substr(c + 1);
    return true;
}

}  // namespace

ParseResult ParseOptions(int argc, char** argv, Options& o, std::string& message) {
    CLI::App app{"Hallway: walk the corridor, high-five your classmates, meet the boy."};
    app.set_help_flag("-h,--help", "Show this help");
    std::string size, until;
    std::vector<std::string> sets, shots;
    double seconds = -1;
    app.add_flag("--headless", o.headless, "Run without a window (fixed frame step, deterministic)");
    app.add_option("--fps", o.fps,
                   "Simulation steps per second: a headless run's frame rate, a window's game-time step (default 60)")
        ->check(CLI::Range(1, 1000));
    auto* secondsOpt =
        app.add_option("--seconds", seconds, "Stop after S seconds of game time")->check(CLI::Range(0.0, kMaxSeconds));
    app.add_option("--until", until, "Stop after the first trace line of KIND[:VALUE] (e.g. panel:complete)");
    app.add_option("--scene", o.scene, "Start in this scene instead of the splash");
    app.add_option("--data-dir", o.dataDir, "Directory of stored settings and the event journal");
    app.add_option("--set", sets, "Write a stored setting KEY=VALUE before launch");
    std::string seed;
    auto* seedOpt = app.add_option("--seed", seed, "Seed of the random source (0 to 2^64-1)");
    app.add_option("--script", o.script, "JSON file of timed taps");
    double stepTimeout = o.stepTimeout;
    auto* stepTimeoutOpt =
        app.add_option("--step-timeout", stepTimeout,
                       "Game seconds a --script step waits for its target before the run fails (default 60)")
            ->check(CLI::Range(0.0, kMaxSeconds));
    app.add_flag("--autoplay", o.autoplay, "A player that high-fives every raised hand and plays on");
    app.add_option("--trace", o.trace, "Write the trace as JSON lines to FILE, or - for stdout");
    app.add_option("--watch", o.watch, "Trace a registered field: [OBJECT:]Component.field");
    app.add_option("--screenshot", shots, "Write the frame at game time T to FILE.png (T:FILE.png)");
    app.add_option("--record", o.recordDir, "Write numbered frames into DIR (with --fps N)");
    app.add_flag("--check-levels", o.checkLevels, "Check every scene and template for required structure");
    app.add_option("--size", size, "Window / virtual screen size WxH (default 540x960)");
    app.add_flag("--fullscreen", o.fullscreen, "Fullscreen window");
    app.add_flag("--readable", o.readable, "Print the timeline as readable lines");
    app.add_option("--assets", o.assets, "The assets directory");
    app.add_option("--analytics-config", o.analyticsConfig, "Analytics delivery configuration (JSON)");
    app.add_flag(
        "--analytics-validate", o.analyticsValidate,
        "Print each analytics request shape once, send only to GA4's validation endpoint, print its answers, exit");
    app.add_option("--soak-report", o.soakReport, "Write memory and live counts at every level start to FILE");
    app.add_option("--levels", o.levels, "End when level N+1 starts (N whole levels played)")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--audio-out", o.audioOut, "Write the run's mixed sound to FILE.wav (16-bit PCM, deterministic)");
    app.add_flag("--no-music", o.noMusic, "Keep the music loop off");
    app.add_flag("--stats", o.stats, "Show frame time and steps per frame (and trace them as stats lines)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        message = app.help();
        return ParseResult::Exit0;
    } catch (const CLI::ParseError& e) {
        message = Utf8Safe(std::string("hallway: ") + e.what() + " (see --help)");
        return ParseResult::Error;
    }
    if (secondsOpt->count()) {
        // a range check lets NaN through: every comparison with it is false
        if (!std::isfinite(seconds)) {
            message = "hallway: --seconds expects a number of seconds from 0 to 1e7, got " + std::to_string(seconds);
            return ParseResult::Error;
        }
        o.seconds = seconds;
    }
    if (stepTimeoutOpt->count()) {
        if (!std::isfinite(stepTimeout) || stepTimeout <= 0) {
            message = "hallway: --step-timeout expects seconds of game time above 0, to 1e7";
            return ParseResult::Error;
        }
        o.stepTimeout = stepTimeout;
    }
    if (seedOpt->count()) {
        // read here: the generic reader turns -1 into 2^64-1 and lets 2^64 through
        char* end = nullptr;
        errno = 0;
        unsigned long long v =
            seed.empty() || seed[0] < '0' || seed[0] > '9' ? 0 : std::strtoull(seed.c_str(), &end, 10);
        if (!end || *end || errno == ERANGE) {
            message =
                "hallway: --seed expects a whole number from 0 to 18446744073709551615, got \"" + Utf8Safe(seed) + "\"";
            return ParseResult::Error;
        }
        o.seed = v;
    }
    if (!size.empty() && !parseSize(size, o.width, o.height)) {
        message = "hallway: --size expects WxH, e.g. 540x960, got \"" + Utf8Safe(size) + "\"";
        return ParseResult::Error;
    }
    for (auto& s : sets) {
        size_t eq = s.find('=');
        if (eq == std::string::npos || eq == 0) {
            message = "hallway: --set expects KEY=VALUE, got \"" + Utf8Safe(s) + "\"";
            return ParseResult::Error;
        }
        o.settings.push_back({s.substr(0, eq), s.substr(eq + 1)});
    }
    for (auto& s : shots) {
        Screenshot shot;
        if (!parseScreenshot(s, shot)) {
            message = "hallway: --screenshot expects T:FILE.png (T in seconds), got \"" + Utf8Safe(s) + "\"";
            return ParseResult::Error;
        }
        o.screenshots.push_back(shot);
    }
    if (!until.empty()) {
        size_t c = until.find(':');
        o.untilKind = until.substr(0, c);
        if (c != std::string::npos) o.untilValue = until.substr(c + 1);
        if (o.untilKind.empty()) {
            message = "hallway: --until expects KIND[:VALUE], got \"" + Utf8Safe(until) + "\"";
            return ParseResult::Error;
        }
    }
    for (auto& w : o.watch) {
        std::string target = w.substr(w.find(':') == std::string::npos ? 0 : w.find(':') + 1);
        size_t dot = target.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 >= target.size()) {
            message = "hallway: --watch expects [OBJECT:]Component.field, got \"" + Utf8Safe(w) + "\"";
            return ParseResult::Error;
        }
    }
    return ParseResult::Run;
}

}  // namespace hw
