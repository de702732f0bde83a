// The stand-alone reach rig, where it differs from the player's reach (taps always
// count, a 100-unit ray on the default layers, the hand goes to the target itself, a
// home read at each reach, nothing killed first, the clip's speed and time kept, idle
// after the reach, the hand turning toward its last target), and the kit's showcase
// scenes running headless.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/Registration.h"
#include "engine/anim/Clip.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "engine/io/SceneFile.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Ui.h"
#include "game/run/TestManager.h"

using namespace hw;

namespace {

constexpr float kFrame = 1 / 60.f;

ClipRef MakeClip(const std::string& name, float length, bool looping) {
    Clip c;
    std::string err;
    nlohmann::json j = {{"length", length},
                        {"looping", looping},
                        {"tracks", {{{"path", "Palm"}, {"scale", {{0, {1, 1, 1}}, {length, {1.2, 1.2, 1.2}}}}}}}};
    EXPECT_TRUE(ParseClip(j, name, c, err)) << err;
    return std::make_shared<Clip>(std::move(c));
}

// Camera at (0, 1, -5) looking along +Z; two hands in front of it with their arms
// stretching to reference points on the hands; tappable boxes around the view.
const char* kRig = R"({"objects": [
  {"name": "Main", "tag": "MainCamera", "position": [0, 1, -5], "components": [{"type": "Camera"}]},
  {"name": "RightHand", "position": [0.4, 0.8, -3], "components": [{"type": "ClipPlayer"}],
   "children": [{"name": "Palm"}, {"name": "RightRef"}]},
  {"name": "LeftHand", "position": [-0.4, 0.8, -3], "components": [{"type": "ClipPlayer"}],
   "children": [{"name": "Palm"}, {"name": "LeftRef"}]},
  {"name": "RightArm", "position": [0.5, 0.3, -4.5], "scale": [0.0053, 0.0053, 0.02]},
  {"name": "LeftArm", "position": [-0.5, 0.3, -4.5], "scale": [0.0053, 0.0053, 0.02]},
  {"name": "Center", "position": [0, 1, 5], "components": [{"type": "BoxCollider", "size": [1, 1, 1]}]},
  {"name": "LeftBox", "position": [-2, 1, 5], "components": [{"type": "BoxCollider", "size": [1, 1, 1]}]},
  {"name": "RightBox", "position": [2, 1, 5], "components": [{"type": "BoxCollider", "size": [1, 1, 1]}]},
  {"name": "Mid", "position": [0, 12, 50], "components": [{"type": "BoxCollider", "size": [2, 2, 2]}]},
  {"name": "TooFar", "position": [0, -20, 150], "components": [{"type": "BoxCollider", "size": [4, 4, 4]}]},
  {"name": "Ignored", "layer": 2, "position": [-2, 3, 5], "components": [{"type": "BoxCollider", "size": [1, 1, 1]}]},
  {"name": "Layer8", "layer": 8, "position": [2, 3, 5], "components": [{"type": "BoxCollider", "size": [1, 1, 1]}]},
  {"name": "Rig", "components": [{"type": "TestManager",
     "leftHand": {"ref": "/LeftHand"}, "rightHand": {"ref": "/RightHand"},
     "rightArm": {"ref": "/RightArm"}, "leftArm": {"ref": "/LeftArm"},
     "rightArmReference": {"ref": "/RightHand/RightRef"}, "leftArmReference": {"ref": "/LeftHand/LeftRef"}}]}]})";

class KitReachRig : public ::testing::Test {
protected:
    KitReachRig() {
        Log::SetEcho(false);
        std::string err;
        w.BeginLoading();
        bool ok = BuildScene(w, nlohmann::json::parse(kRig), "reach rig test", err);
        ok ? (void)w.EndLoading() : w.AbortLoading();
        EXPECT_TRUE(ok) << err;
        rig = w.Find("Rig")->GetComponent<TestManager>();
        rig->idle = MakeClip("idle", 1, true);
        rig->rightPenad = MakeClip("rightPenad", 0.5f, false);
        rig->leftPenad = MakeClip("leftPenad", 0.5f, false);
        Frames(1);
    }
    Node& N(const char* name) { return w.Find(name)->node(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) e.Step(kFrame);
    }
    // presses on the object's screen point; released `hold` frames later (0: same frame)
    void Tap(const char* name, int hold = 1) {
        auto px = Input::ScreenPointOf(*w.Find(name));
        ASSERT_TRUE(px) << name;
        Input::QueueTap(*px, hold);
        Frames(1);
    }
    static EngineOptions Opts() {
        EngineOptions o = HallwayEngineOptions();
        o.loadBuildList = false;
        return o;
    }
    Engine e{Opts()};
    World& w = e.world();
    TestManager* rig = nullptr;
};

void ExpectNear(vec3 a, vec3 b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

}  // namespace

TEST_F(KitReachRig, TapAtWorldXZeroReachesWithTheRightHandToTheTargetItselfAndBack) {
    const vec3 home = N("RightHand").localPosition();
    const vec3 leftHome = N("LeftHand").localPosition();
    Tap("Center");  // world x exactly 0
    EXPECT_TRUE(rig->isPenad);
    EXPECT_TRUE(rig->isRightPenad);
    EXPECT_EQ(rig->targetHand.get(), &N("Center"));
    Frames(19);  // 0.33 s out
    ExpectNear(N("RightHand").position(), N("Center").position(), 1e-5f, "no hand offset");
    EXPECT_NEAR(N("RightArm").localScale().x, 0.0088f, 1e-6f);
    EXPECT_NEAR(N("RightArm").localScale().y, 0.0088f, 1e-6f);
    EXPECT_EQ(N("LeftHand").localPosition(), leftHome);
    Frames(44);  // back home by 1.05 s
    ExpectNear(N("RightHand").localPosition(), home, 1e-5f, "home");
    EXPECT_NEAR(N("RightArm").localScale().x, 0.0053f, 1e-6f);
    // the arm keeps pointing at, and spanning to, its reference
    const vec3 to = N("RightRef").position() - N("RightArm").position();
    EXPECT_NEAR(glm::dot(N("RightArm").forward(), glm::normalize(to)), 1.0f, 1e-5f);
    EXPECT_NEAR(N("RightArm").localScale().z, glm::length(to) / 83.5f, 1e-6f);
    // the reach clip ended and idle followed on that hand
    auto* hand = w.Find("RightHand")->GetComponent<ClipPlayer>();
    EXPECT_EQ(hand->current()->clip(), rig->idle);
}

TEST_F(KitReachRig, RayReachesOneHundredUnitsOnTheDefaultLayersAndTheSideIsTheWorldX) {
    struct Case {
        const char* name;
        bool reaches;
        bool right;
    };
    const Case cases[] = {
        {"Mid", true, true},        // 56 units away: past the player's 20
        {"TooFar", false, false},   // beyond 100
        {"Ignored", false, false},  // the ignore-raycast layer
        {"Layer8", true, true},     // any other layer
        {"LeftBox", true, false},  {"RightBox", true, true},
    };
    for (const Case& c : cases) {
        rig->targetHand = nullptr;
        Tap(c.name);
        Frames(2);
        EXPECT_EQ(rig->targetHand.get() != nullptr, c.reaches) << c.name;
        if (c.reaches) {
            EXPECT_EQ(rig->targetHand.get(), &N(c.name));
            EXPECT_EQ(rig->isRightPenad, c.right) << c.name;
        }
        EXPECT_FALSE(rig->isPenad) << "released: " << c.name;
        Frames(70);
    }
}

TEST_F(KitReachRig, SecondReachRunsBesideTheFirstFromWhereTheHandIs) {
    Node& hand = N("RightHand");
    Tap("Center");
    EXPECT_EQ(tween::CountFor(hand), 2);
    Frames(11);  // 0.2 s: mid-flight
    const vec3 midFlight = hand.localPosition();
    Tap("RightBox");
    EXPECT_EQ(tween::CountFor(hand), 4);  // nothing killed: both reaches' tweens run
    Frames(120);
    ExpectNear(hand.localPosition(), midFlight, 1e-5f, "the second home is where the hand was");
}

TEST_F(KitReachRig, OnlyTheLastReachedHandKeepsTurningTowardItsTarget) {
    Tap("RightBox");
    Frames(70);
    Node& right = N("RightHand");
    const quat kept = right.rotation();
    EXPECT_NEAR(glm::dot(right.forward(), glm::normalize(N("RightBox").position() - right.position())), 1.0f, 1e-5f);
    Tap("LeftBox");
    for (int f = 0; f < 70; ++f) {
        Frames(1);
        Node& left = N("LeftHand");
        const vec3 to = N("LeftBox").position() - left.position();
        if (glm::length(to) > 1e-3f) { EXPECT_NEAR(glm::dot(left.forward(), glm::normalize(to)), 1.0f, 1e-4f) << f; }
        EXPECT_EQ(right.rotation(), kept) << f;
    }
}

TEST_F(KitReachRig, ReachClipKeepsItsSpeedAndTimeAndTheLatchNeedsARelease) {
    auto* hand = w.Find("RightHand")->GetComponent<ClipPlayer>();
    ClipState* s = hand->Play(rig->rightPenad);
    s->speed = 0.5f;
    s->time = 0.2f;
    Input::QueuePointerDown(*Input::ScreenPointOf(*w.Find("Center")));
    Frames(1);  // a press: the latch is set
    EXPECT_EQ(hand->state(rig->rightPenad)->speed, 0.5f);
    EXPECT_GE(hand->state(rig->rightPenad)->time, 0.2f);  // continued, not restarted
    EXPECT_TRUE(rig->isPenad);
    Frames(70);
    Tap("LeftBox");  // ignored: its press meets the latch; its release clears it
    Frames(1);
    EXPECT_EQ(rig->targetHand.get(), &N("Center"));
    EXPECT_FALSE(rig->isPenad);
    Tap("LeftBox");
    EXPECT_EQ(rig->targetHand.get(), &N("LeftBox"));
    // a tap shorter than a frame: its release still reaches the latch, so the next tap reaches
    Frames(70);
    Tap("RightBox", 0);
    Frames(1);
    EXPECT_EQ(rig->targetHand.get(), &N("RightBox"));
    EXPECT_FALSE(rig->isPenad) << "the release of a tap within one frame was lost";
    Frames(70);
    Tap("Center", 0);
    EXPECT_EQ(rig->targetHand.get(), &N("Center"));
}

// ---------------------------------------------------------------- showcase scenes

// Each showcase scene loads from its file, runs 10 s headless with every button and
// toggle pressed in turn, and logs no warning or error.
TEST(KitScenes, EachShowcaseRunsTenSecondsWithoutErrors) {
    for (const char* scene : {"ReachRig", "KitUI", "KitThirdPerson", "KitLevels"}) {
        EngineOptions o = HallwayEngineOptions();
        o.loadBuildList = false;
        Engine e{o};
        Log::SetEcho(false);
        LogCapture log;
        std::string err;
        ASSERT_TRUE(e.world().LoadSceneNow(scene, &err)) << err;
        for (int f = 0; f < 600; ++f) {
            if (f == 120 || f == 300) {
                for (Button* b : e.world().FindObjectsOfType<Button>()) {
                    Ref<Button> ref(b);
                    if (ref) ref->Click();
                }
                for (Toggle* t : e.world().FindObjectsOfType<Toggle>()) t->Flip();
            }
            e.Step(kFrame);
        }
        for (auto& line : log.lines()) EXPECT_LT(int(line.level), int(LogLevel::Warning)) << scene << ": " << line.text;
    }
}
