// Each subsystem's own options, built once from the command line (app/Options.h parses
// and validates it): the composition root (app/Runner.cpp) hands every piece the one
// small struct it needs, never the whole command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Options.h"

namespace hw {

// The engine and what it starts with: stored settings, the screen, analytics delivery.
struct SessionOptions {
    uint64_t seed = 1;
    std::string dataDir;  // empty: the user's data folder
    int width = 540, height = 960;
    std::vector<std::pair<std::string, std::string>> settings;  // --set KEY=VALUE, in order
    std::string analyticsConfig;                                // empty: assets/config/analytics.json
    bool analyticsValidate = false;                             // print the request shapes and exit
};

// Where the timeline goes, and the event that ends the run.
struct TraceOptions {
    std::string file;                   // FILE, "-" for stdout, empty for none
    bool readable = false;              // readable lines on stdout
    std::string untilKind, untilValue;  // --until KIND[:VALUE]
};

// --soak-report and --levels: the long-run monitor.
struct SoakOptions {
    std::string report;
    int levels = 0;
    bool wanted() const { return !report.empty() || levels != 0; }
};

// What drives and watches the game besides a player: --script, --autoplay, --watch.
struct DriverOptions {
    std::string script;
    bool autoplay = false;
    std::vector<std::string> watch;
    double stepTimeout = 60;  // --step-timeout
};

// What is drawn and written: the window, screenshots, recorded frames.
struct DisplayOptions {
    int width = 540, height = 960;
    bool fullscreen = false;
    int fps = 60;
    std::vector<Screenshot> screenshots;
    std::string recordDir;
    bool stats = false;  // frame time and steps per frame, on screen and traced
};

// The mixed sound: where it is written, and whether the music plays.
struct AudioOptions {
    std::string out;  // --audio-out FILE.wav
    bool noMusic = false;
    uint64_t seed = 1;  // --seed: the seed of the sounds' own variation too
};

// The frame loop and when it ends.
struct LoopOptions {
    bool headless = false;
    int fps = 60;
    std::optional<double> seconds;
    bool until = false;  // --until given
    int levels = 0;      // --levels N
    bool scripted = false;
};

struct RunConfig {
    std::string assets;  // empty: beside the executable or the source folder
    bool checkLevels = false;
    std::string scene;  // empty: the first scene of the build list
    SessionOptions session;
    TraceOptions trace;
    SoakOptions soak;
    DriverOptions drivers;
    DisplayOptions display;
    LoopOptions loop;
    AudioOptions audio;
};

RunConfig MakeRunConfig(const Options& o);

}  // namespace hw
