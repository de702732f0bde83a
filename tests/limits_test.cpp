// The engine's limits on the numbers it is given: time scales and step lengths, layer
// numbers, tween parameters, and a cross-fade asked for while the game is paused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/Registration.h"
#include "engine/anim/ClipPlayer.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/World.h"
#include "engine/tween/Tween.h"

using namespace hw;

namespace {

// Feeds a running engine numbers outside its limits and checks that they are refused or capped,
// with the earlier state left standing. The table tests build an Engine for each case, apply the
// value, step some frames and then read Time, node poses, clip weights and captured log lines.
// Time is reached through static calls and so is shared between engines, which is why scales are
// put back and times compared as differences. Refused values are often given twice, because the
// log must name them once.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The frame rate matters beyond pacing, since it also sets the cap on one step: 60 gives 0.25 s
// and 2 gives 0.5 s.
EngineOptions Opts(int frameRate = 60) {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    o.frameRate = frameRate;
    return o;
}

// ---- time

TEST(Limits, ANonFiniteTimeScaleOrStepIsRefusedAndOneStepAdvancesAtMostItsCap) {
    Log::SetEcho(false);
    struct Case {
        const char* what;
        int frameRate;
        float scale, dt;
        // Expected for one step. The test takes two, so it compares against double this value.
        double advance;       // game time the step moves
        uint64_t frames;      // frames it runs
        // Null means the case is legal or merely capped, and then nothing at all may be logged.
        const char* refusal;  // the log line's words, logged once for two refusals
    };
    const float frame = 1 / 60.f;
    // A refused scale leaves the scale at 1, so the frame still runs, while a refused step runs no
    // frame. The cap applies after scaling: 1/60 s times 1e30 still moves game time by 0.25 s.
    for (Case c : {
             Case{"a NaN time scale", 60, kNaN, frame, frame, 1, "time scale"},
             Case{"an infinite time scale", 60, kInf, frame, frame, 1, "time scale"},
             Case{"a time scale of -inf", 60, -kInf, frame, frame, 1, "time scale"},
             Case{"a NaN step", 60, 1, kNaN, 0, 0, "step of"},
             Case{"an infinite step", 60, 1, kInf, 0, 0, "step of"},
             Case{"a step of -inf", 60, 1, -kInf, 0, 0, "step of"},
             Case{"a step of 1e5 s: a quarter of a second, the rest dropped", 60, 1, 1e5f, 0.25, 1, nullptr},
             Case{"a time scale of 1e30", 60, 1e30f, frame, 0.25, 1, nullptr},
             Case{"one frame at 60 fps, as before", 60, 1, frame, frame, 1, nullptr},
             Case{"one frame at 2 fps is not cut", 2, 1, 0.5f, 0.5, 1, nullptr},
             Case{"a long stall at 2 fps: one frame of it", 2, 1, 30.0f, 0.5, 1, nullptr},
         }) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Engine engine{Opts(c.frameRate)};
        // Set twice so that the log count below can tell one report per run from one report per
        // call.
        Time::setTimeScale(c.scale);
        Time::setTimeScale(c.scale);
        // Baselines taken after the scale is set, so that the checks measure just the two steps.
        double t0 = Time::time();
        uint64_t f0 = Time::frameCount();
        engine.Step(c.dt);  // a step that never returned is what these cases are about
        engine.Step(c.dt);
        EXPECT_NEAR(Time::time() - t0, 2 * c.advance, 1e-6);
        EXPECT_EQ(Time::frameCount() - f0, 2 * c.frames);
        EXPECT_LE(Time::fixedTime(), 2 * c.advance + 1e-6);  // no fixed step beyond the time it covers
        // The cap is the larger of a quarter second and one frame: 1/60 s is below 0.25, but at 2
        // fps a frame of 0.5 s has to pass whole.
        EXPECT_FLOAT_EQ(engine.maxStep(), c.frameRate == 60 ? 0.25f : 0.5f);
        if (c.refusal) EXPECT_EQ(log.count(c.refusal), 1);
        else EXPECT_EQ(log.lines().size(), 0u);
        // The scale is static state, so it goes back to 1 before the next case builds its engine.
        Time::setTimeScale(1);
    }
    // a run at 1 fps: every frame one second, none cut
    Engine engine{Opts()};
    // The options say 60 fps, but the rate given to Run decides the cap here. With a cap of 0.25 s
    // the three frames would reach 0.75 s instead of 3.
    engine.Run(3.0, 1);
    EXPECT_NEAR(Time::time(), 3.0, 1e-6);
    EXPECT_EQ(Time::frameCount(), 3u);
}

// ---- layers

TEST(Limits, ALayerPastTheMasksWidthIsRefusedWhereItIsSet) {
    Log::SetEcho(false);
    Engine engine{Opts()};
    SceneObject* box = engine.world().CreateObject("box");
    box->AddComponent<BoxCollider>();
    box->node().setPosition({0, 0, 5});
    auto hits = [](LayerMask mask) {
        RaycastHit hit;
        return Physics::Raycast(vec3(0), vec3(0, 0, 1), hit, 100, mask);
    };
    // Valid layers are 0 to 31, one per mask bit. Shifting a 32-bit value by a number outside that
    // range is undefined in C++, so such a layer must not reach a mask.
    for (int layer : {-1, 32, 40, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(layer);
        // A known layer is set before the capture starts, which lets the checks show that a
        // refusal keeps the old value.
        box->setLayer(7);
        LogCapture log;
        box->setLayer(layer);
        EXPECT_EQ(box->layer(), 7);
        EXPECT_EQ(log.count("is refused"), 1);
        // The two casts ask the physics as well as the object: the box answers to bit 7 and to no
        // other bit.
        EXPECT_TRUE(hits(LayerMask{1 << 7}));
        EXPECT_FALSE(hits(LayerMask{~(1 << 7)}));
    }
    for (int layer : {0, 31}) {
        SCOPED_TRACE(layer);
        box->setLayer(layer);
        EXPECT_EQ(box->layer(), layer);
        // The shift is unsigned because layer 31 uses the top bit, which a signed 1 cannot be
        // shifted into portably.
        EXPECT_TRUE(hits(LayerMask{int(1u << layer)}));
        EXPECT_FALSE(hits(LayerMask{int(~(1u << layer))}));
    }
    // Even a mask with all bits set must say no, so contains has to check the range before it
    // looks at a bit.
    for (int layer : {-1, 32, 40}) EXPECT_FALSE(LayerMask::Everything().contains(layer)) << layer;
}

// ---- tween parameters

TEST(Limits, ATweenWithANonFiniteParameterIsRefusedWhereItIsGiven) {
    Log::SetEcho(false);
    struct Case {
        const char* what;
        // Receives both possible targets, and each case uses one of them: the node, or the float
        // for the plain value tweens.
        std::function<Tween(Node&, float&)> make;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"punch elasticity NaN",
              [](Node&n, float&) {
                  return tween::PunchPosition(n, {1, 0, 0}, 1, 10, kNaN);
              }},
             {"punch elasticity inf",
              [](Node&n, float&) {
                  return tween::PunchScale(n, {1, 1, 1}, 1, 10, kInf);
              }},
             {"punch of inf",
              [](Node&n, float&) {
                  return tween::PunchRotation(n, {kInf, 0, 0}, 1);
              }},
             {"shake randomness NaN", [](Node&n, float&) { return tween::ShakePosition(n, 1, 1, 10, kNaN); }},
             {"shake strength NaN",
              [](Node&n, float&) {
                  return tween::ShakeRotation(n, 1, {0, kNaN, 0});
              }},
             {"shake duration inf",
              [](Node&n, float&) {
                  return tween::ShakeScale(n, kInf, {1, 1, 1});
              }},
             {"move to NaN",
              [](Node&n, float&) {
                  return tween::Move(n, {0, kNaN, 0}, 1);
              }},
             {"move for an infinite time", [](Node&n, float&) { return tween::MoveX(n, 5, kInf); }},
             {"rotate to -inf the shortest way",
              [](Node&n, float&) { return tween::Rotate(n, vec3(-kInf, 0, 0), 1, RotateMode::Shortest); }},
             {"look at with a NaN up",
              [](Node&n, float&) {
                  return tween::LookAt(n, {0, 0, 9}, 1, {0, kNaN, 0});
              }},
             {"a value to NaN", [](Node&, float&v) { return tween::To(v, kNaN, 1); }},
             {"a value for a NaN time", [](Node&, float&v) { return tween::To(v, 3, kNaN); }},
         }) {
        SCOPED_TRACE(c.what);
        Engine engine{Opts()};
        Node& n = engine.world().CreateObject("n")->node();
        float value = 1;
        LogCapture log;
        // Made twice: both handles must come back inactive, yet the log names the refusal once.
        Tween t = c.make(n, value);
        Tween again = c.make(n, value);
        EXPECT_FALSE(t.IsActive());
        EXPECT_FALSE(again.IsActive());
        EXPECT_EQ(log.count("refused"), 1);   // the first refusal of the run
        t.SetEase(Ease::Linear).SetLoops(2);  // an inactive handle takes every call
        // 90 frames are 1.5 s, longer than the finite durations in the table, so a tween that had
        // started anyway would have moved something by now.
        for (int i = 0; i < 90; ++i) engine.Step(1 / 60.f);
        EXPECT_EQ(n.position(), vec3(0));
        EXPECT_EQ(n.localScale(), vec3(1));
        // glm's quaternion constructor takes w first, so this is the identity rotation.
        EXPECT_EQ(n.localRotation(), quat(1, 0, 0, 0));
        EXPECT_EQ(value, 1);
    }
    // a delay that never ends is refused on its own: the tween keeps the delay it had
    Engine engine{Opts()};
    Node& n = engine.world().CreateObject("n")->node();
    Tween t = tween::MoveX(n, 5, 0.5f).SetDelay(0.1f);
    t.SetDelay(kNaN);
    t.SetDelay(kInf);
    // The delay of 0.1 s and the move of 0.5 s end after about 36 frames, well inside these 60.
    // Had either bad delay been taken, the tween would still be waiting.
    for (int i = 0; i < 60; ++i) engine.Step(1 / 60.f);
    EXPECT_FALSE(t.IsActive());
    EXPECT_FLOAT_EQ(n.position().x, 5);
}

// ---- a cross-fade while paused

// a looping clip that holds the player's node at x
ClipRef HoldClip(const std::string& name, float x) {
    // The clip has a single key at time 0, so its pose is the same at any moment and the node's x
    // tells which clip is posing it. A parse error fails the test but the clip is still returned.
    auto c = std::make_shared<Clip>();
    std::string err;
    auto text = "{\"length\": 1, \"looping\": true, \"tracks\": [{\"path\": \"\", \"position\": [[0, [" +
                nlohmann::json(x).dump() + ", 0, 0]]]}]}";
    EXPECT_TRUE(ParseClip(nlohmann::json::parse(text), name, *c, err)) << err;
    return c;
}

TEST(Limits, APausedFrameNeitherEndsNorAdvancesACrossFade) {
    Log::SetEcho(false);
    struct Case {
        const char* what;
        // With -1 the game pauses before CrossFade is called, with 0 straight after it. 9 frames
        // are 0.15 s, half of the 0.3 s fade.
        int runningFramesBeforePause;  // of the fade, before the game pauses
    };
    const float frame = 1 / 60.f;
    for (Case c : {Case{"asked for during a paused frame", -1}, Case{"paused on the fade's first frame", 0},
                   Case{"paused halfway through the fade", 9}}) {
        SCOPED_TRACE(c.what);
        Engine engine{Opts()};
        ClipPlayer& p = *engine.world().CreateObject("girl")->AddComponent<ClipPlayer>();
        ClipState* a = p.Play(HoldClip("a", 0));
        engine.Step(frame);
        if (c.runningFramesBeforePause < 0) Time::setTimeScale(0);
        ClipState* b = p.CrossFade(HoldClip("b", 4), 0.3f);
        for (int i = 0; i < c.runningFramesBeforePause; ++i) engine.Step(frame);
        Time::setTimeScale(0);
        // Read once the pause is on, so the ten paused frames can be compared exactly, without a
        // tolerance.
        float wa = a->weight(), wb = b->weight();
        for (int i = 0; i < 10; ++i) engine.Step(frame);
        EXPECT_EQ(a->weight(), wa);  // a step of 0 moves no weight
        EXPECT_EQ(b->weight(), wb);
        Time::setTimeScale(1);
        // 30 frames are 0.5 s, enough for the whole 0.3 s fade even if none of it ran before the
        // pause.
        for (int i = 0; i < 30; ++i) engine.Step(frame);
        EXPECT_EQ(b->weight(), 1);
        EXPECT_EQ(a->weight(), 0);
        EXPECT_FLOAT_EQ(p.node().localPosition().x, 4);  // the incoming clip poses the node
    }
    // two cross-fades asked for in one pause: the last one wins, the first never sounds
    Engine engine{Opts()};
    ClipPlayer& p = *engine.world().CreateObject("girl")->AddComponent<ClipPlayer>();
    ClipState* a = p.Play(HoldClip("a", 0));
    engine.Step(frame);
    Time::setTimeScale(0);
    ClipState* b = p.CrossFade(HoldClip("b", 4), 0.3f);
    engine.Step(frame);
    // Asked for while b's fade has had no game time, so b must end at weight 0 beside a. Any
    // weight left on either would pull x below 8.
    ClipState* c = p.CrossFade(HoldClip("c", 8), 0.3f);
    engine.Step(frame);
    Time::setTimeScale(1);
    for (int i = 0; i < 30; ++i) engine.Step(frame);
    EXPECT_EQ(a->weight(), 0);
    EXPECT_EQ(b->weight(), 0);
    EXPECT_EQ(c->weight(), 1);
    EXPECT_FLOAT_EQ(p.node().localPosition().x, 8);
}

}  // namespace
