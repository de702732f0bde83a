/*
 * Turns the text of an option into a field of Options. Each row of one constant table joins an
 * option's names and help text to a reader function; a caller finds the row by flag or by URL
 * parameter and then calls its reader. The readers check the whole value, mostly through the two
 * number parsers, before they write to Options, and otherwise return false with a phrase saying
 * what was expected. Rows that belong to the page alone have a null reader, so a caller has to
 * test it before calling. The lookups hand out pointers into the static table, which stay valid
 * for the whole run.
 */
#include "app/OptionTable.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace hw {
namespace {

// a whole number in [lo, hi], all of `v`, digits only (no sign, no space, no hex)
bool wholeNumber(const std::string& v, unsigned long long lo, unsigned long long hi, unsigned long long& out) {
    // Twenty digits is the length of 18446744073709551615, the largest 64-bit value. Leading zeros
    // count towards the limit, so a 21-character "000000000000000000007" is refused.
    if (v.empty() || v.size() > 20) return false;
    // Checked before strtoull, which would skip leading spaces and accept a sign: "-1" would come
    // back as 18446744073709551615 without an error.
    for (char c : v)
        if (c < '0' || c > '9') return false;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    // Twenty digits can still overflow: "99999999999999999999" is clamped to the largest value,
    // which would pass the range test when hi is that same value, as it is for the seed. ERANGE is
    // what tells them apart.
    if (errno == ERANGE || *end != 0 || n < lo || n > hi) return false;
    out = n;
    return true;
}

// a finite decimal number in [lo, hi], all of `v`
bool decimal(const std::string& v, double lo, double hi, double& out) {
    // The letter n occurs in both "inf" and "nan", and x marks hex. Exponents stay allowed, so
    // "1e3" reads as 1000.
    if (v.empty() || v.find_first_of("xXnN") != std::string::npos) return false;  // no hex, inf or nan
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    // Text left after the number, as in "5s", stops strtod early and fails on *end. An overflow
    // such as "1e999" comes back as infinity and fails isfinite.
    if (*end != 0 || !std::isfinite(d) || d < lo || d > hi) return false;
    out = d;
    return true;
}

// Exactly "1" turns the switch on. Other text, "true" and the empty string included, turns it off,
// and the read still succeeds.
bool readSwitch(bool Options::*field, Options& o, const std::string& v) {
    o.*field = v == "1";
    return true;
}

// The field is a template argument so that each switch gets a plain function of its own, whose
// address fits the table's read pointer. The last parameter is unnamed because this reader cannot
// fail.
template <bool Options::*Field>
bool readFlag(Options& o, const std::string& v, std::string&) {
    return readSwitch(Field, o, v);
}

// Works as readFlag does, one function per text field, but refuses an empty value, so the field
// keeps what it held before.
template <std::string Options::*Field>
bool readText(Options& o, const std::string& v, std::string& expects) {
    if (v.empty()) {
        expects = "expects a value";
        return false;
    }
    o.*Field = v;
    return true;
}

bool readFps(Options& o, const std::string& v, std::string& expects) {
    unsigned long long n = 0;
    if (!wholeNumber(v, 1, 1000, n)) {
        expects = "expects a whole number of frames per second from 1 to 1000";
        return false;
    }
    // The range check above keeps the value at 1000 or less, so the narrowing to int loses
    // nothing.
    o.fps = int(n);
    return true;
}

bool readSeconds(Options& o, const std::string& v, std::string& expects) {
    double s = 0;
    if (!decimal(v, 0, kMaxSeconds, s)) {
        expects = "expects a number of seconds from 0 to 1e7";
        return false;
    }
    o.seconds = s;
    return true;
}

bool readUntil(Options& o, const std::string& v, std::string& expects) {
    size_t c = v.find(':');
    if (v.empty() || c == 0) {
        expects = "expects KIND[:VALUE]";
        return false;
    }
    // Splits at the first colon. "panel:complete" gives the kind "panel" and the value "complete",
    // and "a:b:c" gives "a" and "b:c". Without a colon, c is npos and substr takes the whole text;
    // "panel" and "panel:" both end with an empty value.
    o.untilKind = v.substr(0, c);
    o.untilValue = c == std::string::npos ? "" : v.substr(c + 1);
    return true;
}

bool readSet(Options& o, const std::string& v, std::string& expects) {
    size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0) {
        expects = "expects KEY=VALUE";
        return false;
    }
    // Splits at the first equals sign, so "k=a=b" stores "a=b" under "k", and "k=" is accepted
    // with an empty value. Repeated options are appended in the order given.
    o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    return true;
}

bool readSeed(Options& o, const std::string& v, std::string& expects) {
    unsigned long long n = 0;
    if (!wholeNumber(v, 0, ~0ull, n)) {
        expects = "expects a whole number from 0 to 18446744073709551615";
        return false;
    }
    o.seed = n;
    return true;
}

bool readStepTimeout(Options& o, const std::string& v, std::string& expects) {
    double s = 0;
    // decimal includes its lower bound, so zero needs the extra test; for --seconds, zero is a
    // valid value.
    if (!decimal(v, 0, kMaxSeconds, s) || s <= 0) {
        expects = "expects seconds of game time above 0, to 1e7";
        return false;
    }
    o.stepTimeout = s;
    return true;
}

bool readWatch(Options& o, const std::string& v, std::string& expects) {
    // The part after the first colon is checked, or the whole text when there is none, so a dot in
    // the object's name is not taken for the one before the field. For "Hand.1:Student.state" the
    // target is "Student.state".
    std::string target = v.substr(v.find(':') == std::string::npos ? 0 : v.find(':') + 1);
    size_t dot = target.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= target.size()) {
        expects = "expects [OBJECT:]Component.field";
        return false;
    }
    // The text is stored whole, object part included; the split above serves only the check.
    o.watch.push_back(v);
    return true;
}

bool readScreenshot(Options& o, const std::string& v, std::string& expects) {
    // Set up front because both failing returns share it. It stays filled after a success too, so
    // a caller has to go by the return value and not by whether this text is empty.
    expects = "expects T:FILE.png (T in seconds)";
    // The first colon ends the time, and the file name may hold more of them: "2.5:a:b.png" means
    // 2.5 seconds and the file "a:b.png".
    size_t c = v.find(':');
    if (c == std::string::npos || c == 0 || c + 1 >= v.size()) return false;
    Screenshot shot;
    if (!decimal(v.substr(0, c), 0, kMaxSeconds, shot.time)) return false;
    shot.file = v.substr(c + 1);
    o.screenshots.push_back(shot);
    return true;
}

bool readSize(Options& o, const std::string& v, std::string& expects) {
    expects = "expects WxH, e.g. 540x960";
    size_t x = v.find('x');
    unsigned long long w = 0, h = 0;
    // Both sides are parsed into locals before either is stored, so "540x9" changes neither width
    // nor height. The separator is a lowercase x, and a second one, as in "540x960x2", fails the
    // digit check on the right side.
    if (x == std::string::npos || !wholeNumber(v.substr(0, x), 16, 8192, w) ||
        !wholeNumber(v.substr(x + 1), 16, 8192, h))
        return false;
    o.width = int(w);
    o.height = int(h);
    return true;
}

bool readLevels(Options& o, const std::string& v, std::string& expects) {
    unsigned long long n = 0;
    if (!wholeNumber(v, 1, 1000000, n)) {
        expects = "expects a whole number of levels from 1 to 1000000";
        return false;
    }
    o.levels = int(n);
    return true;
}

// The columns follow OptionEntry: flag, value name, help, URL parameter, testOnly, repeat, reader.
// A parameter name should appear in one row only, as the lookups return the first match. "script"
// therefore belongs to the page's row at the end, where the value is a URL, and the --script row
// has a null parameter.
const OptionEntry kTable[] = {
    {"--headless", nullptr, "Run without a window (fixed frame step, deterministic)", nullptr, false, false,
     readFlag<&Options::headless>},
    {"--fps", "N", "Simulation steps per second: a headless run's frame rate, a window's game-time step (default 60)",
     "fps", true, false, readFps},
    {"--seconds", "S", "Stop after S seconds of game time (0 to 1e7)", "seconds", false, false, readSeconds},
    {"--until", "KIND[:VALUE]", "Stop after the first trace line of KIND[:VALUE] (e.g. panel:complete)", "until", false,
     false, readUntil},
    {"--scene", "NAME", "Start in this scene instead of the splash", "scene", false, false, readText<&Options::scene>},
    {"--data-dir", "DIR", "Directory of stored settings and the event journal", nullptr, false, false,
     readText<&Options::dataDir>},
    {"--set", "KEY=VALUE", "Write a stored setting KEY=VALUE before launch", "set", true, true, readSet},
    {"--seed", "N", "Seed of the random source (0 to 2^64-1)", "seed", false, false, readSeed},
    {"--script", "FILE", "JSON file of timed taps", nullptr, false, false, readText<&Options::script>},
    {"--step-timeout", "S", "Game seconds a --script step waits for its target before the run fails (default 60)",
     nullptr, false, false, readStepTimeout},
    {"--autoplay", nullptr, "A player that high-fives every raised hand and plays on", "autoplay", true, false,
     readFlag<&Options::autoplay>},
    {"--trace", "FILE", "Write the trace as JSON lines to FILE, or - for stdout", nullptr, false, false,
     readText<&Options::trace>},
    {"--watch", "[OBJECT:]Component.field", "Trace a registered field at start and on every change", nullptr, false,
     true, readWatch},
    {"--screenshot", "T:FILE.png", "Write the frame at game time T to FILE.png", nullptr, false, true, readScreenshot},
    {"--record", "DIR", "Write numbered frames into DIR (with --fps N)", nullptr, false, false,
     readText<&Options::recordDir>},
    {"--check-levels", nullptr, "Check every scene and template for required structure", nullptr, false, false,
     readFlag<&Options::checkLevels>},
    {"--size", "WxH", "Window / virtual screen size WxH (default 540x960)", nullptr, false, false, readSize},
    {"--fullscreen", nullptr, "Fullscreen window", nullptr, false, false, readFlag<&Options::fullscreen>},
    {"--readable", nullptr, "Print the timeline as readable lines", nullptr, false, false,
     readFlag<&Options::readable>},
    {"--assets", "DIR", "The assets directory", nullptr, false, false, readText<&Options::assets>},
    {"--analytics-config", "FILE", "Analytics delivery configuration (JSON)", nullptr, false, false,
     readText<&Options::analyticsConfig>},
    {"--analytics-validate", nullptr,
     "Print each analytics request shape once, send only to GA4's validation endpoint, print its answers, exit",
     nullptr, false, false, readFlag<&Options::analyticsValidate>},
    {"--soak-report", "FILE", "Write memory and live counts at every level start to FILE", nullptr, false, false,
     readText<&Options::soakReport>},
    {"--levels", "N", "End when level N+1 starts (N whole levels played)", nullptr, false, false, readLevels},
    {"--audio-out", "FILE.wav", "Write the run's mixed sound to FILE.wav (16-bit PCM, deterministic)", nullptr, false,
     false, readText<&Options::audioOut>},
    {"--no-music", nullptr, "Keep the music loop off", nullptr, false, false, readFlag<&Options::noMusic>},
    {"--stats", nullptr, "Show frame time and steps per frame (and trace them as stats lines)", nullptr, false, false,
     readFlag<&Options::stats>},
    // the page's own: they have no flag (ParsePageQuery reads them)
    {nullptr, "1", "Every trace line to the console and window.hallwayTrace", "trace", false, false, nullptr},
    {nullptr, "1", "Simulate as fast as the page can, without real-time pacing", "fast", true, false, nullptr},
    {nullptr, "1", "Test mode: the parameters that drive the game or change stored data count", "test", false, false,
     nullptr},
    {nullptr, "URL", "A --script file fetched from URL before the run starts", "script", true, false, nullptr},
};

}  // namespace

std::span<const OptionEntry> OptionTable() { return kTable; }

const OptionEntry* FindOptionFlag(std::string_view flag) {
    for (const OptionEntry& s : kTable)
        if (s.flag && flag == s.flag) return &s;
    return nullptr;
}

// Returns null for an option that has a flag but no URL parameter, such as "headless". The row
// found for "trace", "fast", "test" or "script" needs care: "fast", "test" and "script" carry no
// reader, and neither does "trace".
const OptionEntry* FindOptionParam(std::string_view param) {
    for (const OptionEntry& s : kTable)
        if (s.param && param == s.param) return &s;
    return nullptr;
}

}  // namespace hw
