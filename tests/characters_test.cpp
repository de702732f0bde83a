// Tests of the classmates, the book classmate and the teacher: their set-up at
// creation, the high five with its balloon, the slap/talk/fail reactions against
// their timelines, and the blend-shape face animation. Each test builds a small level
// (tests/support/MiniLevel.h) and drives frames of 1/60 s.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/Registration.h"
#include "engine/components/Path.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/core/Time.h"
#include "engine/scene/Wiring.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Image.h"
#include "game/characters/Student.h"
#include "game/characters/StudentBook.h"
#include "game/characters/StudentHand.h"
#include "game/characters/Teacher.h"
#include "game/run/ChangeColor.h"
#include "tests/support/MiniLevel.h"

namespace hw {
namespace {

using nlohmann::json;
using test::RunUntil;

// Steps a small engine by hand and judges the characters by two sources: the recorder's trace of
// clips, bar changes, effects and panels, and the live state of nodes, materials and the player.
// The entry functions return the JSON of one character, Level::Build puts such entries into a
// level and runs the start steps, and a test then takes t0, calls a reaction, runs to chosen
// moments and compares. Trace entries are filtered by t0, so it has to be read after the set-up
// has settled and before the reaction is called. Many moments are checked a frame or two before
// and after, since a wait can only end on a frame.
constexpr double kFrame = 1.0 / 60.0;
// Kept as JSON text and parsed inside StudentEntry. The position of a name in the list is its
// blend-shape index, so "U" is 0 and "Eyebrow-Right-2" is 5; the tests look the index up by name
// and do not depend on this order.
constexpr const char* kFaceShapes =
    R"(["U", "A", "Eyebrow-Left", "Eyebrow-Right", "Eyebrow-Left-2", "Eyebrow-Right-2"])";

// Starts from the program's own options and changes two fields, so the other settings are the ones
// the program runs with.
EngineOptions Opts() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    o.frameRate = 1;  // some tests step in whole seconds: no step here is cut short
    return o;
}

// A classmate entry: clip player and Student on the object; children 0 (root), 1 (face
// mesh), 2 (the point the player looks at), 3 (the raised hand), 4 (the balloon).
json StudentEntry(const std::string& name, vec3 pos, json fields) {
    json student = {{"type", "Student"}, {"balloon", {{"ref", name + "/Balloon"}}}};
    // The caller's fields go in last, so a field with the key "type" or "balloon" would replace
    // the default set above.
    for (auto& [k, v] : fields.items()) student[k] = v;
    // Tests reach the parts by path, such as "S/Arm/Hand", so names and child order matter here.
    // The Hand's position, rotation, scale and collider size differ from what
    // HandFixesItsPlacementAndCollider expects, so that test passes only if the component
    // overwrites them. The balloon starts inactive at scale 0.01, the state it has to be in again
    // after a high five.
    return {{"name", name},
            {"id", name},
            {"position", {pos.x, pos.y, pos.z}},
            {"components", json::array({{{"type", "ClipPlayer"}}, student})},
            {"children",
             json::array({
                 {{"name", "Root"}},
                 {{"name", "Face"},
                  {"components",
                   json::array({{{"type", "SkinnedMesh"},
                                 {"mesh", {{"name", "StudentFace"}, {"blendShapes", json::parse(kFaceShapes)}}}}})}},
                 {{"name", "LookPoint"}, {"position", {0, 1.5, 0}}},
                 {{"name", "Arm"},
                  {"children",
                   json::array({{{"name", "Hand"},
                                 {"position", {3, 4, 5}},
                                 {"rotation", {10, 20, 30}},
                                 {"scale", 2},
                                 {"components",
                                  json::array({{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {5, 5, 5}}},
                                               {{"type", "StudentHand"}, {"isUseRightHand", true}}})}}})}},
                 {{"name", "Balloon"}, {"active", false}, {"scale", 0.01}},
             })}};
}

// Base fixture. GoogleTest makes a new one for each test, so engine, recorder and level start
// fresh, but static members such as Player::isPlay and Player::levelEnd belong to no fixture
// object.
class Level : public ::testing::Test {
protected:
    // Builds no level, because each test passes its own entries to Build. A derived fixture that
    // overrides this has to call it first, as StudentBookLevel does.
    void SetUp() override { Log::SetEcho(false); }
    // Has to run before player, Get or SetBar are used. It returns void because the fatal
    // ASSERT_TRUE requires that of the function it stands in.
    void Build(json extra) {
        std::string err;
        ASSERT_TRUE(test::BuildMiniLevel(w, extra, cat, err)) << err;
        player = Player::Instance();
        e.Step(kFrame);  // starts: the player's start step, the bar at 0
        e.Step(kFrame);  // so that a test's own t0 falls after everything the start did
        // Set after the two start steps, so whatever they did to this static flag no longer
        // counts.
        Player::isPlay = false;
    }
    // Sets the bar to `points` without a punch or a delay of note.
    void SetBar(float points) {
        // The slap tests start from 50 so that one slap shows as 40 and a second as 30. The two
        // frames that follow put this change before the test's t0, which keeps it out of
        // PopularityAfter(t0).
        PopularBarController::Instance()->BarAmount(points, 0);
        e.Step(kFrame);
        e.Step(kFrame);
    }
    // Find's result is used without a check, so the object must exist in the level. Objects below
    // the top are given by path, for example "TeacherPath/Walker".
    template <class T>
    T* Get(const std::string& object) {
        return w.Find(object)->GetComponent<T>();
    }
    float LastPoints() {
        auto p = rec.of("popularity");
        return p.empty() ? -1 : p.back()["points"].get<float>();
    }
    // The tolerance of 1 ms makes up for the trace's rounding: a t0 of 2/60 = 0.03333 s is written
    // as 0.033, which is less than t0 but not less than 0.03233. A frame lasts 16.7 ms, so an
    // entry of the frame before t0 still stays out.
    std::vector<json> PopularityAfter(double t0) {
        std::vector<json> out;
        for (auto& l : rec.of("popularity"))
            if (l["t"].get<double>() >= t0 - 1e-3) out.push_back(l);
        return out;
    }
    // Not filtered by time: it returns the slap effects of the whole test. Callers take back() for
    // the latest one, or expect the list to be empty when no slap may have had an effect.
    std::vector<json> SlapFx() {
        std::vector<json> out;
        for (auto& l : rec.of("fx"))
            if (l["effect"] == "SlapFX") out.push_back(l);
        return out;
    }
    // Takes the object's plain name as the trace writes it, such as "Teacher" or "RightHand", and
    // not the path that Get needs. The 1 ms tolerance is the one used in PopularityAfter, so a
    // clip played in the very frame of t0 is included.
    std::vector<json> ClipsAfter(const std::string& object, double t0) {
        std::vector<json> out;
        for (auto& l : rec.clips(object))
            if (l["t"].get<double>() >= t0 - 1e-3) out.push_back(l);
        return out;
    }

    // The engine is declared first because members are initialised in order of declaration and w
    // is bound to its world. In the same way it is destroyed last, after the recorder and the
    // catalogue.
    Engine e{Opts()};
    World& w = e.world();
    test::Catalogue cat;
    test::Recorder rec;
    Player* player = nullptr;
};

// Adds nothing to Level; it gives the classmate tests a suite name of their own.
class StudentLevel : public Level {};

// A wait of s seconds started at t0 resumes in the first frame at or after t0 + s
// (the trace writes its times to the millisecond).
void ExpectAt(double t, double expected, const std::string& what) {
    // With an expected time of 0.333 s this accepts 0.332 up to, but not including, about 0.351:
    // one frame of 0.0167 s for the wait to end on, and 1 ms on either side for rounding.
    EXPECT_GE(t, expected - 1e-3) << what;
    EXPECT_LT(t, expected + kFrame + 1e-3) << what;
}

// ================================================================ Student set-up

TEST_F(StudentLevel, SetupTakesClipsByGenderAndRests) {
    // A standing classmate may rest in one of several talk clips, so rest holds every allowed
    // name, while a sitting one has a single allowed clip. WomanOnBench leaves isMale out and
    // expects the w clips, which makes female the default.
    struct Case {
        const char* name;
        json fields;
        std::vector<std::string> talks, fails;
        const char *idle, *walk, *slap;
        std::set<std::string> rest;  // the resting clip is one of these
    } cases[] = {
        {"MaleStanding",
         {{"isMale", true}},
         {"mTalk0", "mTalk1", "mTalk2"},
         {"mFail0", "mFail1"},
         "mIdle",
         "mWalk",
         "mSlap",
         {"mTalk0", "mTalk1", "mTalk2"}},
        {"WomanStanding",
         {{"isMale", false}},
         {"wTalk0", "wTalk1"},
         {"wFail0", "wFail1"},
         "wIdle",
         "wWalk",
         "wSlap",
         {"wTalk0", "wTalk1"}},
        {"WomanOnBench",
         {{"isSit", true}, {"sitBank", true}},
         {"wTalk0", "wTalk1"},
         {"wFail0", "wFail1"},
         "wIdle",
         "wWalk",
         "wSlap",
         {"sitBank"}},
        {"ManOnFloor",
         {{"isMale", true}, {"isSit", true}, {"sitBank", false}},
         {"mTalk0", "mTalk1", "mTalk2"},
         {"mFail0", "mFail1"},
         "mIdle",
         "mWalk",
         "mSlap",
         {"sitFlor"}},
    };
    json extra = json::array();
    float x = -3;
    // x is raised inside the initialiser, before it is used, so the four stand at -1.5, 0, 1.5 and
    // 3.
    for (auto& c : cases) extra.push_back(StudentEntry(c.name, {x += 1.5f, 0, 4}, c.fields));
    Build(extra);  // the classmates come before the catalogue in the file: it is found by search

    EXPECT_EQ(w.FindObjectsOfType<GameManager>().size(), 1u) << "the scene's catalogue is used, none is made";
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Student* s = Get<Student>(c.name);
        std::vector<std::string> talks, fails;
        for (auto& t : s->talks) talks.push_back(t->name);
        for (auto& f : s->fails) fails.push_back(f->name);
        // Comparing vectors checks the order of the clips as well as their names, so a set-up that
        // gathers the right clips in another order fails here.
        EXPECT_EQ(talks, c.talks);
        EXPECT_EQ(fails, c.fails);
        EXPECT_EQ(s->idle->name, c.idle);
        EXPECT_EQ(s->walk->name, c.walk);
        EXPECT_EQ(s->slap->name, c.slap);
        // The entry gives no clipPlayer, head or hand, so these three references can only come
        // from the component's own set-up.
        EXPECT_EQ(s->clipPlayer.get(), w.Find(c.name)->GetComponent<ClipPlayer>());
        EXPECT_EQ(s->head.get(), w.Find(std::string(c.name) + "/Face")->GetComponent<SkinnedMesh>());
        EXPECT_EQ(s->hand.get(), w.Find(std::string(c.name) + "/Arm/Hand")->GetComponent<StudentHand>());
        auto clips = rec.clips(c.name);
        // Exactly one clip may have been played by now: a set-up that played idle first and the
        // resting clip afterwards would fail.
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_TRUE(c.rest.count(clips[0]["clip"])) << clips[0].dump();
        EXPECT_FLOAT_EQ(clips[0]["fade"].get<float>(), 0.25f);
        EXPECT_FLOAT_EQ(s->clipPlayer->current()->speed, 1.0f);
    }
}

TEST_F(StudentLevel, SetupKeepsAnAuthoredHead) {
    json entry = StudentEntry("S", {1, 0, 4}, json::object());
    // Index 1 is the Student, which follows the ClipPlayer in the entry. The classmate still has a
    // face mesh of its own under "Face", so a set-up that searched without looking at the authored
    // value would return that one and fail.
    entry["components"][1]["head"] = {{"ref", "Other"}};
    json other = {{"name", "Other"}, {"components", json::array({{{"type", "SkinnedMesh"}}})}};
    Build(json::array({other, entry}));
    EXPECT_EQ(Get<Student>("S")->head.get(), Get<SkinnedMesh>("Other"));
}

TEST_F(StudentLevel, HandFixesItsPlacementAndCollider) {
    Build(json::array({StudentEntry("S", {1, 0, 4}, json::object())}));
    auto* hand = Get<StudentHand>("S/Arm/Hand");
    Node& n = hand->node();
    auto near = [](vec3 a, vec3 b) { return glm::length(a - b) < 1e-5f; };
    EXPECT_TRUE(near(n.localPosition(), {0.00064f, 0.0833f, 0.061f}));
    // glm's quat constructor takes w first, so (1, 0, 0, 0) is the identity and the angle measured
    // is the whole local rotation of the hand.
    EXPECT_LT(glm::angle(n.localRotation() * glm::inverse(quat(1, 0, 0, 0))), 1e-4f);
    EXPECT_TRUE(near(n.localScale(), {0.142f, 0.1798f, 0.142f}));
    EXPECT_TRUE(near(hand->boxCollider->center, {0.0077f, 0.1592f, -0.304f}));
    EXPECT_TRUE(near(hand->boxCollider->size, {0.9962f, 1.1386f, 0.3905f}));
    // The Student is two levels above the hand, with "Arm" between them, so looking at the direct
    // parent alone would not find it.
    EXPECT_EQ(hand->parentStudent.get(), Get<Student>("S"));
    EXPECT_TRUE(hand->isUseRightHand);
}

// ================================================================ high five and balloon

TEST_F(StudentLevel, HighFivePlaysTheClipOfItsType) {
    // The type is written as a name for the man and as a number for the woman, so both ways of
    // giving it in a level file are covered.
    Build(json::array({StudentEntry("Man", {1, 0, 4}, {{"isMale", true}, {"highFiveType", "Pentad3Left"}}),
                       StudentEntry("Woman", {-1, 0, 4}, {{"highFiveType", 1}})}));
    // No frame is stepped between these calls and the checks: the clip has to start within
    // HighFive itself and not after a wait.
    Get<Student>("Man")->HighFive();
    Get<Student>("Woman")->HighFive();
    auto man = rec.clips("Man"), woman = rec.clips("Woman");
    EXPECT_EQ(man.back()["clip"], "hfM11");
    EXPECT_EQ(woman.back()["clip"], "hfW1");
    EXPECT_FLOAT_EQ(man.back()["fade"].get<float>(), 0.25f);
    EXPECT_FLOAT_EQ(Get<Student>("Man")->clipPlayer->current()->speed, 1.5f);
}

// Shown 0.65 s after the call, scaled to 0.45 and raised over 0.5 s, turned and placed
// by the side of the corridor (x = 0 counts as the right side), shrinking from 4.3 s and
// gone at 4.55 s.
TEST_F(StudentLevel, HighFiveBalloonTimelineBySide) {
    struct Case {
        const char* name;
        float x;
        float yaw;
        vec3 pos;
    } cases[] = {
        {"Right", 1.0f, 90, {0, 2, -0.2f}}, {"Middle", 0.0f, 90, {0, 2, -0.2f}}, {"Left", -1.0f, -90, {0, 2, 0.156f}}};
    json extra = json::array();
    for (auto& c : cases) extra.push_back(StudentEntry(c.name, {c.x, 0, 4}, json::object()));
    Build(extra);
    // One t0 serves the three classmates because they are called with no frame in between, so
    // their timelines run side by side.
    double t0 = Time::time();
    for (auto& c : cases) Get<Student>(c.name)->HighFive();

    auto balloon = [&](const char* name) -> SceneObject& { return Get<Student>(name)->balloon->sceneObject(); };
    RunUntil(e, t0 + 0.65 - 2 * kFrame);
    for (auto& c : cases) EXPECT_FALSE(balloon(c.name).activeSelf()) << c.name << ": not before 0.65 s";
    // The balloon appears at 0.65 s and takes 0.5 s to grow and rise, so at 1.15 s it is done. The
    // two extra frames allow for the wait and the tween each ending on a frame.
    RunUntil(e, t0 + 0.65 + 0.5 + 2 * kFrame);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(balloon(c.name).activeSelf());
        Node& n = balloon(c.name).node();
        EXPECT_NEAR(n.localScale().x, 0.45f, 1e-4);
        EXPECT_LT(glm::length(n.localPosition() - c.pos), 1e-4f);
        // Multiplying by the inverse of the expected rotation leaves the difference between the
        // two, and its angle is near 0 when they agree. This avoids comparing Euler angles, which
        // can differ for one and the same rotation.
        EXPECT_LT(glm::angle(n.localRotation() * glm::inverse(EulerToQuat({0, c.yaw, 0}))), 1e-3f);
    }
    RunUntil(e, t0 + 4.3 - kFrame);
    EXPECT_NEAR(balloon("Right").node().localScale().x, 0.45f, 1e-4) << "not shrinking before 4.3 s";
    // Shrinking takes from 4.3 s to 4.55 s, so the balloon is already small here but has to be
    // active until the end.
    RunUntil(e, t0 + 4.55 - 2 * kFrame);
    EXPECT_TRUE(balloon("Right").activeSelf());
    RunUntil(e, t0 + 4.55 + kFrame);
    for (auto& c : cases) EXPECT_FALSE(balloon(c.name).activeSelf()) << c.name << ": gone at 4.55 s";
}

TEST_F(StudentLevel, HighFiveTwiceOneSecondApartFollowsTheFirstSchedule) {
    Build(json::array({StudentEntry("S", {1, 0, 4}, json::object())}));
    Student* s = Get<Student>("S");
    Ref<SceneObject> balloon = &s->balloon->sceneObject();
    double t0 = Time::time();
    s->HighFive();
    RunUntil(e, t0 + 1.0);
    // On its own this call would show the balloon at 1.65 s and hide it at 1.0 + 4.55 = 5.55 s.
    // The first call's hide at 4.55 s comes earlier and is the one that counts.
    s->HighFive();
    RunUntil(e, t0 + 4.55 + kFrame);
    EXPECT_FALSE(balloon->activeSelf()) << "hidden by the first call's own schedule";
    // 6.0 s lies past the second call's own end at 5.55 s, so a late hide or a renewed showing
    // would have left its mark on the state by now.
    RunUntil(e, t0 + 6.0);
    EXPECT_FALSE(balloon->activeSelf()) << "the second call's hide found it inactive";
    EXPECT_NEAR(balloon->node().localScale().x, 0.01f, 1e-4);
}

// The side is decided differently here than for the balloon: x = 0 looks left, whereas
// HighFiveBalloonTimelineBySide treats x = 0 as the right side. Giving both the same comparison
// would break one of the two tests.
TEST_F(StudentLevel, DeActiveLooksBackEvenAfterAFail) {
    struct Case {
        const char* name;
        float x;
        bool failed;
        const char* look;
    } cases[] = {
        {"AtZero", 0.0f, false, "lookLeft"}, {"Right", 1.0f, true, "lookRight"}, {"Left", -2.0f, true, "lookLeft"}};
    json extra = json::array();
    for (auto& c : cases) extra.push_back(StudentEntry(c.name, {c.x, 0, 4}, {{"isDeActive", true}, {"isMale", true}}));
    Build(extra);
    double t0 = Time::time();
    for (auto& c : cases) {
        // Set directly and not through PlayFail, so no fail sequence plays clips that would mix
        // with the two expected here.
        Get<Student>(c.name)->isFail = c.failed;
        Get<Student>(c.name)->HighFive();
    }
    RunUntil(e, t0 + 2.0);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clips = ClipsAfter(c.name, t0);
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_EQ(clips[0]["clip"], c.look);
        EXPECT_FLOAT_EQ(clips[0]["fade"].get<float>(), 0.25f);
        ExpectAt(clips[1]["t"].get<double>(), t0 + 1.58, "talk clip after the look back");
        // Searching backwards from position 0 can match only at the start of the string, so this
        // is a prefix test and accepts whichever of the talk clips was drawn.
        EXPECT_EQ(clips[1]["clip"].get<std::string>().rfind("mTalk", 0), 0u);
        EXPECT_FLOAT_EQ(clips[1]["fade"].get<float>(), 0.4f);
        EXPECT_FALSE(Get<Student>(c.name)->balloon->sceneObject().activeSelf()) << "no balloon for a look back";
    }
}

TEST_F(StudentLevel, AfterFailOffersNoHighFive) {
    Build(json::array({StudentEntry("S", {1, 0, 4}, json::object())}));
    Student* s = Get<Student>("S");
    double t0 = Time::time();
    s->PlayFail();
    EXPECT_TRUE(s->isFail);
    s->HighFive();
    // The run goes past 0.65 s, when a high five would have shown its balloon; a shorter one would
    // find the balloon inactive in either case.
    RunUntil(e, t0 + 1.0);
    // A result of npos means the clip does not begin with hfW. That prefix is the one to look for
    // because the entry sets no isMale, so the classmate has the woman's clips.
    for (auto& c : ClipsAfter("S", t0)) EXPECT_EQ(c["clip"].get<std::string>().rfind("hfW", 0), std::string::npos);
    EXPECT_FALSE(s->balloon->sceneObject().activeSelf());
}

// ================================================================ reactions

// Bar call and slow-down at 0 (the bar moves at 0.3), afraid hands, effect and slap clip
// at 0.3, fail clip and look-ats at 0.8, walk clips at 1.8, speed 2.8 at 2.8.
TEST_F(StudentLevel, SlapTimeline) {
    Build(json::array({StudentEntry("S", {1, 0, 4}, {{"isMale", true}})}));
    SetBar(50);
    Student* s = Get<Student>("S");
    s->HighFive();
    RunUntil(e, Time::time() + 1.0);  // the balloon is up
    // 1.45 differs from both the slowed 1.2 and the final 2.8, so the checks show that the slap
    // ends at a fixed speed and does not bring back the one from before.
    player->walkSpeed = 1.45f;
    double t0 = Time::time();
    s->PlaySlap();
    EXPECT_FLOAT_EQ(player->walkSpeed, 1.2f);

    // Two frames before the end the player still has to be slow, which catches a speed given back
    // too early, for instance with the walk hands at 1.8 s.
    RunUntil(e, t0 + 2.8 - 2 * kFrame);
    EXPECT_FLOAT_EQ(player->walkSpeed, 1.2f);
    // Stops short of the high five's own hide, which is due about 3.55 s after t0 (4.55 s less the
    // 1.0 s already run). An inactive balloon at the end is therefore the work of the slap.
    RunUntil(e, t0 + 3.5);
    EXPECT_FLOAT_EQ(player->walkSpeed, 2.8f);

    auto bar = PopularityAfter(t0);
    ASSERT_EQ(bar.size(), 1u);
    // 50 less the 10 points that a slap costs. The single entry also shows that the bar is changed
    // once and not along with each later step.
    EXPECT_NEAR(bar[0]["points"].get<float>(), 40.0f, 1e-3);
    ExpectAt(bar[0]["t"].get<double>(), t0 + 0.3, "bar");

    auto fx = SlapFx();
    ASSERT_FALSE(fx.empty());
    ExpectAt(fx.back()["t"].get<double>(), t0 + 0.3, "slap effect");
    vec3 fxAt = Get<ParticleEffect>("SlapFX")->node().position();
    // The effect is placed at an offset of (-0.2, 0.52, -0.2) from the classmate, who stands at
    // (1, 0, 4).
    EXPECT_LT(glm::length(fxAt - vec3(1 - 0.2f, 0.52f, 4 - 0.2f)), 1e-4f);

    auto clips = ClipsAfter("S", t0);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]["clip"], "mSlap");
    EXPECT_FLOAT_EQ(clips[0]["fade"].get<float>(), 0.45f);
    ExpectAt(clips[0]["t"].get<double>(), t0 + 0.3, "slap clip");
    EXPECT_EQ(clips[1]["clip"].get<std::string>().rfind("mFail", 0), 0u);
    // No fade: the fail clip replaces the slap clip at once, while the slap clip itself is blended
    // in over 0.45 s.
    EXPECT_FLOAT_EQ(clips[1]["fade"].get<float>(), 0.0f);
    ExpectAt(clips[1]["t"].get<double>(), t0 + 0.8, "fail clip");
    EXPECT_FLOAT_EQ(s->clipPlayer->current()->speed, 1.5f);

    auto hands = ClipsAfter("RightHand", t0);
    ASSERT_EQ(hands.size(), 2u);
    EXPECT_EQ(hands[0]["clip"], "afraid");
    ExpectAt(hands[0]["t"].get<double>(), t0 + 0.3, "afraid hands");
    EXPECT_EQ(hands[1]["clip"], "handWalk0");
    ExpectAt(hands[1]["t"].get<double>(), t0 + 1.8, "walk hands");

    // the balloon the high five showed is hidden by the same call: 0.65 s + 0.25 s
    EXPECT_FALSE(s->balloon->sceneObject().activeSelf());
    // the player's look node turned back to straight ahead
    EXPECT_LT(glm::angle(player->node().child(0)->localRotation()), 1e-3f);
}

TEST_F(StudentLevel, SecondSlapRunsBesideTheFirst) {
    Build(json::array({StudentEntry("S", {1, 0, 4}, json::object())}));
    SetBar(50);
    Student* s = Get<Student>("S");
    double t0 = Time::time();
    s->PlaySlap();
    RunUntil(e, t0 + 0.5);
    // The first routine is half a second along and keeps its own waits, so the two ends are due at
    // 2.8 s and 3.3 s.
    s->PlaySlap();
    RunUntil(e, t0 + 2.8 + 2 * kFrame);
    EXPECT_FLOAT_EQ(player->walkSpeed, 2.8f) << "the first routine's end";
    // Both routines end by writing 2.8, so the second write could not be seen without changing the
    // speed in between.
    player->walkSpeed = 1.0f;
    RunUntil(e, Time::time() + 0.5 + 2 * kFrame);
    EXPECT_FLOAT_EQ(player->walkSpeed, 2.8f) << "the second routine's end, 0.5 s later";
    auto bar = PopularityAfter(t0);
    ASSERT_EQ(bar.size(), 2u);
    // Both slaps count in full: 50, then 40, then 30.
    EXPECT_NEAR(bar[1]["points"].get<float>(), 30.0f, 1e-3);
}

TEST_F(StudentLevel, TalkReturnsToRest) {
    Build(json::array({StudentEntry("Bench", {1, 0, 4}, {{"isSit", true}, {"sitBank", true}}),
                       StudentEntry("Floor", {2, 0, 4}, {{"isSit", true}}),
                       StudentEntry("Standing", {3, 0, 4}, {{"isMale", true}})}));
    double t0 = Time::time();
    for (const char* n : {"Bench", "Floor", "Standing"}) Get<Student>(n)->PlayTalk();
    RunUntil(e, t0 + 0.7);
    // clip is used as a prefix, so "mTalk" allows each of the man's talk clips, while the sitting
    // classmates have one possible name. "Floor" leaves sitBank out, which makes the floor the
    // default for sitting.
    struct Case {
        const char* name;
        std::string clip;
        float speed, fade;
    } cases[] = {
        {"Bench", "sitBank", 0.9f, 0.5f}, {"Floor", "sitFlor", 0.9f, 0.5f}, {"Standing", "mTalk", 1.0f, 0.45f}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clips = ClipsAfter(c.name, t0);
        // One clip in all after t0: PlayTalk plays nothing at the call and only sets the rest clip
        // after its wait of 0.6 s.
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0]["clip"].get<std::string>().rfind(c.clip, 0), 0u);
        EXPECT_FLOAT_EQ(clips[0]["fade"].get<float>(), c.fade);
        ExpectAt(clips[0]["t"].get<double>(), t0 + 0.6, "rest clip");
        EXPECT_FLOAT_EQ(Get<Student>(c.name)->clipPlayer->current()->speed, c.speed);
    }
}

// Walk clip at 0, the move from 0.58 to 1.68 towards where she stood at the call, slap
// clip and the end of her walking at 1.2, the fall at 1.7, idle and LevelFailed at 2.2
// (the fail panel 2.5 s later).
TEST_F(StudentLevel, FailSequence) {
    Build(json::array({StudentEntry("S", {1, 0, 8}, {{"isMale", true}})}));
    Student* s = Get<Student>("S");
    // This position is the one the move has to aim for, so it must be set before PlayFail is
    // called.
    player->node().setPosition({0, 0, 2});
    double t0 = Time::time();
    s->PlayFail();
    player->node().setPosition({0, 0, 4});  // she moves on; the target was taken at the call

    RunUntil(e, t0 + 0.55);
    EXPECT_LT(glm::length(s->node().position() - vec3(1, 0, 8)), 1e-4f) << "the move waits 0.58 s";
    RunUntil(e, t0 + 1.2 - 2 * kFrame);
    EXPECT_FALSE(Player::levelEnd);
    RunUntil(e, t0 + 1.2 + kFrame);
    EXPECT_TRUE(Player::levelEnd);
    RunUntil(e, t0 + 1.7 + 2 * kFrame);
    // The goal is 2.5 in front of the player's position at the call: z = 2 + 2.5 = 4.5 and x = 0.
    // Had the position been read again when the move began, z would be 4 + 2.5 = 6.5.
    EXPECT_LT(glm::length(s->node().position() - vec3(0, 0, 4.5f)), 1e-3f);
    // The panel is due at 2.2 + 2.5 = 4.7 s, so the run has to go on well past the last clip. A
    // second LevelFailed would then have to fall in the same stretch to be noticed.
    RunUntil(e, t0 + 5.0);

    auto clips = ClipsAfter("S", t0);
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0]["clip"], "mWalk");
    EXPECT_EQ(clips[1]["clip"], "mSlap");
    ExpectAt(clips[1]["t"].get<double>(), t0 + 1.2, "slap clip");
    EXPECT_EQ(clips[2]["clip"], "mIdle");
    ExpectAt(clips[2]["t"].get<double>(), t0 + 2.2, "idle clip");
    auto hands = ClipsAfter("RightHand", t0);
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_EQ(hands[0]["clip"], "fall");
    ExpectAt(hands[0]["t"].get<double>(), t0 + 1.7, "fall");
    auto panels = rec.of("panel");
    ASSERT_EQ(panels.size(), 1u) << "LevelFailed is called once";
    EXPECT_EQ(panels[0]["name"], "failed");
    ExpectAt(panels[0]["t"].get<double>(), t0 + 2.2 + 2.5, "fail panel");
    // The player was put at x = 0 for this test, so the sideways shift comes from the sequence
    // itself.
    EXPECT_NEAR(player->node().position().x, 0.415f, 1e-3);
}

// ================================================================ blend shapes

// Both characters look blend shapes up the same way: exact, case-sensitive, first match.
TEST(StudentFace, GetBSIndexByNameIsExactForBothCharacters) {
    // A plain TEST with its own engine: the lookup needs a mesh but no level, player or recorder.
    Engine e{Opts()};
    SceneObject* o = e.world().CreateObject("Face");
    auto* mesh = o->AddComponent<SkinnedMesh>();
    auto* bare = o->AddComponent<SkinnedMesh>();
    auto shared = std::make_shared<SharedMesh>();
    // "A" occurs at 1 and at 3, and the lookup has to return 1. "Eyebrow-Right" is not in the list
    // although a longer name starts with it, so matching by the beginning of a name would fail the
    // case below.
    shared->blendShapes = {"U", "A", "Eyebrow-Left", "A", "Eyebrow-Right-2"};
    mesh->setSharedMesh(shared);
    struct Case {
        const char* name;
        int index;
    } cases[] = {{"U", 0},
                 {"A", 1},
                 {"a", -1},
                 {"Eyebrow-left", -1},
                 {"Eyebrow-Left", 2},
                 {"Eyebrow-Right-2", 4},
                 {"Eyebrow-Right", -1},
                 {"", -1},
                 {"A ", -1}};
    for (auto& c : cases) {
        EXPECT_EQ(Student::GetBSIndexByName(*mesh, c.name), c.index) << c.name;
        EXPECT_EQ(Teacher::GetBSIndexByName(*mesh, c.name), c.index) << c.name;
    }
    // The second mesh was never given shared geometry, so the lookup has to cope with there being
    // no list of names and return -1.
    EXPECT_EQ(Student::GetBSIndexByName(*bare, "A"), -1) << "a mesh without shared geometry";
    EXPECT_EQ(Teacher::GetBSIndexByName(*bare, "A"), -1);
}

// With frames of 1 s every wait ends in the next frame and every weight tween finishes
// within it, so each frame leaves the weights at the values just drawn.
TEST_F(StudentLevel, AngryTalkDrawsWholeWeightsInRange) {
    Build(json::array({StudentEntry("S", {1, 0, 4}, json::object())}));
    Student* s = Get<Student>("S");
    // Starts the routine by its name, the way a scene operation does. A true result means that the
    // object has the component and the component has the operation.
    ASSERT_TRUE(InvokeOperation(s->sceneObject(), "Student", "AngryTalk", nullptr));
    SkinnedMesh& face = *s->head;
    auto weight = [&](const char* n) { return face.GetBlendShapeWeight(Student::GetBSIndexByName(face, n)); };
    // The first frame brings the two mouth shapes and the first pair of eyebrows to 100. The
    // alternating draws begin with the next frame, so pass 0 of the loop is a mouth draw of 0 to
    // 84.
    e.Step(1.0f);
    for (const char* n : {"U", "A", "Eyebrow-Left", "Eyebrow-Right"}) EXPECT_FLOAT_EQ(weight(n), 100.0f) << n;

    // The starting values lie outside 0 to 100 on the wrong side, so the first draw replaces both.
    int low[2] = {1000, 1000}, high[2] = {-1, -1};
    // 800 passes give 400 turns to each of the two steps. The checks after the loop ask for the
    // exact ends of each range, so a much shorter loop could miss an end by chance.
    for (int pass = 0; pass < 800; ++pass) {
        e.Step(1.0f);
        int step = pass % 2;  // 0: mouth 0..84, 1: mouth 25..100 and eyebrows 0..100
        for (const char* n : {"U", "A"}) {
            float v = weight(n);
            ASSERT_EQ(v, std::floor(v)) << n << " is a whole number";
            low[step] = std::min(low[step], int(v));
            high[step] = std::max(high[step], int(v));
        }
        if (step == 1)
            for (const char* n : {"Eyebrow-Left-2", "Eyebrow-Right-2"}) {
                float v = weight(n);
                ASSERT_EQ(v, std::floor(v));
                ASSERT_GE(v, 0);
                ASSERT_LE(v, 100);
            }
        // Only the second pair of eyebrows is redrawn; the first pair stays at the 100 it reached
        // in the first frame.
        EXPECT_FLOAT_EQ(weight("Eyebrow-Left"), 100.0f);
    }
    EXPECT_EQ(low[0], 0);
    EXPECT_EQ(high[0], 84) << "never 85";
    EXPECT_EQ(low[1], 25);
    EXPECT_EQ(high[1], 100) << "never 101";
}

// ================================================================ book classmate

json BookEntry(const std::string& name, vec3 pos) {
    // Gives no clips, which is why the fixture assigns them after building. Both materials start
    // white, so the red flash on slot 1, the shirt, and its return to white can be told apart by
    // colour.
    return {
        {"name", name},
        {"position", {pos.x, pos.y, pos.z}},
        {"components", json::array({{{"type", "ClipPlayer"}}, {{"type", "StudentBook"}}})},
        {"children",
         json::array({{{"name", "Root"}},
                      {{"name", "Body"},
                       {"components",
                        json::array({{{"type", "SkinnedMesh"},
                                      {"materials", json::array({{{"name", "BookSkin"}, {"color", "#ffffff"}},
                                                                 {{"name", "BookShirt"}, {"color", "#ffffff"}}})}}})}},
                      {{"name", "LookPoint"}, {"position", {0, 1.4, 0}}},
                      {{"name", "Book"}, {"tag", "Sexy"}}})}};
}

// Holds two book classmates, so the tests can show which one registers and that the other does not
// react.
class StudentBookLevel : public Level {
protected:
    void SetUp() override {
        Level::SetUp();
        Build(json::array({BookEntry("Book1", {-1, 0, 6}), BookEntry("Book2", {1, 0, 9})}));
        for (const char* n : {"Book1", "Book2"}) {
            auto* b = Get<StudentBook>(n);
            // By now the start step has run without these clips, so nothing of the book classmates
            // is in the trace yet. A test that wants the opening clip has to call Start again.
            b->idle = cat["bIdle"], b->book = cat["bBook"], b->slap = cat["bSlap"];
            b->angry = cat["bAngry"], b->bookIdle = cat["bookIdle"];
        }
    }
};

TEST_F(StudentBookLevel, RegistersOnFirstUseAndFindsItsClipPlayer) {
    // Has to come before the next check, because Instance() itself searches the scene and
    // registers what it finds.
    EXPECT_FALSE(StudentBook::HasInstance()) << "its own creation step does not register it";
    EXPECT_EQ(StudentBook::Instance(), Get<StudentBook>("Book1")) << "the accessor's search finds the first";
    EXPECT_EQ(Get<StudentBook>("Book2")->clipPlayer.get(), w.Find("Book2")->GetComponent<ClipPlayer>());
}

TEST_F(StudentBookLevel, SlapTimeline) {
    // the authored clips were set after creation here, so play the start step's clip again
    for (const char* n : {"Book1", "Book2"}) Get<StudentBook>(n)->Start();
    // Start plays bookIdle with no fade, so the classmate is in the pose at once and does not
    // blend into it.
    EXPECT_EQ(rec.clips("Book1").back()["clip"], "bookIdle");
    EXPECT_FLOAT_EQ(rec.clips("Book1").back()["fade"].get<float>(), 0.0f);
    SetBar(50);
    StudentBook* book = StudentBook::Instance();
    // Keeps hold of the material itself, so the later checks see a colour changed in place on the
    // material the mesh shares.
    MaterialRef shirt = Get<SkinnedMesh>("Book1/Body")->sharedMaterials()[1];
    double t0 = Time::time();
    book->PlaySlap();
    EXPECT_FLOAT_EQ(player->walkSpeed, 0.75f);
    RunUntil(e, t0 + 0.8 + 2 * kFrame);
    EXPECT_EQ(shirt->color, Color(1, 0, 0, 1)) << "material 1 flashes at 0.8 s";
    RunUntil(e, t0 + 3.3 - 2 * kFrame);
    EXPECT_FLOAT_EQ(player->walkSpeed, 0.75f);
    // The flash at 0.8 s lasts 2.5 s, so the colour comes back at 3.3 s, the same moment at which
    // the player gets the speed of 2.8.
    RunUntil(e, t0 + 3.3 + 2 * kFrame);
    EXPECT_FLOAT_EQ(player->walkSpeed, 2.8f);
    EXPECT_EQ(shirt->color, Color(1, 1, 1, 1)) << "restored 2.5 s after the flash";

    auto bar = PopularityAfter(t0);
    ASSERT_EQ(bar.size(), 1u);
    ExpectAt(bar[0]["t"].get<double>(), t0 + 0.3, "bar");
    EXPECT_NEAR(bar[0]["points"].get<float>(), 40.0f, 1e-3);
    ExpectAt(SlapFx().back()["t"].get<double>(), t0 + 0.3, "slap effect");
    auto clips = ClipsAfter("Book1", t0);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]["clip"], "bSlap");
    EXPECT_FLOAT_EQ(clips[0]["fade"].get<float>(), 0.35f);
    ExpectAt(clips[0]["t"].get<double>(), t0 + 0.3, "slap clip");
    EXPECT_EQ(clips[1]["clip"], "bAngry");
    EXPECT_FLOAT_EQ(clips[1]["fade"].get<float>(), 0.0f);
    ExpectAt(clips[1]["t"].get<double>(), t0 + 0.8, "angry clip");
    EXPECT_FLOAT_EQ(book->clipPlayer->current()->speed, 1.5f);
    auto hands = ClipsAfter("RightHand", t0);
    ASSERT_EQ(hands.size(), 2u);
    // The hands follow their own wait of 0.6 s here, while a Student's slap starts them together
    // with the slap clip at 0.3 s.
    ExpectAt(hands[0]["t"].get<double>(), t0 + 0.6, "afraid hands, on their own");
    ExpectAt(hands[1]["t"].get<double>(), t0 + 1.8, "walk hands");
    EXPECT_TRUE(ClipsAfter("Book2", t0).empty()) << "only the registered book classmate reacts";
    // Goes through the whole trace and not just the part after t0: idle and book are assigned in
    // the fixture, yet no step of this test may play them.
    for (auto& c : rec.of("clip")) {
        EXPECT_NE(c["clip"], "bIdle");
        EXPECT_NE(c["clip"], "bBook");
    }
}

TEST_F(StudentBookLevel, TwoSlapsHalfASecondApart) {
    SetBar(50);
    double t0 = Time::time();
    StudentBook::Instance()->PlaySlap();
    RunUntil(e, t0 + 0.5);
    StudentBook::Instance()->PlaySlap();
    // The second slap at 0.5 s must not put off the end of the first, which stays at 3.3 s; its
    // own end follows at 0.5 + 3.3 = 3.8 s.
    RunUntil(e, t0 + 3.3 - 2 * kFrame);
    EXPECT_FLOAT_EQ(player->walkSpeed, 0.75f);
    RunUntil(e, t0 + 3.3 + 2 * kFrame);
    EXPECT_FLOAT_EQ(player->walkSpeed, 2.8f);
    // A value other than 2.8, so that the second routine's write of the same speed becomes
    // visible.
    player->walkSpeed = 1.0f;
    RunUntil(e, t0 + 3.8 + 2 * kFrame);
    EXPECT_FLOAT_EQ(player->walkSpeed, 2.8f) << "set again by the second routine";
    auto bar = PopularityAfter(t0);
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_NEAR(bar[1]["points"].get<float>(), 30.0f, 1e-3);
}

// ================================================================ teacher

// The teacher walks a path: the path object is the teacher's ancestor, its first child
// carries the follower, and the teacher's own object is below that child.
json TeacherEntry(const std::string& name, json teacherFields) {
    json teacher = {{"type", "Teacher"}};
    for (auto& [k, v] : teacherFields.items()) teacher[k] = v;
    // The follower sits on the Walker, so the teacher moves with its parent while its own local
    // position stays free for the fail sequence. "A" comes second among the blend shapes, so a
    // lookup that returned 0 by default would show. The shirt is the sixth material, slot 5, which
    // is the one that flashes.
    return {
        {"name", name + "Path"},
        {"components", json::array({{{"type", "Path"}, {"points", json::array({{0, 0, 6}, {0, 0, 20}})}}})},
        {"children",
         json::array(
             {{{"name", "Walker"},
               {"components", json::array({{{"type", "PathFollower"}, {"speed", 1.0}, {"loop", "once"}}})},
               {"children",
                json::array(
                    {{{"name", name},
                      {"tag", "Teacher"},
                      {"components", json::array({{{"type", "ClipPlayer"}}, teacher})},
                      {"children",
                       json::array(
                           {{{"name", "Root"}},
                            {{"name", "Body"},
                             {"components",
                              json::array(
                                  {{{"type", "SkinnedMesh"},
                                    {"mesh", {{"name", "TeacherFace"}, {"blendShapes", json::array({"B", "A"})}}},
                                    {"materials", json::array({"T0",
                                                               "T1",
                                                               "T2",
                                                               "T3",
                                                               "T4",
                                                               {{"name", "TeacherShirt"}, {"color", "#ffffff"}}})}}})}},
                            {{"name", "LookPoint"}, {"position", {0, 1.6, 0}}}})}}})}}})}};
}

// teacher and follower are null until Pick has run. Tests with two teachers call Pick again to
// switch both pointers together.
class TeacherLevel : public Level {
protected:
    void BuildTeacher(json fields) {
        Build(json::array({TeacherEntry("Teacher", std::move(fields))}));
        Pick("Teacher");
    }
    // Builds the paths from TeacherEntry's naming, so "Reading" becomes
    // "ReadingPath/Walker/Reading". The two have to be changed together.
    void Pick(const std::string& name) {
        teacher = Get<Teacher>(name + "Path/Walker/" + name);
        follower = Get<PathFollower>(name + "Path/Walker");
    }
    // authored clips, set after creation (so the start step is run again to play them)
    void GiveClips(bool readBook) {
        teacher->walk = cat["tWalk"], teacher->angry = cat["tAngry"], teacher->idle = cat["tIdle"];
        teacher->slap = cat["tSlap"];
        // readBook decides more than a clip: once it is assigned, PlaySlap has no effect, as
        // WithReadBookIgnoresSlaps checks. Tests of the slap therefore pass false.
        if (readBook) teacher->readBook = cat["tRead"];
        teacher->Start();
    }
    Teacher* teacher = nullptr;
    PathFollower* follower = nullptr;
};

TEST_F(TeacherLevel, StartsWalkingOrReading) {
    struct Case {
        const char* name;
        bool isReadBook, isMale;
        const char* clip;
        std::vector<std::string> talks;
    } cases[] = {{"Walking", false, true, "tWalk", {"mTalk0", "mTalk1", "mTalk2"}},
                 {"Reading", true, false, "tRead", {"wTalk0", "wTalk1"}}};
    json extra = json::array();
    for (auto& c : cases)
        extra.push_back(TeacherEntry(c.name, {{"isReadBook", c.isReadBook}, {"isMale", c.isMale}, {"speed", 1.7}}));
    Build(extra);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pick(c.name);
        // Both teachers get both clips, so the flag isReadBook alone decides which one Start
        // plays.
        teacher->walk = cat["tWalk"], teacher->readBook = cat["tRead"];
        teacher->Start();
        auto clips = rec.clips(c.name);
        // One clip, because the start step inside Build ran before the clips were assigned and
        // left no entry for the teacher.
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0]["clip"], c.clip);
        EXPECT_FLOAT_EQ(clips[0]["fade"].get<float>(), 0.0f);
        if (!c.isReadBook) { EXPECT_FLOAT_EQ(teacher->clipPlayer->current()->speed, 1.7f); }
        std::vector<std::string> talks;
        for (auto& t : teacher->talks) talks.push_back(t->name);
        EXPECT_EQ(talks, c.talks);
        EXPECT_EQ(teacher->head.get(), teacher->node().child(1)->sceneObject().GetComponent<SkinnedMesh>());
    }
}

// Path follower off at once and on again at 2.8 s; speed 0.75 until the turn back ends at
// 3.3 s; effect and slap clip at 0.3, afraid at 0.6, angry, look-ats and flash at 0.8,
// walk hands at 1.8, walk clip at 2.8.
TEST_F(TeacherLevel, SlapStopsAndResumesThePath) {
    BuildTeacher(json::object());
    GiveClips(false);
    SetBar(50);
    // Lets the follower get under way first, so that standing still after the slap is a real
    // change.
    RunUntil(e, Time::time() + 0.5);
    Node& t = teacher->node();
    MaterialRef shirt = Get<SkinnedMesh>("TeacherPath/Walker/Teacher/Body")->sharedMaterials()[5];
    double t0 = Time::time();
    teacher->PlaySlap();
    // Checked with no frame in between: the follower is switched off within PlaySlap, so the
    // teacher does not take another step before the reaction begins.
    EXPECT_FALSE(follower->enabled());
    EXPECT_FLOAT_EQ(player->walkSpeed, 0.75f);
    vec3 stopped = t.position();
    RunUntil(e, t0 + 0.8 - 2 * kFrame);
    EXPECT_EQ(shirt->color, Color(1, 1, 1, 1));
    RunUntil(e, t0 + 0.8 + 2 * kFrame);
    EXPECT_EQ(shirt->color, Color(1, 0, 0, 1)) << "slot 5 flashes";
    RunUntil(e, t0 + 2.8 - 2 * kFrame);
    EXPECT_FALSE(follower->enabled());
    EXPECT_LT(glm::length(t.position() - stopped), 1e-4f) << "the teacher stands while the follower is off";
    RunUntil(e, t0 + 2.8 + kFrame);
    EXPECT_TRUE(follower->enabled());
    // Path and player are released at different times: the follower at 2.8 s, the player's speed
    // half a second later at 3.3 s.
    EXPECT_FLOAT_EQ(player->walkSpeed, 0.75f);
    RunUntil(e, t0 + 3.3 + 2 * kFrame);
    EXPECT_FLOAT_EQ(player->walkSpeed, 2.8f);
    RunUntil(e, t0 + 4.0);
    // By 4.0 s the follower has been on again for 1.2 s, so 0.3 is a low bar that leaves room for
    // where exactly it resumes.
    EXPECT_GT(t.position().z, stopped.z + 0.3f) << "walking the path again";

    auto bar = PopularityAfter(t0);
    ASSERT_EQ(bar.size(), 1u);
    ExpectAt(bar[0]["t"].get<double>(), t0 + 0.3, "bar");
    ExpectAt(SlapFx().back()["t"].get<double>(), t0 + 0.3, "slap effect");
    auto clips = ClipsAfter("Teacher", t0);
    // The third clip is the walk, which has to come back together with the follower, or the
    // teacher would glide along the path in the angry pose.
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0]["clip"], "tSlap");
    EXPECT_FLOAT_EQ(clips[0]["fade"].get<float>(), 0.35f);
    ExpectAt(clips[0]["t"].get<double>(), t0 + 0.3, "slap clip");
    EXPECT_EQ(clips[1]["clip"], "tAngry");
    ExpectAt(clips[1]["t"].get<double>(), t0 + 0.8, "angry clip");
    EXPECT_FLOAT_EQ(clips[1]["fade"].get<float>(), 0.0f);
    EXPECT_EQ(clips[2]["clip"], "tWalk");
    EXPECT_FLOAT_EQ(clips[2]["fade"].get<float>(), 0.0f);
    ExpectAt(clips[2]["t"].get<double>(), t0 + 2.8, "walk clip");
    auto hands = ClipsAfter("RightHand", t0);
    ASSERT_EQ(hands.size(), 2u);
    ExpectAt(hands[0]["t"].get<double>(), t0 + 0.6, "afraid hands");
    ExpectAt(hands[1]["t"].get<double>(), t0 + 1.8, "walk hands");
}

TEST_F(TeacherLevel, WithReadBookIgnoresSlaps) {
    Build(json::array(
        {TeacherEntry("Reading", {{"isReadBook", true}}), TeacherEntry("Holding", {{"isReadBook", false}})}));
    SetBar(50);
    float speed = player->walkSpeed;
    for (const char* n : {"Reading", "Holding"}) {
        Pick(n);
        GiveClips(true);  // readBook assigned, whatever isReadBook says
    }
    // Start has just played a clip at the current time, and ClipsAfter includes clips of its
    // starting frame. One frame more puts those clips before t0.
    e.Step(kFrame);
    double t0 = Time::time();
    for (const char* n : {"Reading", "Holding"}) {
        Pick(n);
        teacher->PlaySlap();
    }
    // Runs beyond 3.3 s, the last step of a teacher's slap reaction, so a reaction that was merely
    // late would still be caught.
    RunUntil(e, t0 + 4.0);
    for (const char* n : {"Reading", "Holding"}) {
        Pick(n);
        EXPECT_TRUE(follower->enabled()) << n;
        EXPECT_TRUE(ClipsAfter(n, t0).empty()) << n;
    }
    EXPECT_FLOAT_EQ(player->walkSpeed, speed);
    EXPECT_TRUE(PopularityAfter(t0).empty());
    EXPECT_TRUE(SlapFx().empty());
}

TEST_F(TeacherLevel, SecondSlapRunsBesideTheFirst) {
    BuildTeacher(json::object());
    GiveClips(false);
    SetBar(50);
    double t0 = Time::time();
    teacher->PlaySlap();
    RunUntil(e, t0 + 1.0);
    teacher->PlaySlap();
    EXPECT_FALSE(follower->enabled());
    RunUntil(e, t0 + 2.8 + kFrame);
    // The second reaction runs until 1.0 + 2.8 = 3.8 s for the path, yet the first one's end
    // switches the follower on at 2.8 s. The reactions do not wait for each other.
    EXPECT_TRUE(follower->enabled()) << "the first reaction's end enables it";
    RunUntil(e, t0 + 5.0);
    auto bar = PopularityAfter(t0);
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_NEAR(bar[1]["points"].get<float>(), 30.0f, 1e-3);
    int slaps = 0;
    // Each comparison adds 1 or 0, so the sum is the number of slap clips.
    for (auto& c : ClipsAfter("Teacher", t0)) slaps += c["clip"] == "tSlap";
    EXPECT_EQ(slaps, 2);
}

TEST_F(TeacherLevel, AngryTalkDrawsWholeWeightsInRange) {
    BuildTeacher(json::object());
    ASSERT_TRUE(InvokeOperation(teacher->sceneObject(), "Teacher", "AngryTalk", nullptr));
    SkinnedMesh& face = *teacher->head;
    int a = Teacher::GetBSIndexByName(face, "A");
    ASSERT_EQ(a, 1);
    e.Step(1.0f);
    EXPECT_FLOAT_EQ(face.GetBlendShapeWeight(a), 100.0f);
    int high[2] = {-1, -1}, low[2] = {1000, 1000};
    for (int pass = 0; pass < 800; ++pass) {
        e.Step(1.0f);
        float v = face.GetBlendShapeWeight(a);
        ASSERT_EQ(v, std::floor(v)) << "a whole number";
        // Even passes hold the draws from 0 to 74 and odd ones those from 0 to 100, so the ranges
        // are kept apart by pass % 2. Mixed together, the narrower limit could not be checked.
        high[pass % 2] = std::max(high[pass % 2], int(v));
        low[pass % 2] = std::min(low[pass % 2], int(v));
    }
    EXPECT_EQ(low[0], 0);
    EXPECT_EQ(high[0], 74) << "never 75";
    EXPECT_EQ(low[1], 0);
    EXPECT_EQ(high[1], 100) << "never 101";
    EXPECT_FLOAT_EQ(face.GetBlendShapeWeight(0), 0.0f) << "only \"A\" moves";
}

// Flash and AngryTalk at 0.35, LevelFailed(3.5) at 1.25 (panel at 4.75), the walk up to
// the meeting point by 1.45, idle at 5.75; PlayFail kills the teacher's tweens.
TEST_F(TeacherLevel, FailSequence) {
    BuildTeacher(json::object());
    GiveClips(false);
    // The follower moves the teacher's parent. With it off, the positions set below are still
    // those the sequence starts and ends with.
    follower->setEnabled(false);
    e.Step(kFrame);
    teacher->node().setPosition({2, 0.5f, 10});
    player->node().setPosition({0.5f, 0, 3});
    double t0 = Time::time();
    // Runs the sequence alone, without PlayFail, which is tried separately at the end because it
    // also stops the teacher's tweens.
    ASSERT_TRUE(InvokeOperation(teacher->sceneObject(), "Teacher", "FailAnimCoroutine", nullptr));
    RunUntil(e, t0 + 0.35 - 2 * kFrame);
    EXPECT_FALSE(Player::levelEnd);
    RunUntil(e, t0 + 0.35 + kFrame);
    EXPECT_TRUE(Player::levelEnd);
    RunUntil(e, t0 + 1.45 + 2 * kFrame);
    // The meeting point takes x from the player (0.5), keeps the teacher's own height (0.5) and
    // lies 3.1 in front of the player: z = 3 + 3.1 = 6.1.
    EXPECT_LT(glm::length(teacher->node().position() - vec3(0.5f, 0.5f, 6.1f)), 1e-3f);
    RunUntil(e, t0 + 6.0);
    auto panels = rec.of("panel");
    ASSERT_EQ(panels.size(), 1u);
    ExpectAt(panels[0]["t"].get<double>(), t0 + 1.25 + 3.5, "fail panel");
    auto clips = ClipsAfter("Teacher", t0);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]["clip"], "tAngry");
    EXPECT_FLOAT_EQ(clips[0]["fade"].get<float>(), 0.38f);
    ExpectAt(clips[0]["t"].get<double>(), t0 + 1.25, "angry");
    EXPECT_EQ(clips[1]["clip"], "tIdle");
    EXPECT_FLOAT_EQ(clips[1]["fade"].get<float>(), 0.5f);
    ExpectAt(clips[1]["t"].get<double>(), t0 + 5.75, "idle");
    // Taken after the last clip of the sequence. A different weight 0.6 s later shows that the
    // face goes on moving once the sequence is over.
    float a = teacher->head->GetBlendShapeWeight(1);
    RunUntil(e, t0 + 6.6);
    EXPECT_NE(teacher->head->GetBlendShapeWeight(1), a) << "AngryTalk keeps running";

    vec3 at = teacher->node().position();
    // Left alone, this tween would carry the teacher 5 units along z in one second. The run after
    // PlayFail lasts that long, so a tween that went on would end far from the noted position.
    tween::Move(teacher->node(), at + vec3(0, 0, 5), 1.0f);
    e.Step(kFrame);
    teacher->PlayFail();
    vec3 killed = teacher->node().position();
    RunUntil(e, Time::time() + 1.0);
    EXPECT_TRUE(teacher->isFail);
    EXPECT_LT(glm::length(teacher->node().position() - killed), 1e-5f) << "its tweens stop where they stand";
}

TEST_F(TeacherLevel, TalkPlaysATalkClipOrNothing) {
    BuildTeacher({{"isMale", false}});
    double t0 = Time::time();
    ASSERT_TRUE(InvokeOperation(teacher->sceneObject(), "Teacher", "TalkAnimCoroutine", nullptr));
    RunUntil(e, t0 + 1.0);
    auto clips = ClipsAfter("Teacher", t0);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]["clip"].get<std::string>().rfind("wTalk", 0), 0u);
    EXPECT_FLOAT_EQ(clips[0]["fade"].get<float>(), 0.45f);
    ExpectAt(clips[0]["t"].get<double>(), t0 + 0.6, "talk clip");

    // With no talk clips there is nothing to draw from, and the routine has to finish its wait
    // without playing anything.
    teacher->talks.clear();
    // Taken anew, so that the clip from the first half, played at 0.6 s, is not counted in the
    // check for an empty list.
    t0 = Time::time();
    ASSERT_TRUE(InvokeOperation(teacher->sceneObject(), "Teacher", "TalkAnimCoroutine", nullptr));
    RunUntil(e, t0 + 1.0);
    EXPECT_TRUE(ClipsAfter("Teacher", t0).empty());
}

}  // namespace
}  // namespace hw
