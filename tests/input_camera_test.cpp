// Input and camera: the pointer's one-frame press and release, fingers' notification
// order and swipe deltas, scripted taps; the camera's projection both ways, the main
// camera lookup, and a scripted tap that hits the object it aims at.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/components/Camera.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"

using namespace hw;

namespace {

// Fixture shared by the pointer, finger and camera tests below, each suite name being an alias of
// it. GoogleTest builds a new one per test, so each test starts with its own engine. A test queues
// input, calls Frame() so the engine takes it in, then reads the static Input state or casts rays
// through a camera made by MakeCamera().
class EngineTest : public ::testing::Test {
protected:
    // Options() is static because it runs while the fixture is still being constructed, before
    // `engine` exists.
    EngineTest() : engine(Options()) {}
    static EngineOptions Options() {
        EngineOptions o = HallwayEngineOptions();
        // Leaves the build list out, so the tests place their own cameras and objects; the main
        // camera test relies on Camera::main() being null at its start.
        o.loadBuildList = false;
        return o;
    }
    // One step of 1/60 s. Queued input shows in Input only after this call, and one-frame states
    // such as PointerDown() last until the next one.
    void Frame() { engine.Step(1 / 60.0f); }
    World& world() { return engine.world(); }

    // The default tag is the one Camera::main() looks for; pass another to get a camera that it
    // passes over. The world owns the object, so the returned pointer is good only until that
    // object is destroyed.
    Camera* MakeCamera(vec3 pos, vec3 euler, const std::string& tag = "MainCamera") {
        SceneObject* o = world().CreateObject("Camera");
        o->setTag(tag);
        o->node().setPosition(pos);
        o->node().setEulerAngles(euler);
        return o->AddComponent<Camera>();
    }

    Engine engine{HallwayEngineOptions()};
};

// Compares per component, so `tol` bounds each axis and not the distance between the points.
void ExpectNear(vec3 a, vec3 b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// ---------------------------------------------------------------- pointer

using InputPointer = EngineTest;

struct PointerFrame {
    bool down, up, held;
};

// Reads the three states of the latest frame; call it after Frame() and before the next one, or a
// one-frame press or release is missed.
PointerFrame Sample() { return {Input::PointerDown(), Input::PointerUp(), Input::PointerHeld()}; }

TEST_F(InputPointer, PressAndReleaseAreTrueForExactlyOneFrame) {
    Input::QueuePointerDown({10, 20});
    Frame();
    PointerFrame f = Sample();
    EXPECT_TRUE(f.down && f.held && !f.up);
    EXPECT_EQ(Input::PointerPosition(), vec2(10, 20));
    Input::QueuePointerMove({30, 40});
    Frame();
    f = Sample();
    EXPECT_TRUE(!f.down && f.held && !f.up) << "down lasts one frame";
    EXPECT_EQ(Input::PointerPosition(), vec2(30, 40));
    Input::QueuePointerUp({35, 45});
    Frame();
    f = Sample();
    // In the release frame `held` is already false, so `up` is the only state that is true.
    EXPECT_TRUE(!f.down && !f.held && f.up);
    Frame();
    f = Sample();
    EXPECT_TRUE(!f.down && !f.held && !f.up) << "up lasts one frame";
    EXPECT_EQ(Input::PointerPosition(), vec2(35, 45)) << "the last position stays";
}

// A press and its release that arrive before one frame are a press in that frame and the
// release in the next (never both in one frame), per finger and for the pointer; a finger's
// later events wait behind them, in their order.
TEST_F(InputPointer, APressAndReleaseInOneFrameSpanTwoFrames) {
    struct Case {
        const char* what;
        std::function<void()> queue;      // before the first frame
        std::vector<std::string> frames;  // per frame: pointer d/u/h, then "finger:down/up"
    };
    // Shared and captured by value: the callbacks are not removed at the end of the test, so they
    // keep the string alive themselves.
    auto fingerLog = std::make_shared<std::string>();
    Input::OnFingerDown().AddUnowned(
        [fingerLog](const Finger& f) { *fingerLog += " " + std::to_string(f.id) + ":down"; });
    Input::OnFingerUp().AddUnowned([fingerLog](const Finger& f) { *fingerLog += " " + std::to_string(f.id) + ":up"; });
    const Case cases[] = {
        {"the mouse",
         [] {
             Input::QueuePointerDown({1, 1});
             Input::QueuePointerUp({2, 2});
         },
         {"dh -1:down", "u -1:up", "-"}},
        {"one finger",
         [] {
             Input::QueueFingerDown(4, {1, 1});
             Input::QueueFingerUp(4, {2, 2});
         },
         {"dh 4:down", "u 4:up", "-"}},
        {"one finger tapping twice",
         [] {
             // Four events of one finger take four frames, since neither a release nor the second
             // press may join the event before it.
             Input::QueueFingerDown(4, {1, 1});
             Input::QueueFingerUp(4, {1, 1});
             Input::QueueFingerDown(4, {3, 3});
             Input::QueueFingerUp(4, {3, 3});
         },
         {"dh 4:down", "u 4:up", "dh 4:down", "u 4:up", "-"}},
        {"two fingers, each tapping",
         [] {
             // Presses of different fingers may share a frame. Only a finger's own release has to
             // wait, so both downs come first and both ups follow together.
             Input::QueueFingerDown(4, {1, 1});
             Input::QueueFingerDown(5, {9, 9});
             Input::QueueFingerUp(4, {1, 1});
             Input::QueueFingerUp(5, {9, 9});
         },
         {"dh 4:down 5:down", "u 4:up 5:up", "-"}},
        {"the pointer's finger lifts as another presses",
         [this] {
             Input::QueueFingerDown(4, {1, 1});
             // Uses up finger 4's press before the sampled frames start; its "4:down" is cleared
             // from the log, so the first expected entry is the lift. Finger 5's press, queued in
             // the same batch, comes one frame later, which keeps the pointer's up and down apart.
             Frame();
             Input::QueueFingerUp(4, {1, 1});
             Input::QueueFingerDown(5, {9, 9});
         },
         {"u 4:up", "dh 5:down", "h"}},
        {"a scripted tap held for no frame",
         [] {
             // Even with a hold of 0 frames the press gets a frame of its own and the release
             // comes in the next.
             Input::QueueTap({5, 5}, 0);
         },
         {"dh -1:down", "u -1:up", "-"}},
    };
    for (const Case& c : cases) {
        // Drops what the previous case left, such as finger 5 still being held. The two
        // subscriptions made above have to survive this, as later cases still expect finger
        // entries.
        Input::Reset();
        c.queue();
        std::vector<std::string> seen;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            // Cleared before the step so that the log holds this frame's notifications alone.
            fingerLog->clear();
            Frame();
            PointerFrame f = Sample();
            // Builds the form used in `frames`: letters in the order d, u, h, or "-" for none,
            // then the log, whose entries bring their own leading space. A press by finger 4 gives
            // "dh" + " 4:down".
            std::string s = std::string(f.down ? "d" : "") + (f.up ? "u" : "") + (f.held ? "h" : "");
            seen.push_back((s.empty() ? "-" : s) + *fingerLog);
        }
        EXPECT_EQ(seen, c.frames) << c.what;
    }
}

TEST_F(InputPointer, ScriptedTapHoldsForTheGivenFrames) {
    // A hold of 2 puts the press in frame 1 and the release in frame 3; frame 2 has neither edge,
    // and a fourth frame shows that nothing repeats.
    Input::QueueTap({5, 5}, 2);
    std::vector<std::pair<bool, bool>> seen;  // (down, up) per frame
    for (int i = 0; i < 4; ++i) {
        Frame();
        seen.push_back({Input::PointerDown(), Input::PointerUp()});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}, {false, true}, {false, false}}));
}

TEST_F(InputPointer, TheFirstTouchDrivesThePointer) {
    Input::QueueFingerDown(7, {100, 100});
    Input::QueueFingerDown(8, {300, 300});
    Frame();
    EXPECT_TRUE(Input::PointerDown());
    EXPECT_EQ(Input::PointerPosition(), vec2(100, 100));
    Input::QueueFingerMove(8, {310, 310});
    Input::QueueFingerUp(8, {310, 310});
    Frame();
    EXPECT_TRUE(Input::PointerHeld()) << "a second finger neither moves nor releases the pointer";
    EXPECT_FALSE(Input::PointerUp());
    EXPECT_EQ(Input::PointerPosition(), vec2(100, 100));
    // The release carries its own position, and the pointer ends there without a separate move
    // event.
    Input::QueueFingerUp(7, {120, 90});
    Frame();
    EXPECT_TRUE(Input::PointerUp());
    EXPECT_EQ(Input::PointerPosition(), vec2(120, 90));
}

// ---------------------------------------------------------------- fingers

using InputFingers = EngineTest;

TEST_F(InputFingers, NotificationsComeDownThenUpdateThenUpWithSwipeDeltas) {
    std::vector<std::string> log;
    std::vector<vec2> scaled;
    // Makes a callback that logs its label and the finger's id, as in "down1". Updates also record
    // the scaled swipe, so `scaled` grows by one entry per finger per frame.
    auto note = [&](const char* what) {
        return [&log, &scaled, what](const Finger& f) {
            log.push_back(std::string(what) + std::to_string(f.id));
            if (std::string(what) == "update") scaled.push_back(f.swipeScaledDelta);
        };
    };
    int d = Input::OnFingerDown().AddUnowned(note("down"));
    Input::OnFingerUpdate().AddUnowned(note("update"));
    Input::OnFingerUp().AddUnowned(note("up"));

    Input::QueueFingerDown(1, {100, 100});
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"down1", "update1"}));
    log.clear();
    Frame();
    EXPECT_EQ(log, std::vector<std::string>{"update1"}) << "a held finger updates every frame";
    log.clear();

    Input::QueueFingerMove(1, {130, 60});
    Input::QueueFingerDown(2, {400, 400});
    Frame();
    // The order goes by kind first and finger second: finger 2's down precedes finger 1's update
    // although finger 1's move was queued earlier.
    EXPECT_EQ(log, (std::vector<std::string>{"down2", "update1", "update2"}));
    const Finger& one = Input::Fingers().front();
    // From (100, 100) to (130, 60) is (30, -40). Both deltas agree here because the finger had not
    // moved before this frame.
    EXPECT_EQ(one.swipeScreenDelta, vec2(30, -40));
    EXPECT_EQ(one.screenDelta, vec2(30, -40));
    EXPECT_EQ(one.startPosition, vec2(100, 100));
    // 540 x 960: the shorter side is 540, so a pixel counts 2 reference pixels
    EXPECT_FLOAT_EQ(Input::SwipeScale(), 2.0f);
    // This frame's updates were finger 1, then finger 2, so the last but one entry is finger 1's:
    // (30, -40) times the scale 2 is (60, -80).
    EXPECT_EQ(scaled[scaled.size() - 2], vec2(60, -80));
    EXPECT_EQ(scaled.back(), vec2(0, 0)) << "touching down without moving: no swipe";
    log.clear();

    Input::QueueFingerUp(1, {140, 60});
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"update1", "update2", "up1"}))
        << "the lifting finger updates last, then lifts";
    EXPECT_EQ(Input::Fingers().size(), 2u) << "a finger lifted this frame is still listed";
    log.clear();
    Frame();
    EXPECT_EQ(log, std::vector<std::string>{"update2"});
    EXPECT_EQ(Input::Fingers().size(), 1u);

    Input::OnFingerDown().Remove(d);
    // With a shorter side of 1080 a pixel counts as one reference pixel.
    engine.setScreenSize(1080, 1920);
    EXPECT_FLOAT_EQ(Input::SwipeScale(), 1.0f);
}

TEST_F(InputFingers, TheMouseIsAFingerWhileItsButtonIsHeld) {
    std::vector<int64_t> ups;
    Input::OnFingerUp().AddUnowned([&](const Finger& f) { ups.push_back(f.id); });
    Input::QueuePointerMove({5, 5});
    Frame();
    EXPECT_TRUE(Input::Fingers().empty()) << "hovering is no touch";
    EXPECT_EQ(Input::PointerPosition(), vec2(5, 5));
    Input::QueuePointerDown({10, 10});
    Frame();
    ASSERT_EQ(Input::Fingers().size(), 1u);
    EXPECT_TRUE(Input::Fingers()[0].isMouse);
    Input::QueuePointerUp({10, 10});
    Frame();
    EXPECT_EQ(ups, std::vector<int64_t>{Input::kMouseFingerId});
}

// ---------------------------------------------------------------- camera

using CameraProjection = EngineTest;

TEST_F(CameraProjection, ScreenPointsAndRaysRoundTrip) {
    Camera* cam = MakeCamera({1, 2, -10}, {10, 20, 0});
    vec2 points[] = {{270, 480}, {0, 0}, {540, 960}, {100, 800}, {530, 12}};
    for (vec2 p : points) {
        Ray r = cam->ScreenPointToRay(p);
        EXPECT_NEAR(glm::length(r.direction), 1.0f, 1e-5f);
        for (float d : {0.0f, 5.0f, 200.0f}) {
            vec3 s = cam->WorldToScreenPoint(r.GetPoint(d));
            EXPECT_NEAR(s.x, p.x, 1e-2f) << p.x << "," << p.y << " at " << d;
            EXPECT_NEAR(s.y, p.y, 1e-2f);
            // `s` carries the depth in z, without which a screen point could not be turned back
            // into one world point.
            vec3 back = cam->ScreenToWorldPoint(s);
            // The tolerance grows with the distance, from 0.001 at d = 0 to about 0.2 at d = 200,
            // as a small screen error spreads along the ray.
            ExpectNear(back, r.GetPoint(d), 1e-3f * (1 + d));
        }
    }
    // the ray starts on the near plane; the centre's ray is the camera's forward
    Ray centre = cam->ScreenPointToRay({270, 480});
    ExpectNear(centre.direction, cam->node().forward(), 1e-5f);
    ExpectNear(centre.origin, cam->node().position() + cam->node().forward() * 0.3f, 1e-5f);
    // The ray starts 0.3 in front of the camera and depth counts from the camera itself, so 7
    // along the ray is 7.3.
    EXPECT_NEAR(cam->WorldToScreenPoint(centre.GetPoint(7)).z, 7.3f, 1e-4f) << "depth along the view";
}

TEST_F(CameraProjection, RightAndUpOfTheCameraLandRightAndUpOnTheScreen) {
    struct Case {
        vec3 euler;
    };
    for (vec3 euler : {vec3(0), vec3(0, 90, 0), vec3(30, -45, 0), vec3(0, 180, 0)}) {
        Camera* cam = MakeCamera({0, 0, 0}, euler);
        const Node& n = cam->node();
        // This point projects to the screen's centre, (270, 480), so a step of one unit to a side
        // must land on that side of it.
        vec3 ahead = n.position() + n.forward() * 10.0f;
        vec3 right = cam->WorldToScreenPoint(ahead + n.right());
        vec3 left = cam->WorldToScreenPoint(ahead - n.right());
        vec3 up = cam->WorldToScreenPoint(ahead + n.up());
        vec3 down = cam->WorldToScreenPoint(ahead - n.up());
        EXPECT_GT(right.x, 270.0f);
        EXPECT_LT(left.x, 270.0f);
        EXPECT_GT(up.y, 480.0f);
        EXPECT_LT(down.y, 480.0f);
        EXPECT_LT(cam->WorldToScreenPoint(n.position() - n.forward()).z, 0.0f) << "behind the camera";
        // Each round makes another camera tagged as main; destroying it at once keeps them from
        // piling up.
        world().DestroyImmediate(&cam->sceneObject());
    }
    // the vertical field of view spans the screen's height
    Camera* cam = MakeCamera({0, 0, 0}, {0, 0, 0});
    // Half the height seen at depth 10 with a 60 degree vertical field of view: tan(30°) * 10 is
    // about 5.77. It must land on the top edge, and that value times 540/960, about 3.25, on the
    // right edge.
    float half = std::tan(30.0f * kDeg2Rad) * 10.0f;
    EXPECT_NEAR(cam->WorldToScreenPoint({0, half, 10}).y, 960.0f, 1e-2f);
    EXPECT_NEAR(cam->WorldToScreenPoint({half * 540.0f / 960.0f, 0, 10}).x, 540.0f, 1e-2f);
}

TEST_F(CameraProjection, MainCameraIsTheFirstEnabledActiveTaggedOne) {
    EXPECT_EQ(Camera::main(), nullptr);
    // Made first on purpose: if creation order alone decided, this one would be chosen over
    // `first`.
    Camera* other = MakeCamera({0, 0, 0}, {}, "Untagged");
    Camera* first = MakeCamera({1, 0, 0}, {});
    Camera* second = MakeCamera({2, 0, 0}, {});
    EXPECT_EQ(Camera::main(), first);
    first->setEnabled(false);
    EXPECT_EQ(Camera::main(), second);
    // Deactivates the object while the component stays enabled; the step above did the reverse, so
    // both ways of dropping out are covered.
    second->sceneObject().SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr) << "an untagged camera is never the main one";
    first->setEnabled(true);
    EXPECT_EQ(Camera::main(), first);
    (void)other;

    // the frame is drawn from the main camera
    first->fieldOfView = 45;
    first->backgroundColor = {1, 0, 0, 1};
    RenderFrame frame;
    engine.CollectFrame(frame);
    EXPECT_EQ(frame.fovY, 45.0f);
    EXPECT_EQ(frame.clearColor, vec4(1, 0, 0, 1));
    EXPECT_EQ(frame.cameraPosition, vec3(1, 0, 0));
    EXPECT_EQ(frame.view, first->viewMatrix());
}

TEST_F(CameraProjection, AScriptedTapOnAnObjectHitsIt) {
    MakeCamera({0, 3, -8}, {15, 0, 0});
    SceneObject* student = world().CreateObject("Student");
    student->node().setPosition({1.5f, 0.5f, 4});
    student->AddComponent<BoxCollider>()->center = {0, 0.5f, 0};
    SceneObject* wall = world().CreateObject("Wall");
    wall->node().setPosition({-2, 1, 6});
    wall->AddComponent<BoxCollider>()->size = {1, 3, 1};

    for (SceneObject* target : {student, wall}) {
        std::optional<vec2> p = Input::ScreenPointOf(*target);
        ASSERT_TRUE(p.has_value());
        Input::QueueTap(*p);
        Frame();
        ASSERT_TRUE(Input::PointerDown());
        RaycastHit hit;
        // The limit of 20 reaches both targets, which stand roughly 12 and 14 units from the
        // camera.
        ASSERT_TRUE(Physics::Raycast(Camera::main()->ScreenPointToRay(Input::PointerPosition()), hit, 20));
        // Compares addresses, so the ray must hit this very object and not the other collider.
        EXPECT_EQ(&hit.sceneObject(), target);
        // Lets the tap move on before the next one is queued, whose press has to show in the very
        // next frame.
        Frame();
    }
    SceneObject* behind = world().CreateObject("Behind");
    // The camera stands at z = -8 looking towards +z, so this object is behind it and has no
    // screen point to tap.
    behind->node().setPosition({0, 3, -20});
    EXPECT_FALSE(Input::ScreenPointOf(*behind).has_value());
}

}  // namespace
