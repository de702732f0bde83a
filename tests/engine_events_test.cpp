// The engine's frame and scene-change notifications are events: any number of listeners,
// each able to leave, also from inside the raise that calls it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/Settings.h"

using namespace hw;

TEST(EngineEvents, SceneLoadsAndFrameEndsReachEveryListenerUntilItLeaves) {
    Log::SetEcho(false);
    Settings::Close();
    EngineOptions options = HallwayEngineOptions();
    options.loadBuildList = false;
    Engine e{options};
    e.world().setSceneLoader([](World&, Scene&, const std::string&, std::string&) { return true; });
    std::vector<std::string> loads;
    int a = e.world().sceneLoaded.AddUnowned([&](const std::string& n) { loads.push_back("a:" + n); });
    e.world().sceneLoaded.AddUnowned([&](const std::string& n) { loads.push_back("b:" + n); });
    int unloads = 0;
    e.world().beforeSceneUnload.AddUnowned([&] { ++unloads; });
    ASSERT_TRUE(e.world().LoadSceneNow("One"));
    e.world().sceneLoaded.Remove(a);
    ASSERT_TRUE(e.world().LoadSceneNow("Two"));
    // the engine's own listener (the scene trace line) stays beside them
    EXPECT_EQ(loads, (std::vector<std::string>{"a:One", "b:One", "b:Two"}));
    EXPECT_EQ(unloads, 2);

    int begins = 0, ends = 0, once = 0;
    e.beginFrame.AddUnowned([&] { ++begins; });
    int end = e.endOfFrame.AddUnowned([&] { ++ends; });
    int self = 0;
    self = e.endOfFrame.AddUnowned([&] {
        ++once;
        e.endOfFrame.Remove(self);  // leaves while it is being called
    });
    for (int i = 0; i < 3; ++i) e.Step(1 / 60.f);
    e.endOfFrame.Remove(end);
    e.Step(1 / 60.f);
    EXPECT_EQ(begins, 4);
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(once, 1);
}
