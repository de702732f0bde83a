// The executable against damaged content and a hostile machine: damaged fonts and
// sounds, assets that are not files, templates that multiply, scripts that never end,
// stop signals, outputs that cannot be written and a missing random source. Each case
// runs the real game and checks its message, its exit status and what it left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using hw::test::TempDir;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

struct RunResult {
    int code = -1;
    std::string err, out;
};

// One run of the game: `env` goes before the command (variables, `ulimit`), a hang shows
// as exit status 124.
RunResult Hallway(const fs::path& dir, const std::string& args, const std::string& env = "") {
    const fs::path err = dir / "stderr.txt", out = dir / "stdout.txt";
    const std::string cmd = "cd " + dir.string() + " && " + env + " timeout 120 " + std::string(HALLWAY_BINARY) + " " +
                            args + " > " + out.string() + " 2> " + err.string();
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = ReadAll(err);
    r.out = ReadAll(out);
    return r;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The shipped content seen through links, with a fonts/ folder of the test's own.
fs::path LinkedAssets(const fs::path& dir) {
    const fs::path assets = dir / "assets";
    fs::create_directories(assets / "fonts");
    for (const auto& e : fs::directory_iterator(fs::path(HALLWAY_SOURCE_DIR) / "assets"))
        if (e.path().filename() != "fonts") fs::create_directory_symlink(e.path(), assets / e.path().filename());
    return assets;
}

void CutCopy(const fs::path& from, const fs::path& to, size_t bytes) {
    std::string all = ReadAll(from);
    Write(to, all.substr(0, std::min(bytes, all.size())));
}

const fs::path kSystemFonts = "/usr/share/fonts/truetype/dejavu";

}  // namespace

// A damaged font on the path is passed over with a line naming it and the next one
// draws; with no usable font pictures end the run with one message and exit 2, and a
// run without pictures goes on.
TEST(HostileRun, DamagedFontsFallBackOrStopPicturesWithOneMessage) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pictures need a display (Xvfb)";
    TempDir tmp("hw-fonts");
    const fs::path assets = LinkedAssets(tmp.path);
    const std::string base = "--assets " + assets.string() + " --data-dir " + (tmp.path / "data").string();
    const fs::path regular = assets / "fonts/DejaVuSans.ttf", bold = assets / "fonts/DejaVuSans-Bold.ttf";
    const size_t boldSize = fs::file_size(kSystemFonts / "DejaVuSans-Bold.ttf");
    const std::string shot = " --headless --seconds 0.3 --screenshot 0.2:" + (tmp.path / "shot.png").string();
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case damaged[] = {
        {"cut to 4 KiB and to half", [&] {
             CutCopy(kSystemFonts / "DejaVuSans.ttf", regular, 4096);
             CutCopy(kSystemFonts / "DejaVuSans-Bold.ttf", bold, boldSize / 2);
         }},
        {"a folder and a FIFO", [&] {
             fs::create_directory(regular);
             ASSERT_EQ(::mkfifo(bold.c_str(), 0644), 0);
         }},
    };
    for (const Case& c : damaged) {
        fs::remove_all(regular);
        fs::remove_all(bold);
        c.make();
        fs::remove(tmp.path / "shot.png");
        RunResult r = Hallway(tmp.path, base + shot);
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        EXPECT_TRUE(fs::exists(tmp.path / "shot.png")) << c.what;
        EXPECT_EQ(Count(r.err, regular.string()), 1) << c.what << "\n" << r.err;
        EXPECT_EQ(Count(r.err, bold.string()), 1) << c.what << "\n" << r.err;
        EXPECT_EQ(Count(r.err, "the next font on the path is used"), 2) << c.what << "\n" << r.err;

        // nothing usable anywhere: the system's folder is the damaged one as well
        const std::string none = "HALLWAY_SYSTEM_FONTS=" + (assets / "fonts").string();
        for (const std::string& pictures : {shot, std::string(" --seconds 0.5")}) {
            r = Hallway(tmp.path, base + pictures, none);
            EXPECT_EQ(r.code, 2) << c.what << pictures << "\n" << r.err;
            EXPECT_EQ(Count(r.err, "hallway: "), 1) << c.what << pictures << "\n" << r.err;
            EXPECT_EQ(Count(r.err, "no usable font"), 1) << c.what << pictures << "\n" << r.err;
        }
        r = Hallway(tmp.path, base + " --headless --seconds 0.5", none);
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("font"), std::string::npos) << r.err;
    }
}
