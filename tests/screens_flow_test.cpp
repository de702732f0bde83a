// Tests of the level screens (Play, the complete and failed panels, Next, Replay and
// the events they log) and of the scene flow (splash to "Main" to the level scene,
// the level-scene names, the faded loader and the fader). Scenes are JSON documents
// held by the test and loaded through the world's scene loader, with the game's build
// list; the stored settings are the in-memory store.
#include <gtest/gtest.h>

#include <map>

#include "app/Registration.h"
#include "engine/scene/Wiring.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "game/analytics/AnalyticsServices.h"
#include "game/analytics/SdkManager.h"
#include "kit/framework/FaderManager.h"
#include "kit/framework/LevelNames.h"
#include "kit/framework/SceneLoader.h"
#include "kit/framework/SplashScreen.h"
#include "tests/support/MiniLevel.h"

namespace hw {
namespace {

using nlohmann::json;
using test::RunUntil;

// One simulated step. The time checks stop one or two of these short of a deadline and again past
// it, so they do not depend on which exact frame a delay ends on.
constexpr double kFrame = 1.0 / 60.0;

// The game's own engine options with the build list file left out, because SetUp hands the world
// its own list of scene names.
EngineOptions Opts() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    return o;
}

// The fader on a screen canvas, its image a full-screen child.
json FaderObject(const std::string& name) {
    // The image reference is built from the object's name, as in "Fader/Image", so two faders with
    // different names each find their own child. The image starts with alpha 0 and raycastTarget
    // off: nothing is covered and taps pass through until a test or the fader changes that.
    return {{"name", name},
            {"components", json::array({{{"type", "Canvas"}, {"sortingOrder", 100}},
                                        {{"type", "FaderManager"}, {"faderImage", {{"ref", name + "/Image"}}}}})},
            {"children",
             json::array({{{"name", "Image"},
                           {"components",
                            json::array({{{"type", "RectNode"}, {"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}},
                                         {{"type", "Image"}, {"color", {0, 0, 0, 0}}, {"raycastTarget", false}}})}}})}};
}

// The game's chain of scenes, held in memory: loads are recorded by name.
class Flow : public ::testing::Test {
protected:
    // The engine is a member and already exists here. What needs resetting is the static state,
    // which outlives a test's engine and would otherwise carry over from the test before.
    void SetUp() override {
        Log::SetEcho(false);
        ResetAnalytics(nullptr);
        SdkManager::adjustLevel.clear();
        // A handle left from an earlier test could make this test's first fader count as a second
        // one, and a second fader removes itself.
        FaderManager::Instance.reset();
        // The order gives the build indices, counted from 0: "Splash" is 0, "Main" 1 and "Level1"
        // 2, so "Level2" is 3, the index the replay test relies on.
        w.setBuildList({"Splash", "Main", "Level1", "Level2", "Level3"});
        scenes["Splash"] =
            json::array({{{"name", "Splash"}, {"components", json::array({{{"type", "SplashScreen"}}})}}});
        scenes["Main"] = json::array({{{"name", "Sdk"}, {"components", json::array({{{"type", "SdkManager"}}})}}});
        // The three level scenes have the same content, so tests tell them apart by the recorded
        // name alone.
        for (const char* level : {"Level1", "Level2", "Level3"}) scenes[level] = test::MiniLevelObjects();
        // The map is read when a load happens, so a test may replace scenes["Main"] after SetUp
        // and before its Load. The name is recorded before the lookup, so a request for an unknown
        // scene shows up in loads as well.
        w.setSceneLoader([this](World& world, Scene&, const std::string& name, std::string& error) {
            loads.push_back(name);
            auto it = scenes.find(name);
            if (it == scenes.end()) {
                error = "no such scene";
                return false;
            }
            return BuildScene(world, {{"objects", it->second}}, "scene " + name, error);
        });
    }
    void TearDown() override { WaitForAnalyticsWorkers(); }

    // Loads the starting scene directly and then forgets that load, so loads holds only what the
    // code under test asks for afterwards. The ASSERT leaves this helper only; the test body
    // carries on after a failure.
    void Load(const std::string& name) {
        ASSERT_TRUE(w.LoadSceneNow(name));
        loads.clear();
    }
    // Looked up on each call rather than kept, because a scene load replaces the screens and a
    // pointer taken earlier would belong to the old scene.
    UIManager* Ui() { return UIManager::Instance(); }
    Node& PlayButton() { return Ui()->buttonPlay->node(); }
    // Names of the logged events in order, taken from the "facebook" service's "log" calls only.
    // Entries from other services and other calls are left out.
    std::vector<std::string> AppEvents() {
        std::vector<std::string> out;
        for (auto& l : rec.of("analytics"))
            if (l["service"] == "facebook" && l["call"] == "log") out.push_back(l["name"]);
        return out;
    }

    // Must stay ahead of w, which is bound to this engine's world during member initialisation.
    Engine e{Opts()};
    World& w = e.world();
    std::map<std::string, json> scenes;
    std::vector<std::string> loads;
    test::Recorder rec;
};

class UIManagerFlow : public Flow {};
class SceneFlow : public Flow {};

// ================================================================ names

TEST(UIManagerNames, LevelNumberTextAndEventNames) {
    // This is a prefix rule, not padding to two digits: 10 gives "010" and 29 gives "029", while
    // 30 is the first case without the zero. Event names are built from this text, so changing it
    // renames the events.
    struct Case {
        int level;
        const char* text;
    } cases[] = {{1, "01"}, {7, "07"}, {9, "09"}, {10, "010"}, {29, "029"}, {30, "30"}, {31, "31"}, {123, "123"}};
    for (auto& c : cases) {
        EXPECT_EQ(LevelNumberText(c.level), c.text) << c.level;
        EXPECT_EQ(LevelStartEventName(c.level), std::string("level_") + c.text + "_Start");
        EXPECT_EQ(LevelCompleteEventName(c.level), std::string("level_") + c.text + "_Complete");
    }
}

TEST(SceneFlowNames, LevelSceneNameRepeatsTheThreeScenes) {
    // The scenes cycle with (level - 1) modulo the count. Level 5 gives 4 % 3 = 1, the second
    // scene; level 100 gives 99 % 3 = 0, the first; level 7 with four scenes gives 6 % 4 = 2, the
    // third.
    const char* expected[] = {"Level1", "Level2", "Level3", "Level1", "Level2", "Level3", "Level1", "Level2", "Level3"};
    for (int level = 1; level <= 9; ++level) EXPECT_EQ(SdkManager::LevelSceneName(level), expected[level - 1]) << level;
    EXPECT_EQ(SdkManager::LevelSceneName(5), "Level2");
    EXPECT_EQ(SdkManager::LevelSceneName(100), "Level1");
    EXPECT_EQ(LevelSceneName(7, 4), "Level3") << "the count of level scenes is a parameter of the rule";
    EXPECT_EQ(LevelSceneName(7, 0), "Level1") << "an authored count of 0 does not divide by zero";
}

// ================================================================ level screens

// On enable both panels shrink to zero and stay active; the Play button grows to full
// size, each between 0.3 s and 0.55 s.
TEST_F(UIManagerFlow, EnableHidesPanelsAndGrowsPlay) {
    // Taken before the load, because loading enables the screens and the 0.3 s wait counts from
    // there.
    double t0 = Time::time();
    Load("Level1");
    Node& fail = *Ui()->levelFailPanel;
    Node& done = *Ui()->levelCompletedPanel;
    RunUntil(e, t0 + 0.3 - kFrame);
    EXPECT_FLOAT_EQ(fail.localScale().x, 1.0f) << "the tween waits 0.3 s";
    EXPECT_FLOAT_EQ(PlayButton().localScale().x, 0.0f);
    RunUntil(e, t0 + 0.55 + kFrame);
    EXPECT_FLOAT_EQ(fail.localScale().x, 0.0f);
    EXPECT_FLOAT_EQ(done.localScale().x, 0.0f);
    EXPECT_TRUE(fail.sceneObject().activeSelf()) << "a shrink with enabled=true deactivates nothing";
    EXPECT_TRUE(done.sceneObject().activeSelf());
    EXPECT_FLOAT_EQ(PlayButton().localScale().x, 1.0f);
    EXPECT_FALSE(Ui()->blackPanel->activeSelf());
}

TEST_F(UIManagerFlow, PlayStartsTheRunAndLogsTheStartEvent) {
    struct Case {
        int level;
        const char* event;
    } cases[] = {{7, "level_07_Start"}, {10, "level_010_Start"}, {30, "level_30_Start"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.level);
        GameManager::currLevel(c.level);
        Load("Level1");
        // Play has finished growing at 0.55 s, so the click meets a button at full size and at
        // rest.
        RunUntil(e, Time::time() + 0.6);
        // Drops what loading recorded, so the event check below sees only the click's effect.
        rec.clear();
        double t0 = Time::time();
        Ui()->buttonPlay->Click();
        EXPECT_TRUE(Player::isPlay);
        EXPECT_EQ(AppEvents(), std::vector<std::string>{c.event});
        RunUntil(e, t0 + 0.55 - 2 * kFrame);
        EXPECT_TRUE(PlayButton().sceneObject().activeSelf());
        RunUntil(e, t0 + 0.55 + kFrame);
        EXPECT_FALSE(PlayButton().sceneObject().activeSelf()) << "shrunk away, then deactivated";
        EXPECT_EQ(GameManager::currLevel(), c.level);
    }
}

// One of the two panels per level scene, whichever is asked for first: a fail after the
// level end shows nothing more, a completion after a fail is neither logged nor shown, and
// the next scene's screens start afresh.
TEST_F(UIManagerFlow, ALevelEndsOnceWhicheverPanelComesFirst) {
    GameManager::currLevel(2);
    for (bool completedFirst : {true, false}) {
        SCOPED_TRACE(completedFirst ? "completed, then failed" : "failed, then completed");
        Load("Level1");
        RunUntil(e, Time::time() + 0.6);
        rec.clear();
        // The three calls run with no step between them, and the first has the longest delay. If
        // the later calls were not refused, their panels would come up earlier, at 0.1 s and 0.2
        // s, and the count below would catch them.
        if (completedFirst) Ui()->LevelCompleted(0.5f), Ui()->LevelFailed(0.2f), Ui()->LevelCompleted(0.1f);
        else Ui()->LevelFailed(0.5f), Ui()->LevelCompleted(0.2f), Ui()->LevelFailed(0.1f);
        // Well past the longest delay of 0.5 s, so a stray second panel would have been recorded
        // by now.
        RunUntil(e, Time::time() + 1.5);
        auto panels = rec.of("panel");
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0]["name"], completedFirst ? "complete" : "failed");
        EXPECT_EQ(AppEvents(),
                  completedFirst ? std::vector<std::string>{"level_02_Complete"} : std::vector<std::string>{});
    }
}

TEST_F(UIManagerFlow, LevelCompletedLogsAtOnceAndShowsThePanelLater) {
    GameManager::currLevel(7);
    Load("Level1");
    RunUntil(e, Time::time() + 0.6);
    Node& panel = *Ui()->levelCompletedPanel;
    double t0 = Time::time();
    Ui()->LevelCompleted(4);
    // Checked before any step: the event is logged inside the call, and the 4 s delay applies to
    // the panel only.
    EXPECT_EQ(AppEvents(), std::vector<std::string>{"level_07_Complete"});
    RunUntil(e, t0 + 4 - 2 * kFrame);
    EXPECT_FALSE(Ui()->blackPanel->activeSelf());
    EXPECT_TRUE(rec.of("panel").empty());
    RunUntil(e, t0 + 4 + kFrame);
    EXPECT_TRUE(Ui()->blackPanel->activeSelf());
    auto panels = rec.of("panel");
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]["name"], "complete");
    EXPECT_FLOAT_EQ(panel.localScale().x, 0.0f) << "the popup waits 0.3 s";
    // The popup takes 0.3 s of waiting and 0.25 s of growing after the panel is shown at 4 s, so
    // it is full size at 4.55 s.
    RunUntil(e, t0 + 4.55 - 2 * kFrame);
    EXPECT_LT(panel.localScale().x, 1.0f);
    RunUntil(e, t0 + 4.55 + kFrame);
    EXPECT_FLOAT_EQ(panel.localScale().x, 1.0f);
}

TEST_F(UIManagerFlow, NextStoresTheLevelAndLoadsItsScene) {
    struct Case {
        // The scene follows from the level after the increment: 7 becomes 8, and 7 % 3 = 1 gives
        // "Level2"; 29 becomes 30, and 29 % 3 = 2 gives "Level3".
        int level;
        const char* scene;
    } cases[] = {{7, "Level2"}, {3, "Level1"}, {2, "Level3"}, {29, "Level3"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.level);
        GameManager::currLevel(c.level);
        // The same scene is loaded for every case, so the next scene can only come from the stored
        // number, not from the scene being played.
        Load("Level3");
        rec.clear();
        Ui()->buttonNextLevel->Click();
        EXPECT_EQ(GameManager::currLevel(), c.level + 1);
        // The click only requests the load; it is carried out during the next step.
        e.Step(kFrame);
        EXPECT_EQ(loads, std::vector<std::string>{c.scene});
        EXPECT_TRUE(AppEvents().empty()) << "Next logs nothing";
    }
}

TEST_F(UIManagerFlow, ReplayReloadsTheActiveSceneAndKeepsTheLevel) {
    GameManager::currLevel(5);
    Load("Level2");
    Ui()->LevelFailed(2.5f);
    // The panel is shown at 2.5 s and full size at 3.05 s, so Replay is clicked on a finished
    // panel.
    RunUntil(e, Time::time() + 3.2);
    ASSERT_TRUE(Ui()->blackPanel->activeSelf());
    rec.clear();
    Ui()->buttonReplay->Click();
    EXPECT_FALSE(Ui()->blackPanel->activeSelf()) << "the backdrop goes off with the click";
    e.Step(kFrame);
    EXPECT_EQ(loads, std::vector<std::string>{"Level2"}) << "by build index 3";
    EXPECT_EQ(GameManager::currLevel(), 5);
    EXPECT_TRUE(rec.of("analytics").empty());
    double t0 = Time::time();
    RunUntil(e, t0 + 0.6);
    EXPECT_FLOAT_EQ(PlayButton().localScale().x, 1.0f) << "the reloaded scene shows Play again";
    EXPECT_TRUE(PlayButton().sceneObject().activeSelf());
}

// A second fail (two classmates' sequences) shows the panel once: the level has ended.
TEST_F(UIManagerFlow, FailReportedTwiceShowsThePanelOnce) {
    Load("Level1");
    RunUntil(e, Time::time() + 0.6);
    double t0 = Time::time();
    Ui()->LevelFailed(2.5f);
    RunUntil(e, t0 + 0.5);
    Ui()->LevelFailed(2.5f);
    // A second panel would be shown at 0.5 + 2.5 = 3.0 s and fully grown at 3.55 s, so waiting
    // until 3.6 s gives it time to appear.
    RunUntil(e, t0 + 3.6);
    auto panels = rec.of("panel");
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]["name"], "failed");
    EXPECT_NEAR(panels[0]["t"].get<double>() - t0, 2.5, 0.05) << "the first report's delay";
    EXPECT_FLOAT_EQ(Ui()->levelFailPanel->localScale().x, 1.0f);
    EXPECT_TRUE(Ui()->levelFailPanel->sceneObject().activeSelf());
}

// Enabling the screens again must not wire each button a second time.
TEST_F(UIManagerFlow, EnabledAgainAnswersEachClickOnce) {
    GameManager::currLevel(1);
    Load("Level1");
    Ui()->setEnabled(false);
    Ui()->setEnabled(true);
    // Each handler adds one to the stored level, so a button wired twice would leave 3 here
    // instead of 2.
    Ui()->buttonNextLevel->Click();
    EXPECT_EQ(GameManager::currLevel(), 2);
}

// ================================================================ scene flow

// Splash: 0.1 s and 0.2 s, then "Main"; Main's SdkManager loads the stored level's scene
// when it starts.
TEST_F(SceneFlow, SplashLeadsToMainAndMainToTheStoredLevel) {
    GameManager::currLevel(5);
    double t0 = Time::time();
    Load("Splash");
    e.Step(kFrame);  // the splash starts before its first frame
    double started = Time::time();
    while (loads.empty() && Time::time() < t0 + 2) e.Step(kFrame);
    EXPECT_EQ(loads, std::vector<std::string>{"Main"});
    // The small allowance absorbs rounding from adding up frame times.
    EXPECT_GE(Time::time(), started + 0.3 - 1e-6);
    EXPECT_LT(Time::time(), started + 0.3 + 2 * kFrame);
    // Gives "Main" a few frames to start its SdkManager, which then requests the stored level's
    // scene: 5 gives "Level2".
    RunUntil(e, Time::time() + 3 * kFrame);
    EXPECT_EQ(loads, (std::vector<std::string>{"Main", "Level2"}));
    EXPECT_EQ(w.activeScene()->name(), "Level2");
}

// A faded load: the fader closes over 0.25 s, then the scene loads and the fader stays
// closed, catching taps; a request during the first is dropped.
TEST_F(SceneFlow, FadedLoadDropsASecondRequest) {
    scenes["Main"] = json::array(
        {{{"name", "Loader"}, {"components", json::array({{{"type", "SceneLoader"}}})}}, FaderObject("Fader")});
    Load("Main");
    SceneLoader* loader = SceneLoader::Instance();
    // This pointer and loader are used again after the load, which works only because both objects
    // survive it.
    Image* image = FaderManager::Instance->faderImage.get();
    double t0 = Time::time();
    loader->LoadScene("Level1");
    EXPECT_TRUE(loader->_passingScene);
    EXPECT_TRUE(image->raycastTarget()) << "taps are caught from the start of the fade";
    RunUntil(e, t0 + 0.1);
    // Arrives at 0.1 s, while the 0.25 s fade of the first request is still running.
    loader->LoadScene("Level3");
    RunUntil(e, t0 + 0.25 - 2 * kFrame);
    EXPECT_TRUE(loads.empty());
    RunUntil(e, t0 + 0.25 + 2 * kFrame);
    EXPECT_EQ(loads, std::vector<std::string>{"Level1"});
    // Long enough for a queued request to have faded and loaded too, so a single entry shows it
    // was dropped.
    RunUntil(e, t0 + 1.0);
    EXPECT_EQ(loads, std::vector<std::string>{"Level1"}) << "the second request was dropped, not queued";
    EXPECT_FALSE(loader->_passingScene);
    EXPECT_EQ(SceneLoader::Instance(), loader) << "the loader survives the load";
    ASSERT_TRUE(FaderManager::Instance);
    EXPECT_FLOAT_EQ(image->alpha(), 1.0f) << "the new scene stays covered";
    EXPECT_TRUE(image->raycastTarget());
}

TEST_F(SceneFlow, LoaderWithoutAFaderLoadsAtOnce) {
    scenes["Main"] = json::array({{{"name", "Loader"}, {"components", json::array({{{"type", "SceneLoader"}}})}}});
    Load("Main");
    // With no fader in the scene and the static handle cleared in SetUp, there is no fade to wait
    // for, so one step is enough.
    SceneLoader::Instance()->LoadScene("Level2");
    e.Step(kFrame);
    EXPECT_EQ(loads, std::vector<std::string>{"Level2"});
    EXPECT_FALSE(SceneLoader::Instance()->_passingScene);
}

TEST_F(SceneFlow, OpenTheaterClearsAfterItsDelay) {
    scenes["Main"] = json::array({FaderObject("Fader")});
    Load("Main");
    FaderManager* fader = FaderManager::Instance.get();
    Image& image = *fader->faderImage;
    // The fader starts out clear, so it is closed by hand here to give OpenTheater something to
    // open.
    image.setAlpha(1);
    image.setRaycastTarget(true);
    double t0 = Time::time();
    // The argument is the delay in seconds. With the 0.25 s fade after it, the image is clear at
    // 1.25 s.
    ASSERT_TRUE(InvokeOperation(fader->sceneObject(), "FaderManager", "OpenTheater", 1.0f));
    RunUntil(e, t0 + 1.0 - kFrame);
    EXPECT_FLOAT_EQ(image.alpha(), 1.0f) << "clearing starts after 1 s";
    RunUntil(e, t0 + 1.25 - 2 * kFrame);
    EXPECT_GT(image.alpha(), 0.0f);
    EXPECT_TRUE(image.raycastTarget());
    RunUntil(e, t0 + 1.25 + kFrame);
    EXPECT_FLOAT_EQ(image.alpha(), 0.0f);
    EXPECT_FALSE(image.raycastTarget()) << "taps pass again from 1.25 s";
}

TEST_F(SceneFlow, ASecondFaderRemovesItsWholeObjectAtCreation) {
    scenes["Main"] = json::array({FaderObject("Fader")});
    scenes["Level1"] = json::array({FaderObject("Fader2")});
    Load("Main");
    FaderManager* first = FaderManager::Instance.get();
    // No step follows this load, so the checks below hold only if the second fader is removed
    // during the load itself, not at the end of a later frame.
    Load("Level1");
    EXPECT_EQ(FaderManager::Instance.get(), first);
    EXPECT_FALSE(w.Find("Fader2")) << "gone with its children, at once";
    EXPECT_FALSE(w.Find("Fader2/Image"));
    EXPECT_TRUE(w.Find("Fader/Image")) << "the first one survived the load";
    EXPECT_EQ(w.FindObjectsOfType<FaderManager>().size(), 1u);
}

}  // namespace
}  // namespace hw
