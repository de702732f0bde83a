// The piece of the browser build that runs natively too: the page's URL parameters as
// the game's options.
#include <gtest/gtest.h>

#include <vector>

#include "app/PageOptions.h"

using namespace hw;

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
    const std::string q = "set=level%3D3&set=name=a+b%26c&autoplay=1&fast=1&script=steps.json&fps=10";
    PageOptions shared = ParsePageQuery(q);
    EXPECT_TRUE(shared.game.settings.empty());
    EXPECT_FALSE(shared.game.autoplay);
    EXPECT_FALSE(shared.fast);
    EXPECT_TRUE(shared.scriptUrl.empty());
    EXPECT_EQ(shared.game.fps, 60);
    EXPECT_EQ(shared.problems.size(), 6u);

    PageOptions test = ParsePageQuery(q + "&test=1");  // test=1 counts wherever it stands
    ASSERT_EQ(test.game.settings.size(), 2u);
    EXPECT_EQ(test.game.settings[0], (std::pair<std::string, std::string>{"level", "3"}));
    EXPECT_EQ(test.game.settings[1], (std::pair<std::string, std::string>{"name", "a b&c"}));
    EXPECT_TRUE(test.game.autoplay);
    EXPECT_TRUE(test.fast);
    EXPECT_EQ(test.scriptUrl, "steps.json");
    EXPECT_EQ(test.game.fps, 10);
    EXPECT_TRUE(test.problems.empty());
}

TEST(PageOptions, BadValuesAreReportedAndLeftOut) {
    struct Case {
        const char* query;
    };
    for (const Case& c : std::vector<Case>{{"seed=-1"},
                                           {"seed=12x"},
                                           {"seconds=nan"},
                                           {"seconds=-3"},
                                           {"until=:x"},
                                           {"until="},
                                           {"scene=../x"},
                                           {"test=1&set=novalue"},
                                           {"test=1&set==1"},
                                           {"test=1&fps=0"},
                                           {"test=1&fps=1001"},
                                           {"test=1&fps=10x"},
                                           {"seed=%zz"}}) {
        PageOptions p = ParsePageQuery(c.query);
        EXPECT_EQ(p.problems.size(), 1u) << c.query;
        EXPECT_EQ(p.game.seed, 1u) << c.query;
        EXPECT_FALSE(p.game.seconds) << c.query;
        EXPECT_TRUE(p.game.untilKind.empty()) << c.query;
        EXPECT_TRUE(p.game.scene.empty()) << c.query;
        EXPECT_TRUE(p.game.settings.empty()) << c.query;
    }
}
