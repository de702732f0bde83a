// Tests of the analytics start-up and event logging: the token table from the authored
// lists, the order of the "token:" log line, the Adjust event and the Facebook event,
// the start-up calls of the desktop backends (traced, and kept in a real outbox in a
// temporary data directory), the visibility callback, the token file, and delivery of
// the events over HTTP to a loopback server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/Registration.h"
#include "delivery/DeliveryConfig.h"
#include "engine/core/Time.h"
#include "engine/io/Assets.h"
#include "engine/scene/Wiring.h"
#include "game/analytics/AnalyticsServices.h"
#include "game/analytics/SdkManager.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MiniLevel.h"
#include "tests/support/TempDir.h"

namespace hw {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

EngineOptions Opts() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    return o;
}

using test::TempDir;

class Sdk : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        SdkManager::adjustLevel.clear();
        ResetAnalytics(nullptr);  // in-memory settings: no outbox
    }
    void TearDown() override {
        WaitForAnalyticsWorkers();
        ResetAnalytics(nullptr);
    }
    // An SdkManager made as a scene would make it: fields first, then creation.
    SdkManager* MakeManager(std::vector<std::string> keys, std::vector<std::string> values) {
        w.BeginLoading();
        SceneObject* o = w.CreateObject("Sdk");
        auto* sdk = o->AddComponent<SdkManager>();
        sdk->keys = std::move(keys);
        sdk->values = std::move(values);
        w.EndLoading();
        return sdk;
    }
    // The analytics lines and the log lines that matter here, in the order they came.
    std::vector<std::string> Seen() {
        std::vector<std::string> out;
        for (auto& l : rec.all()) {
            if (l["ev"] == "analytics")
                out.push_back(l["service"].get<std::string>() + " " + l["call"].get<std::string>() +
                              (l.contains("name") ? " " + l["name"].get<std::string>() : "") +
                              (l.contains("token") ? " " + l["token"].get<std::string>() : ""));
            else if (l["ev"] == "log" && l["text"].get<std::string>().rfind("analytics", 0) != 0)
                out.push_back("log " + l["text"].get<std::string>());
        }
        return out;
    }

    Engine e{Opts()};
    World& w = e.world();
    test::Recorder rec;
};

using Calls = std::vector<std::string>;

// ================================================================ the token table

TEST_F(Sdk, LogEventSendsAdjustOnlyWithAToken) {
    MakeManager({"level_01_Start", "level_01_Complete", "level_03_Start"}, {"tok1", "tok2", ""});
    WaitForAnalyticsWorkers();
    struct Case {
        const char* id;
        Calls calls;
    } cases[] = {
        {"level_01_Start", {"log token:tok1", "adjust track tok1", "facebook log level_01_Start"}},
        {"level_01_Complete", {"log token:tok2", "adjust track tok2", "facebook log level_01_Complete"}},
        {"level_02_Start", {"facebook log level_02_Start"}},  // absent from the table
        {"level_03_Start", {"facebook log level_03_Start"}},  // an empty token
    };
    for (auto& c : cases) {
        rec.clear();
        SdkManager::LogEvent(c.id);
        EXPECT_EQ(Seen(), c.calls) << c.id;
    }
}

TEST_F(Sdk, TableKeepsTheFirstOfARepeatedNameAndSkipsNamesWithoutAToken) {
    MakeManager({"a", "b", "a", "c"}, {"1", "2", "3"});
    EXPECT_EQ(SdkManager::adjustLevel, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    auto logs = rec.of("log");
    int warnings = 0;
    for (auto& l : logs)
        warnings += l["text"].get<std::string>().find("'a' is listed twice") != std::string::npos ||
                    l["text"].get<std::string>().find("'c' has no token") != std::string::npos;
    EXPECT_EQ(warnings, 2);
}

TEST_F(Sdk, TableLivesForTheProcess) {
    MakeManager({"level_01_Start"}, {"tok1"});
    Engine next{Opts()};  // a later scene load (here: a new world) keeps the static table
    rec.clear();
    SdkManager::LogEvent("level_01_Start");
    EXPECT_EQ(Seen(), (Calls{"log token:tok1", "adjust track tok1", "facebook log level_01_Start"}));
}

// ================================================================ start-up

TEST_F(Sdk, StartUpInitialisesFacebookAndSwitchesCollectionOn) {
    TempDir dir;
    DeliveryConfig config;
    config.consent = true;
    config.dataDir = dir.path;  // no service urls: every event waits in the outbox
    ResetAnalytics(&config);

    MakeManager({"level_01_Start"}, {"tok1"});
    WaitForAnalyticsWorkers();
    EXPECT_EQ(Seen(),
              (Calls{"facebook init", "facebook activate", "firebase check_dependencies", "firebase collection"}));
    EXPECT_EQ(PendingAnalytics("facebook"), 1u) << "the activation";
    EXPECT_EQ(PendingAnalytics("adjust"), 1u) << "the launch's session";
    EXPECT_EQ(PendingAnalytics("firebase"), 0u) << "no reserved first_open or session_start";

    SdkManager::LogEvent("level_01_Start");
    EXPECT_EQ(PendingAnalytics("adjust"), 2u);
    EXPECT_EQ(PendingAnalytics("facebook"), 2u);
    EXPECT_EQ(PendingAnalytics("firebase"), 1u) << "level_start, collection being on";

    // a second start-up in the same process finds the SDK initialised: it only activates
    rec.clear();
    MakeManager({}, {});
    WaitForAnalyticsWorkers();
    EXPECT_EQ(Seen(), (Calls{"facebook activate", "firebase check_dependencies", "firebase collection"}));
}

// Without a data directory the desktop SDK cannot keep anything: initialisation fails,
// the app is not activated, events are still passed on and collection goes on anyway.
TEST_F(Sdk, FacebookThatStaysUninitialisedIsReportedOnce) {
    MakeManager({}, {});
    WaitForAnalyticsWorkers();
    SdkManager::LogEvent("level_01_Start");
    EXPECT_EQ(Seen(), (Calls{"facebook init", "log Failed to Initialize the Facebook SDK",
                             "firebase check_dependencies", "firebase collection", "facebook log level_01_Start"}));
}

TEST_F(Sdk, VisibilityCallbackPausesTheGameWhileHidden) {
    SdkManager* sdk = MakeManager({}, {});
    w.DestroyImmediate(&sdk->sceneObject());  // "Main" is gone once the level loads; the callback stays
    NotifyGameShown(false);
    EXPECT_EQ(Time::timeScale(), 0.0f);
    NotifyGameShown(true);
    EXPECT_EQ(Time::timeScale(), 1.0f);
    e.focusChanged.Raise(false);  // what the window raises on focus loss
    EXPECT_EQ(Time::timeScale(), 0.0f);
    double t = Time::time();
    e.Step(0.5f);
    EXPECT_EQ(Time::time(), t) << "game time stands still while hidden";
    e.focusChanged.Raise(true);
    EXPECT_EQ(Time::timeScale(), 1.0f);
}

TEST_F(Sdk, StartLoadsTheStoredLevelsScene) {
    std::vector<std::string> loads;
    w.setSceneLoader([&](World&, Scene&, const std::string& name, std::string&) {
        loads.push_back(name);
        return true;
    });
    struct Case {
        int level;
        const char* scene;
    } cases[] = {{1, "Level1"}, {5, "Level2"}, {6, "Level3"}, {31, "Level1"}};
    for (auto& c : cases) {
        loads.clear();
        GameManager::currLevel(c.level);
        MakeManager({}, {});
        e.Step(1 / 60.f);
        EXPECT_EQ(loads, std::vector<std::string>{c.scene}) << c.level;
    }
}

// ================================================================ the token file

TEST(SdkTokenFile, LineRule) {
    struct Case {
        const char* line;
        const char* name;
        const char* token;
    } cases[] = {
        {"level_01_Start\tabc", "level_01_Start", "abc"},
        {"level_01_Start\t\tabc", "level_01_Start", "abc"},  // the empty field between two tabs is skipped
        {"\tlevel_01_Start\tabc\textra", "level_01_Start", "abc"},
        {"level_01_Start\tabc\r", "level_01_Start", "abc"},  // saved with CRLF
        {"level_01_Start", "level_01_Start", ""},
        {"level_01_Start\t", "level_01_Start", ""},
        {"", "", ""},
        {"\t\t", "", ""},
        {"a b\tc d", "a b", "c d"},  // only tabs split
    };
    for (auto& c : cases) {
        auto [name, token] = ParseTokenLine(c.line);
        EXPECT_EQ(name, c.name) << json(c.line).dump();
        EXPECT_EQ(token, c.token) << json(c.line).dump();
    }
}

// The working directory's Assets/Data/adjust.txt first, then the shipped
// assets/Data/adjust.txt; ReadFile appends the pairs to the authored lists.
TEST(SdkTokenFile, FoundInTheWorkingDirectoryFirstThenInTheAssets) {
    Engine e{Opts()};
    Log::SetEcho(false);
    std::filesystem::path shipped = Assets::Root() / "Data" / "adjust.txt";
    ASSERT_TRUE(std::filesystem::exists(shipped));
    auto cwd = std::filesystem::current_path();
    TempDir dir;
    std::filesystem::current_path(dir.path);
    EXPECT_EQ(TokenFilePath(), shipped);

    std::filesystem::create_directories(dir.path / "Assets" / "Data");
    std::ofstream(dir.path / "Assets" / "Data" / "adjust.txt") << "level_05_Start\t\tt5\n\nlevel_05_Complete\tt6\n";
    EXPECT_EQ(TokenFilePath(), std::filesystem::path("Assets/Data/adjust.txt"));

    SceneObject* o = e.world().CreateObject("Sdk");
    auto* sdk = o->AddComponent<SdkManager>();
    sdk->keys = {"authored"};
    sdk->values = {"a0"};
    EXPECT_TRUE(InvokeOperation(*o, "SdkManager", "ReadFile", nullptr));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(sdk->keys, (std::vector<std::string>{"authored", "level_05_Start", "", "level_05_Complete"}));
    EXPECT_EQ(sdk->values, (std::vector<std::string>{"a0", "t5", "", "t6"}));
    WaitForAnalyticsWorkers();
    ResetAnalytics(nullptr);
}

// ================================================================ delivery

TEST_F(Sdk, EventsReachTheServicesOverHttp) {
    test::LoopbackHttpServer server;
    TempDir dir;
    DeliveryConfig config;
    config.consent = true;
    config.dataDir = dir.path;
    config.facebookUrl = server.url("/fb"), config.facebookAppId = "1234567890";
    config.facebookAccessToken = "fb-test-token";
    config.adjustUrl = server.url("/adj"), config.adjustAppToken = "apptok123";
    config.backoffBase = 5ms, config.backoffMax = 40ms, config.requestTimeout = 1000ms;
    ResetAnalytics(&config);

    MakeManager({"level_01_Start"}, {"tok1"});
    SdkManager::LogEvent("level_01_Start");
    ASSERT_TRUE(FlushAnalytics(5s));
    auto adjust = server.requests("/adj");
    ASSERT_EQ(adjust.size(), 2u);
    EXPECT_EQ(adjust[0].path, "/adj/session");
    EXPECT_EQ(test::LoopbackHttpServer::DecodeForm(adjust[1].body)["event_token"], "tok1");
    auto facebook = server.requests("/fb");
    ASSERT_EQ(facebook.size(), 2u) << "the activation and the app event";
    EXPECT_NE(test::LoopbackHttpServer::DecodeForm(facebook[1].body)["custom_events"].find("level_01_Start"),
              std::string::npos);
    bool sent = false;
    for (auto& l : rec.of("delivery")) sent |= l.value("result", "") == "sent";
    EXPECT_TRUE(sent) << "the delivery's own trace lines reach the trace";
}

}  // namespace
}  // namespace hw
