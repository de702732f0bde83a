// Crash safety and bad input: stored settings under SIGKILL, and a table of broken
// inputs to the executable, each one clear message and a non-zero exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "engine/core/Log.h"
#include "engine/io/Settings.h"

namespace fs = std::filesystem;
using namespace hw;

namespace {

fs::path TempDir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("hw-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// A child writes "currLevel" in a loop and acknowledges each write on a pipe; the parent
// kills it at random moments. Every reload must parse and hold the last acknowledged
// value or the one being written.
TEST(HardeningSettings, SurviveSigkillAtAnyMoment) {
    Log::SetEcho(false);
    fs::path dir = TempDir("settings-kill");
    std::mt19937 rng(1234);
    int last = 0;  // the value the store holds after the previous round
    const int rounds = 500;
    for (int round = 0; round < rounds; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            Settings::Open(dir);
            int v = Settings::GetInt("currLevel", 0);
            for (;;) {
                ++v;
                Settings::SetInt("currLevel", v);
                if (::write(fds[1], &v, sizeof v) != sizeof v) ::_exit(1);
            }
        }
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
        ::kill(pid, SIGKILL);
        int acked = last, v;
        while (::read(fds[0], &v, sizeof v) == sizeof v) acked = v;
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);

        std::map<std::string, Settings::Value> values;
        fs::path file = dir / "settings.json";
        if (!fs::exists(file)) {
            ASSERT_EQ(acked, 0) << "round " << round << ": the store vanished after a write was acknowledged";
            continue;
        }
        ASSERT_TRUE(Settings::Parse(ReadFile(file), values)) << "round " << round << ": " << ReadFile(file);
        ASSERT_TRUE(values.count("currLevel")) << "round " << round;
        int stored = std::get<int>(values["currLevel"]);
        EXPECT_TRUE(stored == acked || stored == acked + 1)
            << "round " << round << ": stored " << stored << ", last acknowledged " << acked;
        last = stored;
    }
    Settings::Close();
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- the executable

namespace {

struct RunResult {
    int code;
    std::string err;
};

RunResult RunHallway(const std::string& args) {
    fs::path errFile = fs::temp_directory_path() / ("hw-err-" + std::to_string(::getpid()));
    std::string cmd = std::string(HALLWAY_BINARY) + " " + args + " > /dev/null 2> " + errFile.string();
    int status = std::system(cmd.c_str());
    RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(errFile)};
    fs::remove(errFile);
    return r;
}

}  // namespace

TEST(HardeningInput, BrokenInputsGiveOneClearMessageAndNonZeroExit) {
    fs::path dir = TempDir("badinput");
    fs::path assets = dir / "assets";
    fs::copy(fs::path(HALLWAY_SOURCE_DIR) / "assets", assets, fs::copy_options::recursive);
    std::ofstream(assets / "scenes/Broken.json") << R"({"objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})";
    std::ofstream(assets / "scenes/WrongType.json") << R"({"objects": [{"name": "A", "components": [{"type": "Camera", "fieldOfView": "wide"}]}]})";
    std::ofstream(assets / "scenes/MissingRef.json") << R"({"objects": [{"name": "A", "components": [{"type": "ClipPlayer", "clips": ["nope_no_clip"]}]}]})";
    std::ofstream(assets / "scenes/Garbage.json") << "{\"objects\": [ {";
    std::ofstream(dir / "script.json") << R"([{"t": -1, "target": {"screen": [1, 2]}}])";
    std::ofstream(dir / "script-target.json") << R"([{"t": 0.1, "target": {"name": "NobodyCalledThis"}}])";
    std::string base = "--headless --seconds 0.5 --data-dir " + (dir / "data").string() + " --assets " + assets.string();
    struct Case { std::string args; std::string message; };
    const Case cases[] = {
        {"--no-such-option", "--no-such-option"},
        {"--headless --fps zero", "--fps"},
        {"--size 12", "--size expects WxH"},
        {"--screenshot nocolon.png", "--screenshot expects T:FILE.png"},
        {"--set novalue", "--set expects KEY=VALUE"},
        {base + " --scene NoSuchScene", "NoSuchScene.json: file not found"},
        {base + " --scene Broken", "unknown component type 'NoSuchThing'"},
        {base + " --scene WrongType", "fieldOfView"},
        {base + " --scene MissingRef", "nope_no_clip"},
        {base + " --scene Garbage", "not valid JSON"},
        {base + " --script " + (dir / "script.json").string(), "\"t\" expects a time"},
        {base + " --script " + (dir / "missing.json").string(), "file not found"},
        {base + " --script " + (dir / "script-target.json").string() + " --scene Main", "does not exist"},
        {base + " --watch Nope.field", "unknown component type 'Nope'"},
    };
    for (const Case& c : cases) {
        RunResult r = RunHallway(c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find("Assertion"), std::string::npos) << r.err;
    }
    fs::remove_all(dir);
}

// A stored value of the wrong type reads as the default and the game still starts.
TEST(HardeningInput, WrongTypeSettingReadsAsDefault) {
    fs::path dir = TempDir("wrongtype");
    std::ofstream(dir / "settings.json") << R"({"currLevel": "seven"})";
    RunResult r = RunHallway("--headless --seconds 1 --data-dir " + dir.string());
    EXPECT_EQ(r.code, 0) << r.err;
    fs::remove_all(dir);
}
