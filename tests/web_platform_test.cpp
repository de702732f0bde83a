// The pieces of the browser build that run natively too: real-time pacing of the fixed
// step (with an injected clock) and the page's URL parameters as the game's options.
#include <gtest/gtest.h>

#include <vector>

#include "app/PageOptions.h"
#include "engine/app/FixedSteps.h"

using namespace hw;

namespace {
struct FakeClock {
    double now = 100.0;
    FixedSteps::Clock fn() { return [this] { return now; }; }
};
}  // namespace

TEST(FixedSteps, StepsFollowWallTime) {
    FakeClock c;
    FixedSteps p(1.0 / 60.0, c.fn());
    EXPECT_EQ(p.Due(), 0);  // the first call starts the clock
    struct Case { double advance; int steps; const char* what; };
    const std::vector<Case> cases = {
        {1.0 / 60.0, 1, "one display frame at 60 Hz"},
        {0.0, 0, "no time, no step"},
        {1.0 / 120.0, 0, "half a step is owed"},
        {1.0 / 120.0, 1, "the owed half completes a step"},
        {0.05, 3, "a slow frame runs several steps"},
        {1.0 / 144.0 * 3, 1, "a fast display: three frames hold one step"},
        {10.0, 15, "a stall counts as 0.25 s at most"},
    };
    for (const Case& k : cases) {
        c.now += k.advance;
        EXPECT_EQ(p.Due(), k.steps) << k.what;
    }
}

TEST(FixedSteps, GameTimeMatchesRealTimeOverAMinute) {
    // A jittery 60 Hz display: frames of 15 to 18 ms; after a minute the game's steps
    // add up to the wall time within one step (no slow motion, no drift).
    FakeClock c;
    FixedSteps p(1.0 / 60.0, c.fn());
    p.Due();
    int steps = 0;
    const double start = c.now;
    for (int i = 0; i < 3600; ++i) {
        c.now += 0.015 + 0.001 * double(i % 4);
        steps += p.Due();
    }
    EXPECT_NEAR(double(steps) / 60.0, c.now - start, 1.0 / 60.0);
}

TEST(FixedSteps, RestartForgetsAPause) {
    FakeClock c;
    FixedSteps p(0.02, c.fn());
    p.Due();
    c.now += 0.01;
    p.Restart();
    EXPECT_EQ(p.Due(), 0);
    c.now += 5.0;   // a clock going back or a long pause after Restart: still capped
    EXPECT_EQ(p.Due(), 12);
    c.now -= 1.0;
    EXPECT_EQ(p.Due(), 0);
}

TEST(PageOptions, ParametersMirrorTheExecutablesOptions) {
    PageOptions p = ParsePageQuery("?seed=42&scene=Level2&until=panel:complete&seconds=12.5&trace=1&utm_source=x");
    EXPECT_EQ(p.game.seed, 42u);
    EXPECT_EQ(p.game.scene, "Level2");
    EXPECT_EQ(p.game.untilKind, "panel");
    EXPECT_EQ(p.game.untilValue, "complete");
    ASSERT_TRUE(p.game.seconds);
    EXPECT_DOUBLE_EQ(*p.game.seconds, 12.5);
    EXPECT_TRUE(p.trace);
    EXPECT_FALSE(p.game.headless);
    EXPECT_TRUE(p.problems.empty()) << p.problems.front();
}

TEST(PageOptions, DrivingAndStoringNeedTestMode) {
    const std::string q = "set=level%3D3&set=name=a+b%26c&autoplay=1&fast=1&script=steps.json";
    PageOptions shared = ParsePageQuery(q);
    EXPECT_TRUE(shared.game.settings.empty());
    EXPECT_FALSE(shared.game.autoplay);
    EXPECT_FALSE(shared.fast);
    EXPECT_TRUE(shared.scriptUrl.empty());
    EXPECT_EQ(shared.problems.size(), 5u);

    PageOptions test = ParsePageQuery(q + "&test=1");   // test=1 counts wherever it stands
    ASSERT_EQ(test.game.settings.size(), 2u);
    EXPECT_EQ(test.game.settings[0], (std::pair<std::string, std::string>{"level", "3"}));
    EXPECT_EQ(test.game.settings[1], (std::pair<std::string, std::string>{"name", "a b&c"}));
    EXPECT_TRUE(test.game.autoplay);
    EXPECT_TRUE(test.fast);
    EXPECT_EQ(test.scriptUrl, "steps.json");
    EXPECT_TRUE(test.problems.empty());
}

TEST(PageOptions, BadValuesAreReportedAndLeftOut) {
    struct Case { const char* query; };
    for (const Case& c : std::vector<Case>{{"seed=-1"}, {"seed=12x"}, {"seconds=nan"}, {"seconds=-3"},
                                           {"until=:x"}, {"until="}, {"scene=../x"}, {"test=1&set=novalue"},
                                           {"test=1&set==1"}, {"seed=%zz"}}) {
        PageOptions p = ParsePageQuery(c.query);
        EXPECT_EQ(p.problems.size(), 1u) << c.query;
        EXPECT_EQ(p.game.seed, 1u) << c.query;
        EXPECT_FALSE(p.game.seconds) << c.query;
        EXPECT_TRUE(p.game.untilKind.empty()) << c.query;
        EXPECT_TRUE(p.game.scene.empty()) << c.query;
        EXPECT_TRUE(p.game.settings.empty()) << c.query;
    }
}
