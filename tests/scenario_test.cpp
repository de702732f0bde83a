// Whole timelines, driven through the real executable headless: launch to the level,
// winning and losing, slaps and their reactions, doors, the stored level, the token table.
// Each run writes its trace as JSON lines; the checks read the order and times of events.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct GameRun {
    int code = -1;
    std::vector<json> lines;
    std::string err;

    std::vector<json> of(const std::string& kind, std::function<bool(const json&)> pred = {}) const {
        std::vector<json> out;
        for (auto& l : lines)
            if (l["ev"] == kind && (!pred || pred(l))) out.push_back(l);
        return out;
    }
    const json* first(const std::string& kind, std::function<bool(const json&)> pred = {}) const {
        for (auto& l : lines)
            if (l["ev"] == kind && (!pred || pred(l))) return &l;
        return nullptr;
    }
    int indexOf(const json* l) const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (&lines[i] == l) return int(i);
        return -1;
    }
};

std::function<bool(const json&)> field(const std::string& k, const json& v) {
    return [k, v](const json& l) { return l.contains(k) && l[k] == v; };
}

class Scenario : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("hw-scn-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // HALLWAY_KEEP_TRACES=DIR keeps every run's trace as DIR/<test>-<n>.jsonl, so that two
    // builds' timelines can be compared with scripts/trace-diff
    int runs = 0;
    void KeepTrace() {
        const char* keep = std::getenv("HALLWAY_KEEP_TRACES");
        if (!keep || !*keep || !fs::exists(dir / "trace.jsonl")) return;
        fs::create_directories(keep);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::copy_file(dir / "trace.jsonl", fs::path(keep) / (name + "-" + std::to_string(++runs) + ".jsonl"),
                      fs::copy_options::overwrite_existing);
    }

    GameRun Play(const std::string& args, const json& script = nullptr) {
        std::string cmd = std::string(HALLWAY_BINARY) + " --headless --data-dir " + (dir / "data").string() +
                          " --trace " + (dir / "trace.jsonl").string() + " " + args;
        if (!script.is_null()) {
            std::ofstream(dir / "script.json") << script.dump();
            cmd += " --script " + (dir / "script.json").string();
        }
        cmd += " 2> " + (dir / "err.txt").string();
        int status = std::system(cmd.c_str());
        KeepTrace();
        GameRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::ifstream in(dir / "trace.jsonl");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) r.lines.push_back(json::parse(line));
        std::stringstream ss;
        ss << std::ifstream(dir / "err.txt").rdbuf();
        r.err = ss.str();
        return r;
    }
};

json TapPlay(double t = 1.0) { return {{"t", t}, {"action", "tap"}, {"target", {{"ref", "UIManager.buttonPlay"}}}}; }

double T(const json* l) { return l ? (*l)["t"].get<double>() : -1; }

}  // namespace

TEST_F(Scenario, LaunchGoesFromSplashToMainToTheStoredLevel) {
    struct Case {
        int stored;
        const char* scene;
    };
    for (Case c : {Case{1, "Level1"}, Case{5, "Level2"}, Case{9, "Level3"}}) {
        fs::remove_all(dir / "data");
        GameRun r =
            Play("--until scene:" + std::string(c.scene) + " --seconds 5 --set currLevel=" + std::to_string(c.stored));
        ASSERT_EQ(r.code, 0) << r.err;
        auto scenes = r.of("scene");
        ASSERT_GE(scenes.size(), 3u);
        EXPECT_EQ(scenes[0]["name"], "Splash");
        EXPECT_EQ(scenes[1]["name"], "Main");
        EXPECT_NEAR(scenes[1]["t"].get<double>(), 0.3, 0.02);  // 0.1 s and 0.2 s waits
        EXPECT_EQ(scenes[2]["name"], c.scene) << "stored level " << c.stored;
        // Main starts the services before it hands over to the level
        EXPECT_TRUE(r.first("analytics", field("call", "init")));
        EXPECT_TRUE(r.first("analytics", field("call", "collection")));
    }
}

TEST_F(Scenario, HighFivesWinWithTheKissAndThePanelFourSecondsAfterTheEvent) {
    GameRun r = Play("--autoplay --until panel:complete --seconds 90");
    ASSERT_EQ(r.code, 0) << r.err;
    auto pops = r.of("popularity");
    ASSERT_FALSE(pops.empty());
    EXPECT_GT(pops.back()["points"].get<double>(), 60.0);
    const json* start = r.first("analytics", field("name", "level_01_Start"));
    const json* complete = r.first("analytics", field("name", "level_01_Complete"));
    const json* panel = r.first("panel", field("name", "complete"));
    ASSERT_TRUE(start && complete && panel);
    EXPECT_LT(T(start), T(complete));
    EXPECT_NEAR(T(panel) - T(complete), 4.0, 0.02);
    // the boy reacts when the walk-up ends, 2 s after the level end
    const json* kiss = r.first("clip", [](const json& l) { return l["object"] == "Boy" && l["clip"] == "boy_kiss"; });
    ASSERT_TRUE(kiss);
    EXPECT_NEAR(T(kiss) - T(complete), 2.0, 0.05);
    EXPECT_TRUE(r.first(
        "clip", [&](const json& l) { return l["object"] == "Girl" && l["clip"] == "girl_kiss" && T(&l) >= T(kiss); }));
    EXPECT_TRUE(r.first("fx", [&](const json& l) { return l["action"] == "play" && l["effect"] == "HeartFx"; }));
    EXPECT_TRUE(r.of("log", field("level", "error")).empty()) << r.of("log", field("level", "error"))[0].dump();
}

TEST_F(Scenario, NoTapsLoseWithTheSadBoy) {
    GameRun r = Play("--until panel:complete --seconds 90", json::array({TapPlay()}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.of("popularity").empty());
    const json* sad = r.first("clip", [](const json& l) { return l["object"] == "Boy" && l["clip"] == "boy_sad"; });
    ASSERT_TRUE(sad);
    EXPECT_TRUE(r.first(
        "clip", [](const json& l) { return l["object"] == "Girl" && l["clip"] == "girl_sad" && l["fade"] == 0.35; }));
    EXPECT_TRUE(r.first("fx", [](const json& l) { return l["effect"] == "SadFx" && l["action"] == "play"; }));
    // the complete event and panel follow in the lost branch too
    EXPECT_TRUE(r.first("analytics", field("name", "level_01_Complete")));
    EXPECT_TRUE(r.first("panel", field("name", "complete")));
}

TEST_F(Scenario, NextStoresTheNextLevelAndLoadsItsScene) {
    GameRun r = Play("--autoplay --until scene:Level2 --seconds 120");
    ASSERT_EQ(r.code, 0) << r.err;
    const json* stored = r.first("setting", [](const json& l) { return l["key"] == "currLevel"; });
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["value"], 2);
    const json* scene = r.first("scene", field("name", "Level2"));
    ASSERT_TRUE(scene);
    EXPECT_GE(r.indexOf(scene), r.indexOf(stored));
}

TEST_F(Scenario, StoredLevelSevenNamesItsEventsWithTheLevelNumberText) {
    GameRun r = Play("--set currLevel=7 --until analytics:level_07_Start --seconds 10", json::array({TapPlay()}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.first("scene", field("name", "Level1")));
    const json* ev = r.first("analytics", field("name", "level_07_Start"));
    ASSERT_TRUE(ev);
    EXPECT_EQ((*ev)["service"], "facebook");
    EXPECT_FALSE(r.first("log", [](const json& l) { return l["text"].get<std::string>().rfind("token:", 0) == 0; }));
}

TEST_F(Scenario, TokenTableSendsAdjustFirstOnlyForLevelsItKnows) {
    // level 1 is in the table: "token:" log line, then the Adjust event, then Facebook
    GameRun hit = Play("--until analytics:level_01_Start --seconds 10", json::array({TapPlay()}));
    ASSERT_EQ(hit.code, 0) << hit.err;
    const json* log =
        hit.first("log", [](const json& l) { return l["text"].get<std::string>().rfind("token:", 0) == 0; });
    const json* adjust = hit.first("analytics", field("service", "adjust"));
    const json* fb = hit.first("analytics", field("name", "level_01_Start"));
    ASSERT_TRUE(log && adjust && fb);
    EXPECT_LT(hit.indexOf(log), hit.indexOf(adjust));
    EXPECT_LT(hit.indexOf(adjust), hit.indexOf(fb));
    EXPECT_EQ((*adjust)["call"], "track");
    EXPECT_EQ("token:" + (*adjust)["token"].get<std::string>(), (*log)["text"]);
    // level 2 is not: Facebook alone, no token line
    fs::remove_all(dir / "data");
    GameRun miss = Play("--set currLevel=2 --until analytics:level_02_Start --seconds 10", json::array({TapPlay()}));
    ASSERT_EQ(miss.code, 0) << miss.err;
    EXPECT_TRUE(miss.first("analytics", field("name", "level_02_Start")));
    EXPECT_FALSE(miss.first("analytics", field("service", "adjust")));
}

TEST_F(Scenario, SlapsSlowHerDownAndSpeedHerUpAfterTheReaction) {
    struct Case {
        const char* tag;
        double slow;
        double fastAfter;
    };
    // classmate: 1.2 at once, 2.8 at 2.8 s; teacher and book classmate: 0.75, then 2.8 about 3.3 s later
    for (Case c : {Case{"Student", 1.2, 2.8}, Case{"Teacher", 0.75, 3.3}, Case{"Sexy", 0.75, 3.3}}) {
        fs::remove_all(dir / "data");
        json script = json::array(
            {TapPlay(),
             {{"after", 0.5}, {"action", "tap"}, {"target", {{"tag", c.tag}, {"index", 0}}}, {"when", "reachable"}}});
        GameRun r = Play("--seconds 30 --watch Player.walkSpeed", script);
        ASSERT_EQ(r.code, 0) << c.tag << ": " << r.err;
        const json* tap = r.first("tap", [](const json& l) { return l["hit"] != "PlayButton" && !l["hit"].is_null(); });
        ASSERT_TRUE(tap) << c.tag;
        const json* slow =
            r.first("watch", [&](const json& l) { return std::abs(l["value"].get<double>() - c.slow) < 1e-4; });
        const json* fast =
            r.first("watch", [&](const json& l) { return std::abs(l["value"].get<double>() - 2.8) < 1e-4; });
        ASSERT_TRUE(slow && fast) << c.tag;
        EXPECT_NEAR(T(slow) - T(tap), 0.0, 0.02) << c.tag;
        EXPECT_NEAR(T(fast) - T(tap), c.fastAfter, 0.1) << c.tag;
        // the slap costs popularity 0.3 s later (it stays at 0 from 0) and plays the slap burst
        EXPECT_TRUE(r.first("fx", [&](const json& l) { return l["action"] == "play" && T(&l) > T(tap); })) << c.tag;
    }
}

TEST_F(Scenario, TheDoorSpeedsHerUp) {
    GameRun r = Play("--seconds 25 --watch Player.walkSpeed", json::array({TapPlay()}));
    ASSERT_EQ(r.code, 0) << r.err;
    auto speeds = r.of("watch");
    ASSERT_FALSE(speeds.empty());
    EXPECT_NEAR(speeds.front()["value"].get<double>(), 1.45, 1e-4);
    EXPECT_TRUE(r.first("watch", [](const json& l) { return std::abs(l["value"].get<double>() - 3.5) < 1e-4; }));
    EXPECT_TRUE(r.first("clip", [](const json& l) { return l["object"] == "HandR" && l["speed"] == 1.5; }));
}

TEST_F(Scenario, WindowlessRunsAreDeterministic) {
    GameRun a = Play("--autoplay --seconds 12 --seed 7");
    std::vector<json> first = a.lines;
    fs::remove_all(dir / "data");
    GameRun b = Play("--autoplay --seconds 12 --seed 7");
    ASSERT_EQ(first.size(), b.lines.size());
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i]["ev"] == "log") continue;  // log lines may carry paths
        EXPECT_EQ(first[i], b.lines[i]) << i;
    }
}

// In-process: Level2's corner turns the whole platform about itself while she walks on.
#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/scene/Wiring.h"

TEST(ScenarioInProcess, TheCornerTurnsThePlatformAndSheKeepsWalkingStraight) {
    hw::Log::SetEcho(false);
    hw::EngineOptions o = hw::HallwayEngineOptions();
    hw::Engine e(o);
    hw::World& w = e.world();
    ASSERT_TRUE(w.LoadSceneNow("Level2"));
    e.Step(1 / 60.f);
    hw::SceneObject* corner = w.Find("Corner");
    hw::SceneObject* platform = nullptr;
    hw::SceneObject* ui = nullptr;
    w.ForEachObject([&](hw::SceneObject& s) {
        if (!ui && s.GetComponentByName("UIManager")) ui = &s;
    });
    ASSERT_TRUE(corner && ui);
    hw::Component* c = corner->GetComponentByName("Corner");
    nlohmann::json ref = c->typeInfo()->findField("levelPlatform")->read(*c);
    platform = w.Find(ref["ref"].get<std::string>());
    ASSERT_TRUE(platform);
    hw::SceneObject* player = w.Find("Player");
    ASSERT_TRUE(player);
    float yawBefore = corner->node().eulerAngles().y;
    ASSERT_TRUE(hw::InvokeOperation(*ui, "UIManager", "ButtonPlay", nullptr));
    int frames = 0;
    while (platform->node().parent() != &corner->node() && frames < 60 * 40) {
        e.Step(1 / 60.f);
        ++frames;
    }
    ASSERT_EQ(platform->node().parent(), &corner->node()) << "she never reached the corner";
    hw::vec3 heading = player->node().forward();
    for (int i = 0; i < 30; ++i) e.Step(1 / 60.f);  // the 0.3 s turn
    float turned = hw::DeltaAngle(yawBefore, corner->node().eulerAngles().y);
    EXPECT_NEAR(std::abs(turned), 90.0f, 0.5f);
    EXPECT_LT(glm::length(player->node().forward() - heading), 1e-4f);  // she never turns herself
    float z = player->node().position().z;
    for (int i = 0; i < 30; ++i) e.Step(1 / 60.f);
    EXPECT_GT(player->node().position().z, z);
}

TEST_F(Scenario, ALateSlapRingsTheBellTheClassmateEndsTheRunAndReplayKeepsTheLevel) {
    // Level2's bell gives high fives alone enough time; a slap after the door costs her
    // the door's speed, the bell rings and the last classmate comes to end the run
    json script = json::array({TapPlay(),
                               {{"t", 14.5}, {"target", {{"tag", "Student"}, {"index", 9}}}, {"when", "reachable"}},
                               // the panel has grown to full size by 27 s (shown at 24.5 s)
                               {{"t", 27.0}, {"target", {{"ref", "UIManager.buttonReplay"}}}, {"when", "reachable"}}});
    GameRun r = Play("--set currLevel=2 --seconds 40", script);
    ASSERT_EQ(r.code, 0) << r.err;
    const json* walk =
        r.first("clip", [](const json& l) { return l["object"] == "L2Girl10" && l["clip"] == "woman_walk"; });
    const json* failed = r.first("panel", field("name", "failed"));
    ASSERT_TRUE(walk && failed);
    // walk clip at 0, the level-failed call at 2.2 s, the panel 2.5 s after that
    EXPECT_NEAR(T(failed) - T(walk), 2.2 + 2.5, 0.05);
    EXPECT_FALSE(r.first("panel", field("name", "complete")));
    // Replay: the same scene again, the stored level untouched, nothing logged
    auto loads = r.of("scene", field("name", "Level2"));
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_GT(T(&loads[1]), T(failed));
    EXPECT_TRUE(r.of("setting", [](const json& l) { return l["key"] == "currLevel" && T(&l) > 0.5; }).empty());
    EXPECT_TRUE(r.of("analytics", [&](const json& l) { return T(&l) > T(&loads[1]); }).empty());
}

TEST_F(Scenario, HighFivesAloneBeatTheBell) {
    GameRun r = Play("--set currLevel=2 --autoplay --until panel --seconds 60");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.first("panel", field("name", "complete")));
    EXPECT_FALSE(r.first("panel", field("name", "failed")));
}

// A level ends once: a fail sequence that starts near the boy (the bell rings while she is
// a few steps from him, after a slap has slowed her) shows the failed panel only, logs no
// completion, and her later contacts with the boy run no level end.
TEST_F(Scenario, ALevelEndsOnceWhateverTheOrder) {
    struct Case {
        double slapAt;
    };
    for (Case c : {Case{16.5}, Case{17.0}, Case{17.5}, Case{18.0}}) {
        SCOPED_TRACE("slap at " + std::to_string(c.slapAt));
        json script = json::array(
            {TapPlay(), {{"t", c.slapAt}, {"target", {{"tag", "Student"}, {"index", 9}}}, {"when", "reachable"}}});
        GameRun r = Play("--set currLevel=2 --seconds 35", script);
        ASSERT_EQ(r.code, 0) << r.err;
        auto panels = r.of("panel", [](const json&) { return true; });
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0]["name"], "failed");
        EXPECT_TRUE(r.of("analytics", field("name", "level_02_Complete")).empty());
    }
    // and a level that completes completes once: one event, one panel
    GameRun won = Play("--set currLevel=2 --seconds 30", json::array({TapPlay()}));
    ASSERT_EQ(won.code, 0) << won.err;
    EXPECT_EQ(won.of("panel", [](const json&) { return true; }).size(), 1u);
    EXPECT_EQ(won.of("analytics", field("name", "level_02_Complete")).size(), 1u);
}
