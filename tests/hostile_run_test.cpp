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
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "platform/Font.h"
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
        else fs::create_directory_symlink(e.path(), assets / name);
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
        {"cut to 4 KiB and to half",
         [&] {
             CutCopy(kSystemFonts / "DejaVuSans.ttf", regular, 4096);
             CutCopy(kSystemFonts / "DejaVuSans-Bold.ttf", bold, boldSize / 2);
         }},
        {"a folder and a FIFO",
         [&] {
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
    ASSERT_EQ(::mkfifo(wavs[1].c_str(), 0644), 0);                                              // a FIFO nobody writes
    CutCopy(fs::path(HALLWAY_SOURCE_DIR) / "assets/sounds" / wavs[2].filename(), wavs[2], 60);  // cut short
    Write(wavs[3], std::string("RIFF\x10\0\0\0WAVEdata\xff\xff\xff\x7f", 20));                  // a chunk past its end
    const std::string data = " --data-dir " + (tmp.path / "data").string();
    RunResult r = Hallway(tmp.path, "--headless --seconds 0.5 --assets " + assets.string() + data);
    EXPECT_EQ(r.code, 0) << r.err;
    for (size_t i = 0; i < 4; ++i) { EXPECT_EQ(Count(r.err, "audio: " + wavs[i].string()), 1) << r.err; }
    EXPECT_EQ(Count(r.err, "[warning]"), 4) << r.err;

    fs::create_directory_symlink(tmp.path / "loop-b", tmp.path / "loop-a");
    fs::create_directory_symlink(tmp.path / "loop-a", tmp.path / "loop-b");
    std::string deep = tmp.path.string();
    while (deep.size() < 5000) deep += "/deeper";
    struct Case {
        std::string env, args, message;
    };
    const Case cases[] = {
        {"", "--assets " + (tmp.path / "loop-a").string(),
         "--assets " + (tmp.path / "loop-a").string() + ": cannot be used ("},
        {"HALLWAY_ASSETS=" + (tmp.path / "loop-b").string(), "",
         "HALLWAY_ASSETS " + (tmp.path / "loop-b").string() + ": cannot be used ("},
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

namespace {

// The game started with `args` (no shell), its stderr in `err`.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& err) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        std::vector<char*> argv{const_cast<char*>(HALLWAY_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(HALLWAY_BINARY, argv.data());
        ::_exit(127);
    }
    return pid;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

uint32_t Le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The WAV's header describes exactly the samples that follow it.
void ExpectWholeWav(const fs::path& wav, const std::string& what) {
    const std::string b = ReadAll(wav);
    ASSERT_GE(b.size(), 44u) << what;
    EXPECT_EQ(b.substr(0, 4), "RIFF") << what;
    EXPECT_EQ(Le32(b, 4), b.size() - 8) << what;
    EXPECT_EQ(b.substr(36, 4), "data") << what;
    EXPECT_EQ(Le32(b, 40), b.size() - 44) << what;
    EXPECT_EQ(b.size() % 2, 0u) << what;
}

// Every line of the trace is whole JSON; the last one.
std::string LastTraceLine(const fs::path& trace, const std::string& what) {
    std::ifstream in(trace);
    std::string line, last;
    while (std::getline(in, line)) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << what << ": a torn line: " << line;
        last = line;
    }
    return last;
}

}  // namespace

// A stop signal ends the run at the end of its frame: the trace's last line says which
// signal, the WAV's header is right, the exit status is 128 + the signal's number.
TEST(HostileRun, StopSignalsEndTheRunCleanly) {
    struct Case {
        int signal;
        const char* name;
        bool window;
    };
    const Case cases[] = {
        {SIGTERM, "SIGTERM", false}, {SIGINT, "SIGINT", false}, {SIGHUP, "SIGHUP", false}, {SIGHUP, "SIGHUP", true}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + (c.window ? " in a window" : " headless");
        if (c.window && !std::getenv("DISPLAY")) continue;
        TempDir tmp("hw-signal");
        const fs::path trace = tmp.path / "trace.jsonl", wav = tmp.path / "out.wav";
        std::vector<std::string> args{"--seconds",   "1000000",    "--trace",    trace.string(),
                                      "--audio-out", wav.string(), "--data-dir", (tmp.path / "data").string()};
        if (!c.window) args.insert(args.begin(), "--headless");
        const pid_t pid = Spawn(args, tmp.path / "stderr.txt");
        ASSERT_GT(pid, 0);
        // the run is under way once its sound reaches the file (a second of it)
        std::error_code ec;
        for (int i = 0; i < 6000 && !(fs::file_size(wav, ec) > 88200 && !ec); ++i) ::usleep(10000);
        ::kill(pid, c.signal);
        EXPECT_EQ(ExitStatus(pid), 128 + c.signal) << what << "\n" << ReadAll(tmp.path / "stderr.txt");
        const auto end = nlohmann::json::parse(LastTraceLine(trace, what), nullptr, false);
        EXPECT_EQ(end.value("ev", ""), "end") << what << ": " << end.dump();
        EXPECT_EQ(end.value("reason", ""), "signal") << what << ": " << end.dump();
        EXPECT_EQ(end.value("signal", ""), c.name) << what << ": " << end.dump();
        ExpectWholeWav(wav, what);
    }
}

// An output the user asked for that cannot be written (a full disk, a file-size limit)
// is one message naming it and exit status 1, not a silent success or a death by
// SIGXFSZ; what landed is whole: trace lines end with their newline, the WAV's header
// counts the samples in the file.
TEST(HostileRun, OutputsThatCannotBeWrittenEndTheRunWithOneMessage) {
    TempDir tmp("hw-outputs");
    const std::string data = " --data-dir " + (tmp.path / "data").string();
    const fs::path trace = tmp.path / "trace.jsonl", wav = tmp.path / "out.wav", soak = tmp.path / "soak.tsv";
    struct Case {
        std::string limit, args, message;
        fs::path file;  // checked for whole records
    };
    const std::string play = "--headless --autoplay --seconds 120";
    const Case cases[] = {
        {"", play + " --trace /dev/full", "hallway: --trace /dev/full: cannot write (No space left on device)", ""},
        {"", play + " --audio-out /dev/full", "hallway: --audio-out /dev/full: cannot write (No space left on device)",
         ""},
        {"", play + " --levels 1 --soak-report /dev/full",
         "hallway: --soak-report /dev/full: cannot write (No space left on device)", ""},
        {"ulimit -f 64;", play + " --trace " + trace.string(),
         "hallway: --trace " + trace.string() + ": cannot write (File too large)", trace},
        {"ulimit -f 64;", play + " --audio-out " + wav.string(),
         "hallway: --audio-out " + wav.string() + ": cannot write (File too large)", wav},
    };
    for (const Case& c : cases) {
        RunResult r = Hallway(tmp.path, c.args + data, c.limit);
        EXPECT_EQ(r.code, 1) << c.limit << c.args << "\n" << r.err;
        EXPECT_EQ(Count(r.err, "hallway: "), 1) << c.args << "\n" << r.err;
        EXPECT_EQ(Count(r.err, c.message), 1) << c.args << "\n" << r.err;
        if (c.file == wav) ExpectWholeWav(wav, c.args);
        if (c.file == trace) {
            const std::string text = ReadAll(trace);
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n') << "a torn last line";
            LastTraceLine(trace, c.args);
        }
    }
}

// Without getrandom (ENOSYS, through a preloaded shim) the device id comes from
// /dev/urandom; without that too the game stops with one message. It never spins.
TEST(HostileRun, NoGetrandomFallsBackToUrandomOrStops) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a preloaded shim cannot go before the sanitizer's runtime";
#endif
    TempDir tmp("hw-random");
    const std::string preload = std::string("LD_PRELOAD=") + HALLWAY_SHIM_NO_RANDOM;
    RunResult r = Hallway(tmp.path, "--headless --seconds 0.5 --data-dir " + (tmp.path / "a").string(), preload);
    EXPECT_EQ(r.code, 0) << r.err;
    const auto device = nlohmann::json::parse(ReadAll(tmp.path / "a/device.json"), nullptr, false);
    EXPECT_EQ(device.value("device_id", "").size(), 36u) << device.dump();

    r = Hallway(tmp.path, "--headless --seconds 0.5 --data-dir " + (tmp.path / "b").string(),
                preload + " HALLWAY_SHIM_NO_URANDOM=1");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(Count(r.err, "hallway: "), 1) << r.err;
    EXPECT_EQ(Count(r.err,
                    "no random source for the device id (getrandom: Function not implemented; "
                    "/dev/urandom: No such file or directory)"),
              1)
        << r.err;
}

// A script ends: a step past the --seconds range is refused at load (exit 2), and a step
// waiting for a target that never comes fails after its timeout, 60 s of game time unless
// --step-timeout says otherwise, naming the step (end reason error, exit 1).
TEST(HostileRun, ScriptsThatWouldNeverEndAreRefusedOrTimedOut) {
    TempDir tmp("hw-script");
    Write(tmp.path / "far-t.json", R"([{"t": 1e300, "target": {"screen": [1, 2]}}])");
    Write(tmp.path / "far-after.json",
          R"([{"t": 0.1, "target": {"screen": [1, 2]}}, {"after": 2e7, "target": {"screen": [1, 2]}}])");
    Write(
        tmp.path / "never.json",
        R"([{"t": 0.1, "target": {"screen": [1, 2]}}, {"after": 0.5, "when": "reachable", "target": {"name": "NobodyCalledThis"}}])");
    const fs::path trace = tmp.path / "trace.jsonl";
    const std::string base = "--headless --data-dir " + (tmp.path / "data").string() + " --trace " + trace.string() +
                             " --script " + tmp.path.string() + "/";
    struct Case {
        std::string args;
        int code;
        std::string message;
        double endsAt;  // the end line's game time (-1: the run does not start)
    };
    const Case cases[] = {
        {base + "far-t.json", 2, "far-t.json: steps[0]: \"t\" expects a time in seconds from 0 to 1e7", -1},
        {base + "far-after.json", 2, "far-after.json: steps[1]: \"after\" expects seconds from 0 to 1e7", -1},
        {base + "never.json", 1,
         "never.json: steps[1]: target {\"name\":\"NobodyCalledThis\"} still does not exist after 60 s of game time",
         60.6},
        {base + "never.json --step-timeout 2.5", 1,
         "never.json: steps[1]: target {\"name\":\"NobodyCalledThis\"} still does not exist after 2.5 s of game time",
         3.1},
        {base + "never.json --step-timeout 0", 2, "--step-timeout", -1},
    };
    for (const Case& c : cases) {
        fs::remove(trace);
        RunResult r = Hallway(tmp.path, c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
        EXPECT_EQ(Count(r.err, "hallway: "), 1) << c.args << "\n" << r.err;
        EXPECT_EQ(Count(r.err, c.message), 1) << c.args << "\n" << r.err;
        if (c.endsAt < 0) continue;
        const auto end = nlohmann::json::parse(LastTraceLine(trace, c.args), nullptr, false);
        EXPECT_EQ(end.value("ev", ""), "end") << end.dump();
        EXPECT_EQ(end.value("reason", ""), "error") << end.dump();
        EXPECT_NEAR(end.value("t", 0.0), c.endsAt, 0.05) << end.dump();
    }
}

// Templates that each hold the next one ten times would make 111112 objects: the load is
// refused before it makes any, with one message naming the chain of templates (exit 2).
TEST(HostileRun, TemplatesThatMultiplyAreRefusedNamingTheChain) {
    TempDir tmp("hw-multiply");
    const fs::path assets = LinkedAssets(tmp.path, {"scenes", "templates"});
    for (int i = 1; i <= 6; ++i) {
        std::string children;
        for (int k = 0; i < 6 && k < 10; ++k)
            children += std::string(k ? ", " : "") + R"({"template": "HwMany)" + std::to_string(i + 1) + R"("})";
        Write(assets / "templates" / ("HwMany" + std::to_string(i) + ".json"),
              R"({"name": "M)" + std::to_string(i) + R"(", "children": [)" + children + "]}");
    }
    Write(assets / "scenes/Multiply.json", R"({"objects": [{"name": "Top", "children": [{"template": "HwMany1"}]}]})");
    RunResult r = Hallway(tmp.path, "--headless --seconds 0.5 --scene Multiply --assets " + assets.string() +
                                        " --data-dir " + (tmp.path / "data").string());
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(Count(r.err, "hallway: "), 1) << r.err;
    EXPECT_EQ(Count(r.err,
                    "hallway: cannot start: scene Multiply: 111112 objects in one load, past the 100000 one "
                    "load may make (templates HwMany1 > HwMany2 > HwMany3 > HwMany4 > HwMany5 > HwMany6, "),
              1)
        << r.err;
}

// The font loader's bounds, on real fonts: every cut of DejaVu Sans is refused or lays
// text out without reading past its bytes (the sanitizer build checks the reads), the
// whole file and the browser's kind of subset (pyftsubset) load.
TEST(HostileFont, EveryCutOfARealFontIsRefusedOrReadWithinItsBytes) {
    hw::Log::SetEcho(false);
    TempDir tmp("hw-fontcut");
    const fs::path cut = tmp.path / "cut.ttf";
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
        const std::string all = ReadAll(kSystemFonts / name);
        ASSERT_GT(all.size(), 100000u);
        std::vector<size_t> sizes{0, 11, 12, 100, 4096, all.size() / 2, all.size() - 1, all.size()};
        for (size_t k = 1; k < 48; ++k) sizes.push_back(all.size() * k / 48);
        for (size_t size : sizes) {
            Write(cut, all.substr(0, size));
            hw::FontAtlas atlas;
            std::string error;
            const bool loaded = atlas.load(cut.string(), cut.string(), error);
            if (size == all.size()) { EXPECT_TRUE(loaded) << name << ": " << error; }
            if (!loaded) {
                EXPECT_NE(error.find(cut.string()), std::string::npos) << error;
                continue;
            }
            const auto layout = atlas.layout("Hello, World! LEVEL 1 \xc3\x85\xc3\x80 \xe2\x82\xac AV To", false,
                                             hw::TextAlign::Center, 4.0f);
            EXPECT_GT(layout.quads.size(), 20u) << name << " cut to " << size;
        }
    }
    for (const auto& e : fs::directory_iterator(fs::path(HALLWAY_SOURCE_DIR) / "fuzz/corpus/font")) {
        hw::FontAtlas atlas;
        std::string error;
        EXPECT_TRUE(atlas.load(e.path().string(), e.path().string(), error)) << error;
    }
}
