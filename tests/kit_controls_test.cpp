// The kit's third-person controls and camera motions: the character's velocity, turn,
// animation switch, map clamp and contact events on the real physics; the finger input;
// the follow camera, the field-of-view fit and the endless looping motions.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/Registration.h"
#include "engine/anim/Animator.h"
#include "engine/app/Engine.h"
#include "engine/components/Camera.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/io/SceneFile.h"
#include "engine/physics/Physics.h"
#include "engine/tween/Tween.h"
#include "kit/controls/AutomaticCamField.h"
#include "kit/controls/BounceAnimation.h"
#include "kit/controls/CameraLookAtMove.h"
#include "kit/controls/LookAtEuler.h"
#include "kit/controls/ScaleAnimationLoop.h"
#include "kit/controls/TPSCamera.h"
#include "kit/controls/TPSCharacter.h"
#include "kit/controls/TPSCharacterAnimator.h"
#include "kit/controls/TPSInputManager.h"

using namespace hw;

namespace {

// Used by the camera, finger and tween tests: 60 such frames make one second, so a 0.7 s motion is
// checked after 42 frames.
constexpr float kFrame = 1 / 60.f;
constexpr float kStep = 0.02f;  // one physics step per frame of this length

// Fixture that gives each test its own engine and world. A test builds its objects from JSON, sets
// state directly or queues input, steps whole frames, then reads the nodes and components back.
class KitControls : public ::testing::Test {
protected:
    KitControls() { Log::SetEcho(false); }
    // Takes the scene's objects as comma-separated JSON without the outer brackets. It can be
    // called again within one test, as the field-of-view cases do after removing the previous
    // object.
    void Build(const std::string& objects) {
        std::string err;
        w.BeginLoading();
        bool ok = BuildScene(w, nlohmann::json::parse("{\"objects\": [" + objects + "]}"), "kit controls test", err);
        // The loading state is closed on both paths before the assertion, because a failed
        // ASSERT_TRUE returns from this function at once. It leaves only Build, not the calling
        // test.
        if (!ok) w.AbortLoading();
        else w.EndLoading();
        ASSERT_TRUE(ok) << err;
    }
    // Returns a reference, so there is nothing to hand back when the object or component is
    // absent: the name is recorded as a failure and the process aborts.
    template <class T>
    T& Get(const char* name) {
        SceneObject* o = w.Find(name);
        if (!o || !o->GetComponent<T>()) {
            ADD_FAILURE() << name;
            std::abort();
        }
        return *o->GetComponent<T>();
    }
    // The name must belong to an existing object, since the result of Find is dereferenced without
    // a check.
    Node& NodeOf(const char* name) { return w.Find(name)->node(); }
    void Frames(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) e.Step(dt);
    }
    // Static because it runs while the engine member is still being initialised. The build list is
    // switched off, so a test's objects come from its own Build call.
    static EngineOptions Opts() {
        EngineOptions o = HallwayEngineOptions();
        o.loadBuildList = false;
        return o;
    }
    Engine e{Opts()};
    // Must stay declared after the engine: members are initialised in declaration order, and this
    // reference is taken from it.
    World& w = e.world();
};

// The tolerance applies to each axis separately, not to the distance between the points.
void ExpectNear(vec3 a, vec3 b, float tol, const std::string& what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// The character: a dynamic capsule with the mover; its visual part carries the
// state-machine animator (bool "walk") and the animator bridge.
std::string Hero(bool gravity, const std::string& extra = "") {
    // The extra text is spliced into the TPSCharacter object right after the move speed, so it has
    // to begin with a comma. The visual child is referred to by its id, both by the mover and by
    // the animator bridge.
    return std::string(R"({"name": "Hero", "position": [0, 1, 0], "components": [
        {"type": "Rigidbody", "useGravity": )") +
           (gravity ? "true" : "false") + R"(, "freezeRotation": true},
        {"type": "CapsuleCollider", "radius": 0.3, "height": 1.6},
        {"type": "TPSCharacter", "_animator": {"ref": "visual"}, "_moveSpeed": 250)" +
           extra + R"(}],
      "children": [{"name": "Visual", "id": "visual", "components": [{"type": "ClipPlayer"},
        {"type": "Animator", "bools": ["walk"]},
        {"type": "TPSCharacterAnimator", "_animator": {"ref": "visual"}, "_walkAnimStateName": "walk"}]}]})";
}

// Yaw in degrees as the node reports it, which for a turn to the left is 270 rather than -90.
float Heading(const Node& n) { return n.eulerAngles().y; }

}  // namespace

// ---------------------------------------------------------------- TPS character

TEST_F(KitControls, TPSVelocityTurnAndWalkFromTheInput) {
    // Gravity is off, so the vertical speed stays 0 and whole velocity vectors can be compared.
    Build(Hero(false));
    auto& hero = Get<TPSCharacter>("Hero");
    auto& rb = Get<Rigidbody>("Hero");
    Animator& anim = Get<Animator>("Visual");
    Node& visual = NodeOf("Visual");

    // The rows run in sequence on one hero, so their order matters. The walk depends on squared
    // speed: input 0.05, 0.05 gives 0.25² + 0.25² = 0.125 and walks, while 0.02, 0.02 gives 0.02
    // and stands idle.
    struct Case {
        vec2 input;
        vec3 velocity;
        float heading;
        bool walks;
    };
    // heading -1: the facing stays as the row before left it
    const Case cases[] = {
        {{0.6f, 0.8f}, {3, 0, 4}, 36.8699f, true},
        {{1, 0}, {5, 0, 0}, 90, true},
        {{0, -1}, {0, 0, -5}, 180, true},
        {{-1, 0}, {-5, 0, 0}, 270, true},               // -90 reads back as 270
        {{0.05f, 0.05f}, {0.25f, 0, 0.25f}, -1, true},  // too short to turn, still moves
        {{0.02f, 0.02f}, {0.1f, 0, 0.1f}, -1, false},   // squared speed 0.02: idle
        {{0, 0}, {0, 0, 0}, -1, false},
    };
    float lastHeading = Heading(visual);
    for (const Case& c : cases) {
        hero.SetInput(c.input);
        Frames(2, kStep);  // the animator shows the walk from the step after the speed is set
        // Velocity is input x 250 x the 0.02 s step: 0.6 becomes 3 and 0.8 becomes 4.
        ExpectNear(rb.velocity, c.velocity, 1e-4f,
                   "input " + std::to_string(c.input.x) + "," + std::to_string(c.input.y));
        const float want = c.heading < 0 ? lastHeading : c.heading;
        EXPECT_NEAR(Heading(visual), want, 1e-3f) << c.input.x << "," << c.input.y;
        lastHeading = Heading(visual);
        EXPECT_EQ(anim.GetBool("walk"), c.walks) << c.input.x << "," << c.input.y;
        // Checked on the rows that do not turn as well, so the reported direction has to follow
        // the visual's facing and not the latest input.
        EXPECT_NEAR(glm::dot(hero.GetDirection(), visual.forward()), 1.0f, 1e-5f);
    }
}

TEST_F(KitControls, TPSSpeedIsScaledByTheStepSoTwoHundredFiftyIsFiveUnitsPerSecond) {
    Build(Hero(false));
    Frames(2, kStep);  // the mover starts (its physics steps begin after its start)
    // The baseline is read after the warm-up frames, so the 50 steps below are all moving ones: 50
    // x 0.1 = 5 units.
    const float x0 = NodeOf("Hero").position().x;
    Get<TPSCharacter>("Hero").SetInput({1, 0});
    Frames(50, kStep);  // one second of physics steps
    EXPECT_NEAR(NodeOf("Hero").position().x - x0, 5.0f, 1e-3f);
    EXPECT_NEAR(NodeOf("Hero").position().z, 0.0f, 1e-5f);
}

TEST_F(KitControls, TPSMoveDisabledHoldsHorizontalSpeedButKeepsFalling) {
    Build(Hero(true));
    auto& hero = Get<TPSCharacter>("Hero");
    auto& rb = Get<Rigidbody>("Hero");
    const float heading = Heading(NodeOf("Visual"));
    // Movement is switched off while a sideways input is set, so any horizontal speed or turn seen
    // below would come from that ignored input.
    hero.SetMoveActive(false);
    hero.SetInput({1, 0});
    Frames(1, kStep);
    EXPECT_FALSE(Get<Animator>("Visual").GetBool("walk"));
    Frames(4, kStep);
    EXPECT_EQ(rb.velocity.x, 0.0f);
    EXPECT_EQ(rb.velocity.z, 0.0f);
    EXPECT_LT(rb.velocity.y, -0.5f);
    EXPECT_TRUE(Get<Animator>("Visual").GetBool("walk"));  // a fall fast enough shows the walk
    EXPECT_EQ(Heading(NodeOf("Visual")), heading);         // and it does not turn
    EXPECT_LT(NodeOf("Hero").position().y, 1.0f);
    EXPECT_EQ(NodeOf("Hero").position().x, 0.0f);
}

TEST_F(KitControls, TPSMapLimitsClampTheNodeBeforeThePhysicsMovesIt) {
    // Limits are given per axis. The y range of -5 to 5 contains the hero's height of 1, so only x
    // and z get clamped here.
    Build(Hero(false, R"(, "_mapLimited": true, "_minMapLimit": [-10, -5, -10], "_maxMapLimit": [10, 5, 10])"));
    auto& hero = Get<TPSCharacter>("Hero");
    Node& n = NodeOf("Hero");
    Frames(1, kStep);
    n.setPosition({12, 1, -15});  // carried past two limits
    Frames(1, kStep);
    EXPECT_EQ(n.position(), vec3(10, 1, -10));  // exactly onto the limits
    EXPECT_EQ(Get<Rigidbody>("Hero").velocity, vec3(0));

    // pushing on at the limit: each step clamps first, then the physics moves it one step on
    hero.SetInput({1, 0});
    for (int i = 0; i < 5; ++i) {
        Frames(1, kStep);
        // The overshoot does not add up: a step starting at 10.1 is clamped back to 10 and then
        // moved 0.1 again.
        EXPECT_NEAR(n.position().x, 10.1f, 1e-4f);
    }
    hero._mapLimited = false;
    Frames(5, kStep);
    // With the clamp off the steps accumulate from where the last one ended: 10.1 + 5 x 0.1 =
    // 10.6.
    EXPECT_NEAR(n.position().x, 10.6f, 1e-3f);
}

TEST_F(KitControls, TPSContactsArePassedOnAsEvents) {
    Build(Hero(false) + R"(,
        {"name": "Pickup", "position": [1.5, 1, 0], "components": [{"type": "BoxCollider", "isTrigger": true, "size": [0.5, 2, 0.5]}]},
        {"name": "Wall", "position": [-1.5, 1, 0], "components": [{"type": "BoxCollider", "size": [0.5, 3, 3]}]})");
    auto& hero = Get<TPSCharacter>("Hero");
    std::vector<std::string> touched;
    hero.OnTriggerTouchedEnter.AddUnowned([&](Collider& c) { touched.push_back("trigger " + c.sceneObject().name()); });
    hero.OnCollisionTouchedEnter.AddUnowned(
        [&](Collision& c) { touched.push_back("collision " + c.collider->sceneObject().name()); });
    // 40 steps of 0.1 carry the hero about 4 units right, through the pickup at 1.5 and out the
    // far side. The way back enters it a second time, then ends at the wall, whose near face is at
    // -1.25.
    hero.SetInput({1, 0});
    Frames(40, kStep);
    hero.SetInput({-1, 0});
    Frames(80, kStep);
    // The exact list also checks the counts: continued pushing against the wall must not report a
    // second enter.
    EXPECT_EQ(touched, (std::vector<std::string>{"trigger Pickup", "trigger Pickup", "collision Wall"}));
}

TEST_F(KitControls, TPSFingerSteersByTheDirectionFromTouchDownAndStopsOnLift) {
    Build(Hero(false) +
          R"(, {"name": "Input", "components": [{"type": "TPSInputManager", "_tpsCharacter": {"ref": "/Hero"}}]})");
    auto& hero = Get<TPSCharacter>("Hero");
    Frames(1);  // the manager subscribes when it starts
    // Read after the manager has subscribed, so its own handler is included and the count must
    // drop by one once it is destroyed.
    const size_t updates = Input::OnFingerUpdate().Count();

    Input::QueueFingerDown(1, {100, 100});
    Frames(1);
    EXPECT_EQ(hero._input, vec2(0, 0));  // touched down without moving: stands
    // The drag from the touch-down point is (30, 40), of length 50, which normalises to (0.6,
    // 0.8).
    Input::QueueFingerMove(1, {130, 140});
    Frames(1);
    EXPECT_NEAR(hero._input.x, 0.6f, 1e-6f);
    EXPECT_NEAR(hero._input.y, 0.8f, 1e-6f);

    // a second finger: the one handled last in a frame wins
    Input::QueueFingerDown(2, {300, 300});
    // Measured from this finger's own touch-down, (0, -100) becomes (0, -1). The first finger is
    // still held, so both supply a direction in this frame.
    Input::QueueFingerMove(2, {300, 200});
    Frames(1);
    EXPECT_EQ(hero._input, vec2(0, -1));
    // lifting the first zeroes the input until the remaining finger's next update
    Input::QueueFingerUp(1, {130, 140});
    Frames(1);
    EXPECT_EQ(hero._input, vec2(0, 0));
    Frames(1);
    EXPECT_EQ(hero._input, vec2(0, -1));
    Input::QueueFingerUp(2, {300, 200});
    Frames(1);
    EXPECT_EQ(hero._input, vec2(0, 0));

    // its subscriptions end with it
    w.Destroy(w.Find("Input"));
    Frames(1);
    EXPECT_EQ(Input::OnFingerUpdate().Count(), updates - 1);
    Input::QueueFingerDown(3, {10, 10});
    Input::QueueFingerMove(3, {60, 10});
    // This drag of (50, 0) would steer to (1, 0) if a handler were still subscribed.
    Frames(2);
    EXPECT_EQ(hero._input, vec2(0, 0));
}

// ---------------------------------------------------------------- cameras

TEST_F(KitControls, CameraKitFollowsPerAxisAndSmooths) {
    Build(R"({"name": "Target", "position": [0, 0, 0]},
             {"name": "Cam", "rotation": [20, 10, 0], "components": [{"type": "TPSCamera", "_followAxes": [1, 1, 1]}]})");
    auto& cam = Get<TPSCamera>("Cam");
    Node& target = NodeOf("Target");
    Node& camNode = NodeOf("Cam");
    const quat rot = camNode.rotation();
    EXPECT_EQ(TPSCamera::Instance(), &cam);
    Frames(1);
    EXPECT_EQ(camNode.position(), vec3(0));  // no target: idle
    EXPECT_EQ(cam.GetTarget(), nullptr);

    cam.SetTarget(&target);
    cam.SetOffset({0, 5, -8});
    EXPECT_EQ(cam.GetTarget(), &target);
    for (int i = 1; i <= 3; ++i) {
        target.setPosition({float(i), 1, 2.0f * i});
        Frames(1);
        EXPECT_EQ(camNode.position(), target.position() + vec3(0, 5, -8));
    }
    // A 0 multiplies the axis away instead of freezing it: the camera was at height 6 and drops to
    // 0.
    cam._followAxes = {1, 0, 1};
    Frames(1);
    EXPECT_EQ(camNode.position(), vec3(3, 0, -2));  // height held at 0

    // smoothing: speed x dt of the remaining way per frame; 1 or more jumps
    struct Case {
        float speed;
        float first, second;
    };
    // At speed 6 the share per frame is 6 / 60 = 0.1: the camera covers 1 of 10 units, then 0.9 of
    // the remaining 9, reaching 1.9. Speed 600 would give a share of 10, and the expected 1 shows
    // that it does not overshoot.
    for (Case c : {Case{6, 0.1f, 0.19f}, Case{60, 1, 1}, Case{600, 1, 1}}) {
        cam._followAxes = {1, 1, 1};
        // Smoothing is off for one frame so that each case starts with the camera exactly at the
        // origin.
        cam._smooth = false;
        cam.SetOffset({0, 0, 0});
        target.setPosition({0, 0, 0});
        Frames(1);
        cam._smooth = true;
        cam._smoothSpeed = c.speed;
        target.setPosition({10, 0, 0});
        Frames(1);
        EXPECT_NEAR(camNode.position().x, 10 * c.first, 1e-4f) << c.speed;
        Frames(1);
        EXPECT_NEAR(camNode.position().x, 10 * c.second, 1e-4f) << c.speed;
    }
    EXPECT_EQ(camNode.rotation(), rot);  // never turns

    const vec3 kept = camNode.position();
    w.Destroy(&target.sceneObject());
    Frames(3);
    EXPECT_EQ(camNode.position(), kept);  // target gone: stays
}

TEST_F(KitControls, CameraKitFieldOfViewFitsTheScreenAgainstNineBySixteen) {
    struct Case {
        int w, h;
        float fov;
    };
    // The expected angles change by half of 1 minus the smaller aspect over the larger, compared
    // with 9:16. For 1536 x 2048, 0.5625 / 0.75 = 0.75, so 60 narrows by 12.5 % to 52.5. Screens
    // taller than 9:16 widen the angle instead.
    const Case cases[] = {
        {1080, 1920, 60}, {540, 960, 60}, {1080, 2340, 65.3846f}, {1536, 2048, 52.5f}, {1920, 1080, 39.4922f}};
    for (Case c : cases) {
        // The size has to be set before the scene is built, because the fit is made once. The
        // frame rate is first set to 30 so that the 60 read later must come from the component.
        e.setScreenSize(c.w, c.h);
        Time::setTargetFrameRate(30);
        Build(
            R"({"name": "Main", "tag": "MainCamera", "components": [{"type": "Camera", "fieldOfView": 60}, {"type": "AutomaticCamField"}]})");
        Frames(1);
        EXPECT_NEAR(Get<Camera>("Main").fieldOfView, c.fov, 1e-3f) << c.w << "x" << c.h;
        EXPECT_EQ(Time::targetFrameRate(), 60);
        Frames(1);
        EXPECT_NEAR(Get<Camera>("Main").fieldOfView, c.fov, 1e-3f) << "fits once";
        // Removed at once, so the next case can build another object of the same name and find the
        // new one.
        w.DestroyImmediate(w.Find("Main"));
        EXPECT_NEAR(AutomaticCamField::FitFieldOfView(60, c.w, c.h), c.fov, 1e-3f);
    }
}

TEST_F(KitControls, CameraKitLookAtMoveGlidesThereAndBackLookingAtItsTarget) {
    Build(R"({"name": "Focus", "position": [2, 0, 5]},
             {"name": "Glider", "components": [{"type": "CameraLookAtMove", "_target": {"ref": "/Focus"},
               "_endPos": [4, 0, 0], "_travelDuration": 1}]})");
    Node& n = NodeOf("Glider");
    const vec3 focus = NodeOf("Focus").position();
    // Holds the position the glider turned from, which lags the tween by one frame. Comparing with
    // the position after the step would give a slightly different direction.
    vec3 before = n.position();
    for (int f = 1; f <= 180; ++f) {
        Frames(1);
        // it turned in its update, before this frame's tween step moved it
        EXPECT_NEAR(glm::dot(n.forward(), glm::normalize(focus - before)), 1.0f, 1e-5f) << f;
        before = n.position();
        // One leg takes 1 s, or 60 frames, so frames 60 and 180 are both at the far end and frame
        // 120 is back at the start.
        if (f == 60 || f == 180) ExpectNear(n.position(), {4, 0, 0}, 1e-3f, "at the far end");
        if (f == 120) ExpectNear(n.position(), {0, 0, 0}, 1e-3f, "back at the start");
    }
    // the endless glide ends with its node
    const size_t active = tween::ActiveCount();
    w.Destroy(&n.sceneObject());
    Frames(2);
    EXPECT_EQ(tween::ActiveCount(), active - 1);
}

TEST_F(KitControls, CameraKitLookAtEulerFacesAwayFromTheCameraAndKeepsItsRoll) {
    Build(R"({"name": "Main", "tag": "MainCamera", "position": [0, 2, -10], "components": [{"type": "Camera"}]},
             {"name": "Sign", "position": [3, 1, 0], "rotation": [0, 0, 30], "components": [{"type": "LookAtEuler"}]})");
    Node& sign = NodeOf("Sign");
    // The second position puts the camera on another side and height, so the sign has to turn
    // again while its roll of 30 stays.
    for (vec3 camPos : {vec3(0, 2, -10), vec3(-6, 5, -3)}) {
        NodeOf("Main").setPosition(camPos);
        Frames(1);
        const vec3 away = glm::normalize(sign.position() - camPos);
        EXPECT_NEAR(glm::dot(sign.forward(), away), 1.0f, 1e-5f);
        EXPECT_NEAR(sign.eulerAngles().z, 30.0f, 1e-3f);
    }
}

TEST_F(KitControls, CameraKitBounceSwingsBetweenItsYAndTheTop) {
    Build(R"({"name": "Ball", "position": [0, 0.5, 0], "components": [{"type": "BounceAnimation"}]},
             {"name": "AtTop", "position": [1, 2.24, 0], "components": [{"type": "BounceAnimation"}]})");
    Node& ball = NodeOf("Ball");
    float lo = 1e9f, hi = -1e9f;
    for (int f = 1; f <= 120; ++f) {
        Frames(1);
        lo = std::min(lo, ball.localPosition().y);
        hi = std::max(hi, ball.localPosition().y);
        // This one starts at the top height already, so its swing has no distance to cover.
        EXPECT_NEAR(NodeOf("AtTop").localPosition().y, 2.24f, 1e-6f);
        if (f == 30 || f == 90) { EXPECT_NEAR(ball.localPosition().y, 2.24f, 1e-4f) << f; }
        if (f == 60 || f == 120) { EXPECT_NEAR(ball.localPosition().y, 0.5f, 1e-4f) << f; }
        // Frame 15 is halfway through the 30-frame rise, where in-sine has covered 1 - cos(45°) =
        // 0.293 of the 1.74 units, giving a height of about 1.01.
        if (f == 15) { EXPECT_NEAR(ball.localPosition().y, 0.5f + 1.74f * (1 - std::cos(kPi / 4)), 1e-3f); }  // in-sine
    }
    EXPECT_GE(lo, 0.5f - 1e-5f);
    EXPECT_LE(hi, 2.24f + 1e-5f);
    // the endless bounce ends with its node
    EXPECT_EQ(tween::CountFor(ball), 1);
    const size_t active = tween::ActiveCount();
    w.Destroy(&ball.sceneObject());
    Frames(2);
    EXPECT_EQ(tween::ActiveCount(), active - 1);
}

TEST_F(KitControls, CameraKitScaleLoopPulsesAndItsDestroyStopsEveryTweenOnTheNode) {
    Build(R"({"name": "Gem", "position": [0, 1, 0], "scale": 2, "components": [
                {"type": "ScaleAnimationLoop"}, {"type": "BounceAnimation"}]})");
    Node& gem = NodeOf("Gem");
    Frames(42);  // 0.7 s
    EXPECT_NEAR(gem.localScale().x, 2.2f, 1e-4f);
    Frames(42);
    EXPECT_NEAR(gem.localScale().x, 2.0f, 1e-4f);
    // Runs on into the next pulse, so both tweens are partway when the component is destroyed and
    // a tween left running would show up as movement.
    Frames(10);
    // Destroys the component alone; the object and its bounce component remain, yet the node's
    // tween count must fall to 0.
    w.DestroyImmediate(&Get<ScaleAnimationLoop>("Gem"));
    const vec3 scale = gem.localScale();
    const float y = gem.localPosition().y;
    EXPECT_EQ(tween::CountFor(gem), 0);
    Frames(20);
    EXPECT_EQ(gem.localScale(), scale);   // where the tween had reached
    EXPECT_EQ(gem.localPosition().y, y);  // the bounce on the same node stopped too
    EXPECT_TRUE(w.Find("Gem"));
}
