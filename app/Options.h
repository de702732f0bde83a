// The executable's options (window, headless runs, tools). Parsing never exits the
// process: bad input gives one message and exit code 2 through the caller.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hw {

struct Screenshot {
    double time;
    std::string file;
};

struct Options {
    bool headless = false;
    int fps = 60;
    std::optional<double> seconds;
    std::string untilKind, untilValue;
    std::string scene;
    std::string dataDir;
    std::vector<std::pair<std::string, std::string>> settings;  // --set KEY=VALUE
    uint64_t seed = 1;
    std::string script;
    double stepTimeout = 60;  // game seconds a --script step waits for its target
    bool autoplay = false;
    std::string trace;               // FILE or "-"
    std::vector<std::string> watch;  // [OBJECT:]Component.field
    std::vector<Screenshot> screenshots;
    std::string recordDir;
    bool checkLevels = false;
    int width = 540, height = 960;
    bool fullscreen = false;
    bool readable = false;  // print the timeline as readable lines (the main command on a server)
    std::string assets;
    std::string analyticsConfig;
    bool analyticsValidate = false;
    std::string soakReport;  // one line of memory and live counts per level start
    int levels = 0;          // end when level N+1 starts (0: no bound)
    std::string audioOut;    // the run's mixed sound as a 16-bit PCM WAV file
    bool noMusic = false;    // the music loop stays off for this run
    bool stats = false;      // frame time and steps per frame, on screen and traced
};

enum class ParseResult { Run, Exit0, Error };
// On Error, `message` holds the one line to print; on Exit0 (e.g. --help) the text to print.
ParseResult ParseOptions(int argc, char** argv, Options& out, std::string& message);

}  // namespace hw
