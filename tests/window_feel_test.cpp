// The window's feel: fixed-step pacing driven by an injected clock; a window resized
// through the X server keeps the game whole, centred and clickable, judged from a capture
// of the X window itself (xwd), not from the game's own screenshots; a windowed run with
// a script traces the same timeline as a headless one. Each windowed test has an Xvfb
// display of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/app/FixedStep.h"
#include "tests/support/OwnDisplay.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace fs = std::filesystem;
using json = nlohmann::json;
using hw::FixedStepClock;

namespace {

TEST(FixedStepClock, StepsFollowTheWallClockCatchUpSlowFramesAndCapStalls) {
    struct Case {
        const char* what;
        std::vector<double> frames;
        std::vector<int> steps;
    };
    const double s = 1.0 / 60.0;
    for (const Case& c : {
             Case{"a steady 60 Hz", {0, s, 2 * s, 3 * s}, {1, 1, 1, 1}},
             Case{"a 30 Hz machine: two steps a picture", {0, 2 * s, 4 * s, 6 * s}, {1, 2, 2, 2}},
             Case{"120 Hz: a step every other picture", {0, s / 2, s, 1.5 * s, 2 * s}, {1, 0, 1, 0, 1}},
             Case{"one slow frame is caught up", {0, s, 5.5 * s, 6 * s}, {1, 1, 4, 1}},
             Case{"a stall is cut to a quarter second", {0, s, s + 10.0, s + 10.0 + s}, {1, 1, 15, 1}},
             Case{"a clock going back runs nothing", {0, 1.0, 0.5, 0.5 + s}, {1, 15, 0, 1}},
         }) {
        SCOPED_TRACE(c.what);
        FixedStepClock clock(s);
        std::vector<int> got;
        for (double t : c.frames) got.push_back(clock.advance(1000.0 + t));  // any origin
        EXPECT_EQ(got, c.steps);
    }
    // over a long uneven run, the steps stay within one of the wall time
    FixedStepClock clock(s);
    double t = 0;
    uint64_t frames = 0;
    clock.advance(t);
    for (int i = 0; i < 5000; ++i) {
        t += (i % 7 == 0 ? 0.05 : 0.011);
        clock.advance(t);
        ++frames;
    }
    EXPECT_NEAR(double(clock.steps() - 1) * s, t, s);
    EXPECT_EQ(clock.dropped(), 0.0);
}

// ---- in a real window

bool HaveX() {
    return std::system("command -v xdotool > /dev/null 2>&1") == 0 &&
           std::system("command -v xwd > /dev/null 2>&1") == 0;
}

std::string Capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// An X window dump (xwd, ZPixmap, 24/32 bits a pixel) as RGB rows, top row first.
struct Xwd {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    bool load(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto u32 = [&](size_t i) {
            return uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 | uint32_t(b[4 * i + 2]) << 8 | b[4 * i + 3];
        };
        if (b.size() < 100) return false;
        uint32_t headerSize = u32(0), format = u32(2), byteOrder = u32(7), bpp = u32(11), bpl = u32(12);
        uint32_t rmask = u32(14), gmask = u32(15), bmask = u32(16), ncolors = u32(19);
        w = int(u32(4));
        h = int(u32(5));
        if (format != 2 || (bpp != 32 && bpp != 24)) return false;
        size_t at = headerSize + ncolors * 12;
        if (b.size() < at + size_t(bpl) * h) return false;
        auto shift = [](uint32_t m) {
            int s = 0;
            while (m && !(m & 1)) {
                m >>= 1;
                ++s;
            }
            return s;
        };
        rgb.resize(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &b[at + size_t(y) * bpl + size_t(x) * (bpp / 8)];
                uint32_t v = 0;
                for (uint32_t k = 0; k < bpp / 8; ++k)
                    v |= uint32_t(p[k]) << (byteOrder == 0 ? 8 * k : 8 * (bpp / 8 - 1 - k));
                uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
                o[0] = uint8_t((v & rmask) >> shift(rmask));
                o[1] = uint8_t((v & gmask) >> shift(gmask));
                o[2] = uint8_t((v & bmask) >> shift(bmask));
            }
        return true;
    }
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }  // top-left origin
};

struct Png {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    bool load(const fs::path& p) {
        int n = 0;
        unsigned char* d = stbi_load(p.c_str(), &w, &h, &n, 3);
        if (!d) return false;
        px.assign(d, d + size_t(w) * h * 3);
        stbi_image_free(d);
        return true;
    }
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 3]; }  // top-left origin
};

// Until ready() or the time is up; with a child's pid, also until that child has exited
// (it is then reaped, and what it wrote is checked once more).
bool WaitFor(const std::function<bool()>& ready, double seconds, pid_t child = -1) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        if (child > 0 && ::waitpid(child, nullptr, WNOHANG) == child) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<json> ReadTrace(const fs::path& file, bool gameOnly) {
    std::vector<json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        json l = json::parse(line, nullptr, false);
        if (l.is_discarded()) continue;
        // what only a window has: its log lines (the audio device), --stats, its start-up phases and the end
        if (gameOnly && (l["ev"] == "log" || l["ev"] == "stats" || l["ev"] == "startup" || l["ev"] == "end")) continue;
        out.push_back(l);
    }
    return out;
}

class WindowFeel : public ::testing::Test {
protected:
    fs::path dir;
    pid_t pid = -1;
    hw::test::OwnDisplay display;
    // a command on this test's display
    std::string X(const std::string& cmd) const { return "DISPLAY=" + display.name + " " + cmd; }
    void SetUp() override {
        if (!HaveX() || std::system("command -v Xvfb > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs Xvfb, xdotool and xwd";
        ASSERT_TRUE(display.start()) << "Xvfb did not start";
        dir = fs::temp_directory_path() / ("hw-winfeel-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) fs::remove_all(dir);
    }
    void Launch(std::vector<std::string> args) {
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string log = (dir / "err.txt").string();
            std::freopen(log.c_str(), "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            ::setenv("DISPLAY", display.name.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(HALLWAY_BINARY)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(HALLWAY_BINARY, argv.data());
            ::_exit(127);
        }
    }
    // what the game printed on stderr, for a failure's message
    std::string Err() const {
        std::ifstream in(dir / "err.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(WindowFeel, AResizedWindowKeepsTheGameWholeCentredAndClickable) {
    fs::path first = dir / "first.png", shot = dir / "shot.png", trace = dir / "trace.jsonl";
    Launch({"--scene", "Level1", "--data-dir", (dir / "data").string(), "--size", "540x960", "--trace", trace.string(),
            "--screenshot", "0.3:" + first.string(), "--screenshot", "4:" + shot.string(), "--seconds", "9"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(first) && fs::file_size(first) > 0; }, 60, pid)) << Err();
    // this run's own window (tests in parallel share the display)
    std::string id = Capture(X("xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -1"));
    ASSERT_FALSE(id.empty());
    id.erase(id.find_last_not_of("\n") + 1);
    // landscape: bars left and right; the game area is 700 high and 394 wide, centred
    ASSERT_EQ(std::system(X("xdotool windowsize " + id + " 900 700").c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(shot) && fs::file_size(shot) > 0; }, 60));
    fs::path dump = dir / "window.xwd";
    ASSERT_EQ(std::system(X("xwd -silent -id " + id + " -out " + dump.string()).c_str()), 0);
    Xwd x;
    ASSERT_TRUE(x.load(dump));
    if (const char* keep = std::getenv("HALLWAY_KEEP_CAPTURES")) {
        fs::copy_file(dump, fs::path(keep) / "resized-window.xwd", fs::copy_options::overwrite_existing);
        fs::copy_file(shot, fs::path(keep) / "resized-game.png", fs::copy_options::overwrite_existing);
    }
    ASSERT_EQ(x.w, 900);
    ASSERT_EQ(x.h, 700);
    const int areaW = 394, left = (900 - areaW) / 2;
    // the bars are one plain colour
    const uint8_t* bar = x.at(0, 0);
    size_t off = 0;
    for (int y = 0; y < x.h; ++y)
        for (int xx = 0; xx < x.w; ++xx) {
            if (xx >= left && xx < left + areaW) continue;
            const uint8_t* p = x.at(xx, y);
            off += p[0] != bar[0] || p[1] != bar[1] || p[2] != bar[2];
        }
    EXPECT_EQ(off, 0u);
    // the game's own frame at that size is the area, pixel for pixel where nothing moves:
    // the best match of the two lies at the centred place, not beside it
    Png g;
    ASSERT_TRUE(g.load(shot));
    ASSERT_EQ(g.w, areaW);
    ASSERT_EQ(g.h, 700);
    auto difference = [&](int dx) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < 700; y += 3)
            for (int xx = 8; xx < areaW - 8; xx += 3, ++n)
                for (int c = 0; c < 3; ++c) sum += std::abs(int(x.at(left + dx + xx, y)[c]) - int(g.at(xx, y)[c]));
        return sum / (n * 3.0);
    };
    double centred = difference(0);
    EXPECT_LT(centred, 6.0);
    for (int dx : {-6, -3, 3, 6}) EXPECT_GT(difference(dx), centred) << dx;
    // the area's edges hold the game (the HUD at the top, the floor at the bottom): not clipped
    auto lit = [&](int y) {
        int n = 0;
        for (int xx = left; xx < left + areaW; ++xx) n += x.at(xx, y)[0] + x.at(xx, y)[1] + x.at(xx, y)[2] > 60;
        return n;
    };
    EXPECT_GT(lit(0), areaW * 9 / 10);
    EXPECT_GT(lit(699), areaW * 9 / 10);
    // a click in the bar lands nowhere; a click on Play, mapped through the same transform, presses it
    ASSERT_EQ(std::system(X("xdotool mousemove --window " + id + " 100 600 click 1").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int px = left + int(std::lround(270.0 * areaW / 540.0)), py = 700 - int(std::lround(190.0 * 700.0 / 960.0));
    ASSERT_EQ(std::system(X("xdotool mousemove --window " + id + " " + std::to_string(px) + " " + std::to_string(py) +
                            " click 1")
                              .c_str()),
              0);
    EXPECT_EQ(Wait(), 0) << Err();
    auto lines = ReadTrace(trace, false);
    std::vector<json> taps, clicks;
    for (auto& l : lines) {
        if (l["ev"] == "tap") taps.push_back(l);
        if (l["ev"] == "click") clicks.push_back(l);
    }
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0]["hit"], "PlayButton");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0]["object"], "PlayButton");
}

TEST_F(WindowFeel, AScriptedWindowedRunTracesTheSameTimelineAsHeadless) {
    std::ofstream(dir / "script.json") << R"([{"t": 1.0, "action": "tap", "target": {"ref": "UIManager.buttonPlay"}},
        {"t": 1.5, "target": {"component": "StudentHand", "index": 0}, "when": "reachable"}])";
    std::vector<std::string> common = {"--set", "currLevel=1", "--script", (dir / "script.json").string(), "--seconds",
                                       "4"};
    auto args = [&](const std::string& name, bool headless) {
        std::vector<std::string> a = common;
        a.insert(a.end(), {"--data-dir", (dir / name).string(), "--trace", (dir / (name + ".jsonl")).string()});
        if (headless) a.push_back("--headless");
        else a.push_back("--stats");
        return a;
    };
    Launch(args("window", false));
    ASSERT_EQ(Wait(), 0) << Err();
    Launch(args("headless", true));
    ASSERT_EQ(Wait(), 0) << Err();
    auto window = ReadTrace(dir / "window.jsonl", true), headless = ReadTrace(dir / "headless.jsonl", true);
    ASSERT_GT(headless.size(), 30u);
    ASSERT_EQ(window.size(), headless.size());
    for (size_t i = 0; i < window.size(); ++i) ASSERT_EQ(window[i], headless[i]) << i;
    bool tapped = false;
    for (auto& l : headless) tapped |= l["ev"] == "tap" && l["hit"] == "Hand";
    EXPECT_TRUE(tapped);
    // --stats in the window: its lines carry the frame time and the steps per frame
    auto all = ReadTrace(dir / "window.jsonl", false);
    int stats = 0;
    for (auto& l : all)
        if (l["ev"] == "stats") {
            ++stats;
            EXPECT_GT(l["frame_ms"].get<double>(), 0.0);
            EXPECT_GE(l["steps_per_frame"].get<double>(), 0.5);
            EXPECT_LE(l["steps_max"].get<int>(), 15);
        }
    EXPECT_GE(stats, 2);
    // sound starts after the first frame; a machine without a sound card says so once, as info
    for (auto& l : all)
        if (l["ev"] == "log" && l["text"].get<std::string>().find("audio") != std::string::npos) {
            EXPECT_EQ(l["level"], "info") << l.dump();
            EXPECT_GT(l["t"].get<double>(), 0.0);
        }
}

}  // namespace
