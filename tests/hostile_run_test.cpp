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

// The shipped content seen through links, with a fonts/ folder of the test's own and
// copies of the folders named in `own`.
fs::path LinkedAssets(const fs::path& dir, const std::vector<std::string>& own = {}) {
    const fs::path assets = dir / "assets";
    fs::create_directories(assets / "fonts");
    for (const auto& e : fs::directory_iterator(fs::path(HALLWAY_SOURCE_DIR) / "assets")) {
        const std::string name = e.path().filename().string();
        if (name == "fonts") continue;
        if (std::find(own.begin(), own.end(), name) != own.end())
            fs::copy(e.path(), assets / name, fs::copy_options::recursive);
        else
            fs::create_directory_symlink(e.path(), assets / name);
    }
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

// Content that is not a file, or a damaged sound: the sound is skipped with one line
// naming it and the run plays on; an assets folder that cannot be used at all (a link
// loop, a path past the system's limit) is one message and exit 2, never an exception.
TEST(HostileRun, AssetsThatAreNotFilesAreRefusedWithOneMessage) {
    TempDir tmp("hw-assets");
    const fs::path assets = LinkedAssets(tmp.path, {"sounds"});
    const fs::path sounds = assets / "sounds";
    std::vector<fs::path> wavs;
    for (const auto& e : fs::directory_iterator(sounds))
        if (e.path().extension() == ".wav") wavs.push_back(e.path());
    std::sort(wavs.begin(), wavs.end());
    ASSERT_GE(wavs.size(), 4u);
    fs::remove(wavs[0]);
    fs::create_directory(wavs[0]);  // a folder
    fs::remove(wavs[1]);
    ASSERT_EQ(::mkfifo(wavs[1].c_str(), 0644), 0);  // a FIFO nobody writes
    CutCopy(fs::path(HALLWAY_SOURCE_DIR) / "assets/sounds" / wavs[2].filename(), wavs[2], 60);  // cut short
    Write(wavs[3], std::string("RIFF\x10\0\0\0WAVEdata\xff\xff\xff\x7f", 20));  // a chunk past its end
    const std::string data = " --data-dir " + (tmp.path / "data").string();
    RunResult r = Hallway(tmp.path, "--headless --seconds 0.5 --assets " + assets.string() + data);
    EXPECT_EQ(r.code, 0) << r.err;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Count(r.err, "audio: " + wavs[i].string()), 1) << r.err;
    }
    EXPECT_EQ(Count(r.err, "[warning]"), 4) << r.err;

    fs::create_directory_symlink(tmp.path / "loop-b", tmp.path / "loop-a");
    fs::create_directory_symlink(tmp.path / "loop-a", tmp.path / "loop-b");
    std::string deep = tmp.path.string();
    while (deep.size() < 5000) deep += "/deeper";
    struct Case {
        std::string env, args, message;
    };
    const Case cases[] = {
        {"", "--assets " + (tmp.path / "loop-a").string(), "--assets " + (tmp.path / "loop-a").string() + ": cannot be used ("},
        {"HALLWAY_ASSETS=" + (tmp.path / "loop-b").string(), "", "HALLWAY_ASSETS " + (tmp.path / "loop-b").string() + ": cannot be used ("},
        {"", "--assets " + deep, ": cannot be used ("},
        {"HALLWAY_ASSETS=" + deep, "", ": cannot be used ("},
    };
    for (const Case& c : cases) {
        r = Hallway(tmp.path, "--headless --seconds 0.5 " + c.args + data, c.env);
        EXPECT_EQ(r.code, 2) << c.env << c.args.substr(0, 80) << "\n" << r.err;
        EXPECT_EQ(Count(r.err, "hallway: "), 1) << r.err;
        EXPECT_EQ(Count(r.err, c.message), 1) << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    }
}
