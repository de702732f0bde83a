// The desktop game in a real window under X (Xvfb in CI): a click on Play through the
// X server reaches the game as SDL mouse events, the Play button goes away and the girl
// walks. Checked from the game's own screenshots, pixel by pixel.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace hw;

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    bool load(const fs::path& p) {
        int n = 0;
        unsigned char* d = stbi_load(p.c_str(), &w, &h, &n, 4);
        if (!d) return false;
        px.assign(d, d + size_t(w) * h * 4);
        stbi_image_free(d);
        return true;
    }
    // x, y in pixels with the origin at the bottom-left, as the game counts them
    const uint8_t* at(int x, int y) const { return &px[(size_t(h - 1 - y) * w + x) * 4]; }
};

double RegionDifference(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            for (int c = 0; c < 3; ++c) sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
    return sum / (n * 3.0);
}

bool WaitForFile(const fs::path& p, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(p) && fs::file_size(p) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the writer finish
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Where the Play button of Level1 sits on a 540x960 screen, from the scene itself.
bool PlayButtonCenter(vec2& out) {
    Log::SetEcho(false);
    EngineOptions o = HallwayEngineOptions();
    Engine e(o);
    if (!e.world().LoadSceneNow("Level1")) return false;
    for (int i = 0; i < 60; ++i) e.Step(1 / 60.f);  // the button has grown to full size
    bool found = false;
    e.world().ForEachObject([&](SceneObject& s) {
        Component* ui = s.GetComponentByName("UIManager");
        if (found || !ui) return;
        nlohmann::json ref = ui->typeInfo()->findField("buttonPlay")->read(*ui);
        SceneObject* button = e.world().Find(ref["ref"].get<std::string>());
        Rect r;
        if (button && Ui::ScreenRectOf(*button, r)) {
            out = r.center();
            found = true;
        }
    });
    return found;
}

}  // namespace

TEST(WindowGame, ClickingPlayRemovesTheButtonAndTheGirlWalks) {
    if (!std::getenv("DISPLAY") || std::system("command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs an X display and xdotool";
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs Xvfb";
    vec2 button;
    ASSERT_TRUE(PlayButtonCenter(button));
    // a display of the test's own: on the shared one, a window of a test running beside
    // it may lie over this one where the click goes
    test::OwnDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    test::TempDir tmp("hw-window");
    const fs::path& dir = tmp.path;
    fs::path before = dir / "before.png", after = dir / "after.png";

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("DISPLAY", display.name.c_str(), 1);
        std::string data = (dir / "data").string(), b = "0.8:" + before.string(), a = "7:" + after.string();
        ::execl(HALLWAY_BINARY, HALLWAY_BINARY, "--scene", "Level1", "--data-dir", data.c_str(), "--size", "540x960",
                "--screenshot", b.c_str(), "--screenshot", a.c_str(), "--seconds", "8", (char*)nullptr);
        ::_exit(127);
    }
    // the first picture is taken before any click; then click Play through the X server
    ASSERT_TRUE(WaitForFile(before, 60)) << "the game did not draw its first picture";
    std::string click = "DISPLAY=" + display.name + " xdotool search --sync --onlyvisible --pid " +
                        std::to_string(pid) + " --name Hallway mousemove --window %1 " + std::to_string(int(button.x)) +
                        " " + std::to_string(960 - int(button.y)) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    ASSERT_TRUE(WaitForFile(after, 120)) << "the game did not reach its second picture";
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Picture b, a;
    ASSERT_TRUE(b.load(before) && a.load(after));
    ASSERT_EQ(b.w, 540);
    ASSERT_EQ(b.h, 960);
    // the button's colour at its centre is gone afterwards
    const uint8_t* pb = b.at(int(button.x), int(button.y));
    const uint8_t* pa = a.at(int(button.x), int(button.y));
    int change = std::abs(pb[0] - pa[0]) + std::abs(pb[1] - pa[1]) + std::abs(pb[2] - pa[2]);
    EXPECT_GT(change, 60) << "the Play button is still there";
    // the corridor ahead moved: she walked (the floor and walls in the upper middle changed)
    EXPECT_GT(RegionDifference(b, a, 170, 420, 370, 700), 12.0);
}

// A windowed run traces its start-up once: the first scene, the window, GL and the
// first frame, in milliseconds from the process's start, in that order.
TEST(WindowGame, TracesItsStartUpPhasesOnce) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    test::TempDir tmp("hallway-startup");
    const fs::path& dir = tmp.path;
    std::string cmd = std::string(HALLWAY_BINARY) + " --seconds 0.2 --data-dir " + (dir / "data").string() +
                      " --trace " + (dir / "trace.jsonl").string() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "trace.jsonl");
    std::string line;
    std::vector<nlohmann::json> startups;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line);
        if (j["ev"] == "startup") startups.push_back(j);
    }
    ASSERT_EQ(startups.size(), 1u);
    const auto& s = startups[0];
    double assets = s["assets_ms"], window = s["window_ms"], gl = s["gl_ms"], first = s["first_frame_ms"];
    EXPECT_GT(assets, 0);
    EXPECT_LE(assets, window);
    EXPECT_LE(window, gl);
    EXPECT_LE(gl, first);
    EXPECT_LT(first, 60000);
}

// What a windowed run writes to stderr is the game's own log, one "[level] ..." line each:
// the sound library's probing (ALSA on a machine without a sound card) adds nothing.
TEST(WindowGame, StderrHoldsOnlyTheGamesOwnLines) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    test::TempDir tmp("hallway-stderr");
    const fs::path& dir = tmp.path;
    // (a sanitizer build's leak checker would add its list of suppressions at the exit)
    std::string cmd = "SDL_AUDIODRIVER=alsa LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" " +
                      std::string(HALLWAY_BINARY) + " --seconds 0.2 --data-dir " + (dir / "data").string() +
                      " > /dev/null 2> " + (dir / "err.txt").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "err.txt");
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) EXPECT_EQ(line.rfind('[', 0), 0u) << line;
    EXPECT_GT(lines, 0) << "the run logged nothing at all";
}
