// The kit's framework pieces: the utility functions (random integers that skip
// exceptions, headings from directions, image alpha) and the level catalogue with its
// stored counter and its template groups.
#include <gtest/gtest.h>

#include <climits>

#include <filesystem>
#include <map>
#include <set>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/SceneFile.h"
#include "engine/io/Settings.h"
#include "engine/io/Template.h"
#include "engine/ui/Image.h"
#include "kit/framework/GameUtility.h"
#include "kit/framework/HCLevelManager.h"
#include "kit/framework/PrefabReferencer.h"

using namespace hw;
namespace fs = std::filesystem;

namespace {

EngineOptions Opts(std::string dataDir = {}) {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    o.dataDir = std::move(dataDir);
    return o;
}

// A template made in code: an empty object placed at `pos`.
TemplateRef MakeTemplate(const std::string& name, vec3 pos = vec3(0.0f)) {
    return std::make_shared<Template>(Template{name, {{"name", name}, {"position", {pos.x, pos.y, pos.z}}}});
}

}  // namespace

// ---------------------------------------------------------------- GameUtility

TEST(GameUtility, RandomIntExceptDrawsEveryAllowedValueEquallyAndNoException) {
    struct Case {
        int n;
        std::vector<int> excepts;
        std::set<int> allowed;
    };
    const Case cases[] = {
        {5, {2}, {0, 1, 3, 4}}, {5, {0, 4}, {1, 2, 3}},
        {3, {3}, {0, 1}},                                // an exception at n only shrinks the draw: 2 never comes
        {1, {1}, {0}},          {5, {7}, {0, 1, 2, 3}},  // the same for one above n
        {4, {}, {0, 1, 2, 3}},
    };
    Engine e{Opts()};
    constexpr int kDraws = 6000;
    for (const Case& c : cases) {
        std::map<int, int> seen;
        for (int i = 0; i < kDraws; ++i) ++seen[GameUtility::RandomIntExcept(c.n, c.excepts)];
        std::set<int> values;
        for (auto& [v, count] : seen) values.insert(v);
        EXPECT_EQ(values, c.allowed) << "n=" << c.n;
        const double expected = 1.0 / double(c.allowed.size());
        for (auto& [v, count] : seen)  // 5 sigma of a 6000-draw share is at most 0.033
            EXPECT_NEAR(double(count) / kDraws, expected, 0.035) << "n=" << c.n << " value " << v;
    }
}

TEST(GameUtility, DirectionToAngleIsAClockwiseHeadingFromPlusY) {
    struct Case {
        vec2 dir;
        float angle;
    };
    const Case exact[] = {
        {{0, 1}, 0},     {{1, 0}, 90}, {{0, -1}, 180}, {{-1, 0}, -90}, {{1, 1}, 45},
        {{-1, -1}, 225}, {{0, 0}, 90}, {{-1, 1}, -45}, {{1, -1}, 135},
    };
    for (const Case& c : exact) EXPECT_EQ(GameUtility::DirectionToAngle(c.dir), c.angle) << c.dir.x << "," << c.dir.y;
    EXPECT_NEAR(GameUtility::DirectionToAngle({0.6f, 0.8f}), 36.8699f, 1e-3f);
    // just below the negative x axis the heading comes close to 270, not to -90
    EXPECT_NEAR(GameUtility::DirectionToAngle({-1.0f, -1e-4f}), 270.0f, 0.01f);
    EXPECT_NEAR(GameUtility::DirectionToAngle({-1.0f, 1e-4f}), -90.0f, 0.01f);
}

TEST(GameUtility, ChangeAlphaImageReplacesOnlyTheAlpha) {
    Engine e{Opts()};
    Image* img = e.world().CreateObject("img")->AddComponent<Image>();
    img->setColor({1, 0, 0, 1});
    GameUtility::ChangeAlphaImage(*img, 0.5f);
    EXPECT_EQ(img->color(), vec4(1, 0, 0, 0.5f));
}

// ---------------------------------------------------------------- HCLevelManager

namespace {
class HCLevelTest : public ::testing::Test {
protected:
    HCLevelTest() { Log::SetEcho(false); }
    HCLevelManager& Manager(int templates) {
        HCLevelManager* m = e.world().CreateObject("levels")->AddComponent<HCLevelManager>();
        for (int i = 0; i < templates; ++i)
            m->_levelPrefabs.push_back(MakeTemplate("L" + std::to_string(i), {float(i), 2, 3}));
        return *m;
    }
    Engine e{Opts()};
};
}  // namespace

TEST_F(HCLevelTest, CounterWithinTheListThenRandomButNeverTheLast) {
    HCLevelManager& m = Manager(3);
    m.Init();
    EXPECT_EQ(m._levelIndex, 0);
    EXPECT_EQ(m.GetGlobalLevelIndex(), 0);
    m.LevelUp();
    EXPECT_EQ(m._levelIndex, 1);
    m.LevelUp();
    EXPECT_EQ(m._levelIndex, 2);
    std::set<int> past;
    for (int i = 0; i < 200; ++i) {
        m.LevelUp();
        past.insert(m._levelIndex);
    }
    EXPECT_EQ(past, (std::set<int>{0, 1}));  // the last template is never drawn again
    EXPECT_EQ(m.GetGlobalLevelIndex(), 202);
    EXPECT_EQ(Settings::GetInt("HCLevel", -1), 202);

    // a new Init reads the stored counter, past the end: still never the last
    m._globalLevelIndex = 0;
    m.Init();
    EXPECT_EQ(m.GetGlobalLevelIndex(), 202);
    EXPECT_LT(m._levelIndex, 2);
}

// A stored counter below the first level starts from the first, and one at the largest
// int stays there on LevelUp instead of overflowing.
TEST_F(HCLevelTest, StoredCounterOutOfRangeStartsFirstAndSaturates) {
    const int stored[][3] = {
        {-1, 0, 1}, {INT_MIN, 0, 1}, {INT_MAX - 1, INT_MAX - 1, INT_MAX}, {INT_MAX, INT_MAX, INT_MAX}};
    for (auto& c : stored) {
        Settings::SetInt("HCLevel", c[0]);
        HCLevelManager& m = Manager(3);
        LogCapture log;
        m.Init();
        EXPECT_EQ(m.GetGlobalLevelIndex(), c[1]) << c[0];
        EXPECT_EQ(log.count("below 0"), c[0] < 0 ? 1 : 0) << c[0];
        EXPECT_GE(m._levelIndex, 0);
        m.LevelUp();
        EXPECT_EQ(m.GetGlobalLevelIndex(), c[2]) << c[0];
        EXPECT_GE(m._levelIndex, 0);
        EXPECT_LT(m._levelIndex, 3);
    }
}

TEST_F(HCLevelTest, SingleTemplateAlwaysIndexZero) {
    HCLevelManager& m = Manager(1);
    for (int i = 0; i < 5; ++i) {
        m.LevelUp();
        EXPECT_EQ(m._levelIndex, 0);
    }
}

TEST_F(HCLevelTest, ForcedLevelKeptByInitReplacedByLevelUp) {
    Settings::SetInt("HCLevel", 1);
    HCLevelManager& m = Manager(3);
    m._forceLevel = true;
    m._levelIndex = 2;
    m.Init();
    EXPECT_EQ(m._levelIndex, 2);
    EXPECT_EQ(m.GetGlobalLevelIndex(), 1);
    m.LevelUp();
    EXPECT_EQ(m._levelIndex, 2);  // from the counter (now 2), not from the forced value
    m.LevelUp();
    EXPECT_LT(m._levelIndex, 2);  // counter 3: past the end although the level is forced
}

TEST_F(HCLevelTest, GenerateReplacesTheInstanceAtTheSceneRoot) {
    HCLevelManager& m = Manager(3);
    m.Init();
    m.LevelUp();
    m.GenerateCurrentLevel();
    Ref<SceneObject> first = m.GetCurrentLevel();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), "L1");
    EXPECT_EQ(first->node().parent(), nullptr);
    EXPECT_EQ(first->node().position(), vec3(1, 2, 3));  // the template's own placement

    m.LevelUp();
    m.GenerateCurrentLevel();
    Ref<SceneObject> second = m.GetCurrentLevel();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name(), "L2");
    e.Step(1 / 60.f);  // the first one goes at the end of the frame
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
}

TEST_F(HCLevelTest, IndexOutsideTheListGeneratesNothingAndSaysSo) {
    struct Case {
        int templates;
        bool force;
        int index;
    };
    for (Case c : {Case{0, false, 0}, Case{3, true, 3}, Case{3, true, -1}}) {
        HCLevelManager& m = Manager(c.templates);
        m._forceLevel = c.force;
        m._levelIndex = c.index;
        m.Init();
        LogCapture log;
        m.GenerateCurrentLevel();
        EXPECT_EQ(m.GetCurrentLevel(), nullptr);
        EXPECT_TRUE(log.contains("no level template")) << c.templates << " " << c.index;
    }
}

TEST(HCLevel, CounterSurvivesARestartAndTheManagerSurvivesSceneLoads) {
    fs::path dir = fs::temp_directory_path() / ("hw_hclevel_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    {
        Engine e{Opts(dir.string())};
        Log::SetEcho(false);
        auto* m = e.world().CreateObject("levels")->AddComponent<HCLevelManager>();
        m->_levelPrefabs = {MakeTemplate("A"), MakeTemplate("B")};
        m->Init();
        m->LevelUp();
        m->LevelUp();
        // a scene load keeps the persistent manager
        e.world().setSceneLoader([](World&, Scene&, const std::string&, std::string&) { return true; });
        ASSERT_TRUE(e.world().LoadSceneNow("Other"));
        EXPECT_EQ(HCLevelManager::Instance(), m);
    }
    {
        Engine e{Opts(dir.string())};
        auto* m = e.world().CreateObject("levels")->AddComponent<HCLevelManager>();
        m->_levelPrefabs = {MakeTemplate("A"), MakeTemplate("B")};
        m->Init();
        EXPECT_EQ(m->GetGlobalLevelIndex(), 2);
        EXPECT_EQ(m->_levelIndex, 0);
    }
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- PrefabReferencer

TEST(HCLevelPrefabReferencer, GroupsByExactNameFirstMatchAndTheirMisses) {
    Engine e{Opts()};
    Log::SetEcho(false);
    auto* r = e.world().CreateObject("refs")->AddComponent<PrefabReferencer>();
    TemplateRef a = MakeTemplate("a"), b = MakeTemplate("b"), c = MakeTemplate("c"), d = MakeTemplate("d");
    r->_prefabGroups = {{"Coins", {a, b, c}}, {"Coins", {d}}, {"Empty", {}}};

    struct Case {
        std::string group;
        int index;
        TemplateRef want;
        bool warns;
    };
    const Case cases[] = {
        {"Coins", 0, a, false},       {"Coins", 2, c, false},  // the first "Coins" group wins
        {"Coins", 5, nullptr, false}, {"Coins", -1, nullptr, false}, {"coins", 0, nullptr, true},
        {"Nope", 0, nullptr, true},   {"Empty", 0, nullptr, false},
    };
    for (const Case& k : cases) {
        LogCapture log;
        EXPECT_EQ(r->GetPrefabByIndex(k.group, k.index), k.want) << k.group << " " << k.index;
        EXPECT_EQ(log.contains("no group found"), k.warns) << k.group << " " << k.index;
    }

    std::set<TemplateRef> drawn;
    for (int i = 0; i < 100; ++i) drawn.insert(r->GetRandomPrefab("Coins"));
    EXPECT_EQ(drawn, (std::set<TemplateRef>{a, b, c}));
    LogCapture log;
    EXPECT_EQ(r->GetRandomPrefab("Nope"), nullptr);
    EXPECT_EQ(r->GetRandomPrefab("Empty"), nullptr);  // an empty group gives absent, not a read past it
    EXPECT_TRUE(log.lines().empty());
}
