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
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "analytics/delivery/Outbox.h"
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
    // a hang shows as exit code 124 instead of holding up the suite
    std::string cmd = "timeout 120 " + std::string(HALLWAY_BINARY) + " " + args + " > /dev/null 2> " + errFile.string();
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
    std::ofstream(assets / "clips/hard_no_tracks.json") << R"({"length": 1, "tracks": []})";
    std::ofstream(assets / "clips/hard_negative.json") << R"({"length": -1, "tracks": [{"path": "", "position": [[0, [0, 0, 0]]]}]})";
    std::ofstream(assets / "scenes/NoTracks.json") << R"({"objects": [{"name": "A", "components": [{"type": "ClipPlayer", "clips": ["hard_no_tracks"]}]}]})";
    std::ofstream(assets / "scenes/NegativeClip.json") << R"({"objects": [{"name": "A", "components": [{"type": "ClipPlayer", "clips": ["hard_negative"]}]}]})";
    std::ofstream(assets / "scenes/MissingClickTarget.json")
        << R"({"objects": [{"name": "A", "components": [{"type": "Button", "onClick": [{"target": {"ref": "nobody"}, "component": "UIManager", "call": "ButtonPlay"}]}]}]})";
    std::ofstream(dir / "script.json") << R"([{"t": -1, "target": {"screen": [1, 2]}}])";
    std::ofstream(dir / "script-target.json") << R"([{"t": 0.1, "target": {"name": "NobodyCalledThis"}}])";
    std::ofstream(dir / "script-action.json") << R"([{"t": 0.1, "action": 7, "target": {"screen": [1, 2]}}])";
    std::ofstream(dir / "script-far.json") << R"([{"t": 0.1, "target": {"screen": [1e300, 2]}}])";
    std::ofstream(dir / "script-index.json") << R"([{"t": 0.1, "target": {"tag": "Student", "index": 4294967296}}])";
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
        {base + " --scene NoTracks", "hard_no_tracks.json: /tracks: expects at least one track"},
        {base + " --scene NegativeClip", "hard_negative.json: /length: expects a length of 0 seconds or more"},
        {base + " --scene MissingClickTarget", "Button.onClick refers to a missing object \"nobody\""},
        {base + " --script " + (dir / "script.json").string(), "\"t\" expects a time"},
        {base + " --script " + (dir / "missing.json").string(), "file not found"},
        {base + " --script " + (dir / "script-action.json").string(), "action must be tap, press or release"},
        {base + " --script " + (dir / "script-far.json").string(), "screen target expects [x, y] in pixels"},
        {base + " --script " + (dir / "script-index.json").string(), "target index expects an integer >= 0"},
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

// ---------------------------------------------------------------- fuzz seeds

// The outbox fuzzer starts from real frames: fuzz/corpus/outbox/seed.bin holds these
// records as the outbox writes them (every service, both kinds, a name that needs
// escaping). When the frame format changes this fails; HALLWAY_WRITE_SEEDS=1 rewrites it.
TEST(HardeningFuzzSeeds, OutboxSeedHoldsTodaysFrames) {
    const OutboxRecord records[] = {
        {"6f1c2d3e-0a1b-4c5d-8e9f-101112131415", DeliveryService::Facebook, RecordKind::Activate, "", 1766400000000},
        {"7a2b3c4d-1e2f-4a5b-9c6d-161718191a1b", DeliveryService::Facebook, RecordKind::Event, "level_01_Start", 1766400001000},
        {"8b3c4d5e-2f3a-4b6c-ad7e-1c1d1e1f2021", DeliveryService::Firebase, RecordKind::Event, "level_01_Complete", 1766400020000},
        {"9c4d5e6f-3a4b-4c7d-be8f-222324252627", DeliveryService::Adjust, RecordKind::Event, "h4l1st", 1766400021000},
        {"ad5e6f70-4b5c-4d8e-8f90-28292a2b2c2d", DeliveryService::Facebook, RecordKind::Event, "quote \" back\\slash \u00e9", 1766400022000},
    };
    std::string bytes;
    for (const OutboxRecord& r : records) bytes += EncodeRecord(r);
    bytes += EncodeFrame(records[0].id);  // an acked.log frame: a bare id, a record the reader skips
    fs::path seed = fs::path(HALLWAY_SOURCE_DIR) / "fuzz/corpus/outbox/seed.bin";
    if (const char* w = std::getenv("HALLWAY_WRITE_SEEDS"); w && std::string(w) == "1") {
        fs::create_directories(seed.parent_path());
        std::ofstream(seed, std::ios::binary) << bytes;
    }
    EXPECT_EQ(ReadFile(seed), bytes) << "rewrite with HALLWAY_WRITE_SEEDS=1 " << "hallway_tests --gtest_filter=HardeningFuzzSeeds*";
    ParsedOutbox parsed = ParseOutbox(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(parsed.records, std::vector<OutboxRecord>(std::begin(records), std::end(records)));
    ASSERT_EQ(parsed.corrupt.size(), 1u);
    EXPECT_EQ(parsed.corrupt[0].reason, "bad record");
}
