// Tweens: the ease table, timing (first step, delay, loops, speed, zero duration),
// kill semantics and stale handles, targets that die, punch, shake, Euler rotation the
// short way, generic getter/setter tweens, and callbacks that create or kill tweens.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/tween/Tween.h"

using namespace hw;

namespace {

// With this step Frames(30) is half a second and Frames(60) one second, which is how the frame
// counts below map to tween durations.
constexpr float kDt = 1 / 60.f;

// The game's own options with loadBuildList switched off; the tests make the nodes they need
// themselves.
EngineOptions Opts() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    return o;
}

// gtest builds a new fixture for each test, so every test gets its own engine and world. Nodes
// come from MakeNode, and tweens advance only when the engine is stepped, through Frames or
// directly.
class TweenTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetEcho(false); }
    // The time scale is static state that outlives the fixture's engine.
    // TimeScaleAndUnscaledTweens leaves it at 0, which would freeze the scaled tweens of whatever
    // test runs next.
    void TearDown() override { Time::setTimeScale(1); }
    // The returned reference points into an object held by the world, so it must not be used once
    // that object is destroyed. Names may repeat: the table tests call this in a loop with the
    // default name.
    Node& MakeNode(const char* name = "n", vec3 pos = vec3(0)) {
        SceneObject* o = w.CreateObject(name);
        o->node().setPosition(pos);
        return o->node();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(kDt);
    }
    // Declared before w, because members are initialised in declaration order and w binds to this
    // engine's world.
    Engine engine{Opts()};
    World& w = engine.world();
};

// Double precision keeps float error out of the expected values. Since it is computed at run time,
// kEases is filled during static initialisation, but its size is still a compile-time constant.
double Pi() { return std::acos(-1.0); }

// Reference curves written in Penner's (t, b, c, d) form, in double.
double RefOutBounce(double t) {
    // Four parabolas of the same steepness, each shifted to its own low point and meeting at
    // height 1. For t = 0.5 the second one applies: 0.5 - 1.5/2.75 = -0.04545, and 7.5625 times
    // its square is 0.015625, plus 0.75 gives 0.765625.
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

struct EaseCase {
    Ease ease;
    double atHalf;  // value at t = 0.5
    // False for the elastic, back and bounce families, which overshoot or fall back on the way, so
    // the rising check is skipped for them.
    bool monotonic;
};

// One row per ease. The in-out rows are all 0.5, because their two halves are symmetric about the
// middle; the power families follow from 0.5 raised to the power, such as 0.5^5 = 0.03125 for
// InQuint and one minus that for OutQuint.
const EaseCase kEases[] = {
    {Ease::Linear, 0.5, true},
    {Ease::InSine, 1 - std::cos(Pi() / 4), true},
    {Ease::OutSine, std::sin(Pi() / 4), true},
    {Ease::InOutSine, 0.5, true},
    {Ease::InQuad, 0.25, true},
    {Ease::OutQuad, 0.75, true},
    {Ease::InOutQuad, 0.5, true},
    {Ease::InCubic, 0.125, true},
    {Ease::OutCubic, 0.875, true},
    {Ease::InOutCubic, 0.5, true},
    {Ease::InQuart, 0.0625, true},
    {Ease::OutQuart, 0.9375, true},
    {Ease::InOutQuart, 0.5, true},
    {Ease::InQuint, 0.03125, true},
    {Ease::OutQuint, 0.96875, true},
    {Ease::InOutQuint, 0.5, true},
    {Ease::InExpo, std::pow(2.0, -5), true},
    {Ease::OutExpo, 1 - std::pow(2.0, -5), true},
    {Ease::InOutExpo, 0.5, true},
    {Ease::InCirc, 1 - std::sqrt(0.75), true},
    {Ease::OutCirc, std::sqrt(0.75), true},
    {Ease::InOutCirc, 0.5, true},
    // amplitude 1, period 0.3: -(2^(10(t-1)) sin((t-1-p/4) 2pi/p))
    {Ease::InElastic, -std::pow(2.0, -5) * std::sin((0.5 - 1 - 0.075) * 2 * Pi() / 0.3), false},
    {Ease::OutElastic, std::pow(2.0, -5) * std::sin((0.5 - 0.075) * 2 * Pi() / 0.3) + 1, false},
    {Ease::InOutElastic, 0.5, false},
    // overshoot s = 1.70158: t^2 ((s+1) t - s)
    {Ease::InBack, 0.25 * (2.70158 * 0.5 - 1.70158), false},
    {Ease::OutBack, 1 + 0.25 * (2.70158 * -0.5 + 1.70158), false},
    {Ease::InOutBack, 0.5, false},
    {Ease::InBounce, 1 - RefOutBounce(0.5), false},
    {Ease::OutBounce, RefOutBounce(0.5), false},
    {Ease::InOutBounce, 0.5, false},
};

}  // namespace

// ---- eases
TEST(TweenEase, EveryEaseMatchesItsFormulaAtTheEndsAndTheMiddle) {
    // Adding an ease to the enum without a row in the table stops the build here, so no ease goes
    // untested.
    static_assert(sizeof(kEases) / sizeof(kEases[0]) == size_t(Ease::Count));
    for (const auto& c : kEases) {
        SCOPED_TRACE(EaseName(c.ease));
        EXPECT_NEAR(EaseValue(c.ease, 0), 0, 1e-6);
        EXPECT_NEAR(EaseValue(c.ease, 1), 1, 1e-6);
        EXPECT_NEAR(EaseValue(c.ease, 0.5f), c.atHalf, 2e-5);
        if (c.monotonic) {
            float prev = 0;
            // Walks the curve in steps of a thousandth and lets each value fall short of the last
            // by 1e-6 at most, so that float rounding on the nearly flat stretches does not count
            // as a drop.
            for (int i = 1; i <= 1000; ++i) {
                float v = EaseValue(c.ease, i / 1000.f);
                ASSERT_GE(v, prev - 1e-6f) << "at " << i / 1000.f;
                prev = v;
            }
        }
        // Name and parser must agree both ways: the text EaseName gives has to parse back to the
        // same ease.
        Ease parsed;
        ASSERT_TRUE(ParseEase(EaseName(c.ease), parsed));
        EXPECT_EQ(parsed, c.ease);
    }
}

TEST(TweenEase, OutCurvesMirrorTheirInCurves) {
    // out(t) = 1 - in(1 - t) across every family; in-out follows in() on its first half
    // where the family uses the same constants for both
    for (int f = 0; f < 10; ++f) {
        // Relies on the enum's layout: Linear at 0, then ten families in the order In, Out, InOut.
        // f = 0 gives 1, 2, 3 and f = 9 gives 28, 29, 30. Reordering the enum breaks this
        // arithmetic.
        Ease in = Ease(1 + 3 * f), out = Ease(2 + 3 * f), inOut = Ease(3 + 3 * f);
        SCOPED_TRACE(EaseName(in));
        for (float t : {0.1f, 0.25f, 0.4f, 0.7f, 0.9f}) {
            EXPECT_NEAR(EaseValue(out, t), 1 - EaseValue(in, 1 - t), 1e-5);
            // The first half of an in-out curve is the in curve squeezed to half its width and
            // height. For the quadratic at t = 0.25 that is in(0.5) / 2 = 0.125.
            if (in != Ease::InElastic && in != Ease::InBack && t < 0.5f) {
                EXPECT_NEAR(EaseValue(inOut, t), EaseValue(in, 2 * t) / 2, 1e-5);
            }
        }
    }
    Ease e;
    EXPECT_FALSE(ParseEase("outquad", e));
}

// ---- timing
TEST_F(TweenTest, DefaultIsOutQuadAndTheFirstStepComesInTheFrameOfCreation) {
    Node& n = MakeNode();
    int completed = 0;
    Tween t = tween::Move(n, {10, 0, 0}, 1).OnComplete([&] { ++completed; });
    EXPECT_EQ(n.position().x, 0);  // nothing moves before the tween phase
    for (int k = 1; k < 60; ++k) {
        engine.Step(kDt);
        float p = k / 60.f;
        // p (2 - p) is the OutQuad formula, so at frame 30 the node should stand at 10 * 0.5 * 1.5
        // = 7.5. A first step that came a frame late would miss the tolerance on the first check.
        ASSERT_NEAR(n.position().x, 10 * p * (2 - p), 1e-3) << "frame " << k;
        ASSERT_TRUE(t.IsActive());
    }
    engine.Step(kDt);
    // Compared exactly: the last step has to land on the end value itself, not on a sum of small
    // steps near it.
    EXPECT_EQ(n.position(), vec3(10, 0, 0));
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(t.IsActive());
    Frames(3);
    EXPECT_EQ(completed, 1);
}

// The start value is read when the delay runs out, not when the tween is made. Were it read at
// creation, the move to x = 4 during the delay would be lost and the tween would start from 0.
TEST_F(TweenTest, DelayCapturesTheStartWhenTheDelayEnds) {
    Node& n = MakeNode();
    Tween t = tween::MoveX(n, 10, 1).SetDelay(0.5f).SetEase(Ease::Linear);
    Frames(20);
    EXPECT_EQ(n.position().x, 0);
    EXPECT_FALSE(t.IsStarted());
    n.setPosition({4, 0, 0});  // where the tween will start from
    Frames(10);                // 0.5 s: the delay ends, the leftover of that frame is 0
    EXPECT_TRUE(t.IsStarted());
    EXPECT_NEAR(n.position().x, 4, 1e-3);
    Frames(30);
    // Half of the one second after the delay has passed, so the node has covered half the way from
    // 4 to 10 and stands at 7.
    EXPECT_NEAR(n.position().x, 4 + 6 * 0.5f, 1e-3);
    Frames(30);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(n.position().x, 10);
}

// Samples each loop type at the same moments. In its second loop Restart begins again at 0, Yoyo
// runs backwards from 8, and Incremental carries on from 8, so at 1.25 s they read 2, 6 and 10. A
// Yoyo's resting place depends on the loop count: 0 after two loops, 8 after three.
TEST_F(TweenTest, LoopTypes) {
    struct Case {
        LoopType type;
        int loops;
        float at[4];  // value at 0.5 s, 1.25 s, 1.75 s and after the last loop (linear, 0 -> 8 in 1 s)
    };
    const Case cases[] = {
        {LoopType::Restart, 2, {4, 2, 6, 8}},
        {LoopType::Yoyo, 2, {4, 6, 2, 0}},
        {LoopType::Yoyo, 3, {4, 6, 2, 8}},
        {LoopType::Incremental, 2, {4, 10, 14, 16}},
    };
    for (const auto& c : cases) {
        // Packs type and loop count into one number for the failure message: the tens are the enum
        // value, the last digit is the loops.
        SCOPED_TRACE(int(c.type) * 10 + c.loops);
        tween::KillAll();
        Node& n = MakeNode();
        int completed = 0;
        Tween t =
            tween::MoveLocalX(n, 8, 1).SetEase(Ease::Linear).SetLoops(c.loops, c.type).OnComplete([&] { ++completed; });
        Frames(30);
        EXPECT_NEAR(n.localPosition().x, c.at[0], 1e-3);
        // 30 + 45 frames make 1.25 s, and the next 30 make 1.75 s, both inside the second loop.
        Frames(45);
        EXPECT_NEAR(n.localPosition().x, c.at[1], 1e-3);
        EXPECT_EQ(t.CompletedLoops(), 1);
        Frames(30);
        EXPECT_NEAR(n.localPosition().x, c.at[2], 1e-3);
        // More than enough frames to finish, whatever the loop count, so this also shows that a
        // finished tween leaves its value alone and completes only once.
        Frames(60 * c.loops);
        EXPECT_EQ(n.localPosition().x, c.at[3]);
        EXPECT_EQ(completed, 1);
    }
}

TEST_F(TweenTest, EndlessYoyoSwingsBetweenStartAndEndAndEndsWithItsNode) {
    Node& n = MakeNode("bounce", {0, 1, 0});
    Tween t = tween::MoveLocalY(n, 2.24f, 0.5f).SetEase(Ease::InSine).SetLoops(-1, LoopType::Yoyo);
    // Both start outside the range of the swing, so the first frame replaces them.
    float lo = 10, hi = -10;
    for (int i = 0; i < 600; ++i) {
        engine.Step(kDt);
        lo = std::min(lo, n.localPosition().y);
        hi = std::max(hi, n.localPosition().y);
    }
    EXPECT_NEAR(lo, 1, 1e-3);
    EXPECT_NEAR(hi, 2.24f, 1e-3);
    // 600 frames are 10 s, and each swing one way lasts 0.5 s and counts as a loop.
    EXPECT_EQ(t.CompletedLoops(), 20);
    // No one kills the tween here. The following step has to notice that its node is gone and drop
    // it, otherwise an endless tween would stay in the runner forever.
    w.DestroyImmediate(&n.sceneObject());
    engine.Step(kDt);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(tween::ActiveCount(), 0u);
}

// In speed-based mode the last argument is units per second, and the duration is worked out from
// the distance once the start value is known. From (1, 2, 3) to (4, 6, 3) is 5 units, so 2.5 units
// per second takes 2 s.
TEST_F(TweenTest, SpeedBasedDurationIsFixedAtTheStart) {
    Node& n = MakeNode("n", {1, 2, 3});
    Tween t = tween::Move(n, {4, 6, 3}, 2.5f).SetSpeedBased().SetEase(Ease::Linear);  // distance 5
    engine.Step(kDt);
    EXPECT_FLOAT_EQ(t.Duration(), 2);
    Frames(59);
    EXPECT_NEAR(glm::distance(n.position(), vec3(1, 2, 3)), 2.5f, 1e-3);
    Frames(60);
    EXPECT_FALSE(t.IsActive());

    struct Holder : Object {
        int points = 10;
    } h;
    // The same rule holds for a single int: from 10 to 40 at 15 per second is 30 / 15 = 2 s.
    Tween c = tween::To(
                  h, [&] { return h.points; }, [&](int v) { h.points = v; }, 40, 15)
                  .SetSpeedBased();
    engine.Step(kDt);
    EXPECT_FLOAT_EQ(c.Duration(), 2);
}

// A duration of zero still waits for the step. The value is unchanged right after creation, then
// one step applies it, runs the completion and removes the tween.
TEST_F(TweenTest, ZeroDurationAppliesAtTheNextStep) {
    Node& n = MakeNode();
    int completed = 0;
    tween::ScaleZ(n, 3, 0).OnComplete([&] { ++completed; });
    EXPECT_EQ(n.localScale().z, 1);
    engine.Step(kDt);
    EXPECT_EQ(n.localScale().z, 3);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(tween::ActiveCount(), 0u);
}

// Both tweens write x in every frame, and the one created later writes last, so its value is what
// remains. Once it ends after 0.5 s, the longer one is no longer overwritten and its positive
// value shows again.
TEST_F(TweenTest, LaterTweensOfOnePropertyWin) {
    Node& n = MakeNode();
    tween::MoveX(n, 10, 1);
    tween::MoveX(n, -10, 0.5f);
    Frames(15);
    EXPECT_LT(n.position().x, 0);
    Frames(30);  // the second is done: the first drives alone
    EXPECT_GT(n.position().x, 0);
}

TEST_F(TweenTest, SnappingAndIntRoundHalfAwayFromZero) {
    Node& n = MakeNode();
    tween::MoveX(n, 10, 1).SetEase(Ease::Linear).SetSnapping();
    struct Holder : Object {
        int up = 0, down = 0;
    } h;
    std::vector<int> ups, downs;
    tween::To(
        h, [&] { return h.up; },
        [&](int v) {
            h.up = v;
            ups.push_back(v);
        },
        10, 1)
        .SetEase(Ease::Linear);
    tween::To(
        h, [&] { return h.down; },
        [&](int v) {
            h.down = v;
            downs.push_back(v);
        },
        -10, 1)
        .SetEase(Ease::Linear);
    // A step of 0.25 is exact in binary, so the values hit 2.5, 5, 7.5 and 10 precisely and the
    // halves really test the rounding. With 1/60 s steps they could fall on either side.
    for (int i = 0; i < 4; ++i) {
        engine.Step(0.25f);
        EXPECT_EQ(n.position().x, std::round(2.5f * (i + 1)));
    }
    // Exactly four entries each, so the setter runs once per step. -2.5 becomes -3, which tells
    // rounding away from zero apart from rounding up.
    EXPECT_EQ(ups, (std::vector<int>{3, 5, 8, 10}));
    EXPECT_EQ(downs, (std::vector<int>{-3, -5, -8, -10}));
}

TEST_F(TweenTest, TimeScaleAndUnscaledTweens) {
    Node& a = MakeNode("a");
    Node& b = MakeNode("b");
    tween::MoveX(a, 1, 1);
    tween::MoveX(b, 1, 1).SetUnscaledTime();
    // At scale 0 the frames still run but scaled time stands still, so a never leaves 0 while b
    // goes through half of its second.
    Time::setTimeScale(0);
    Frames(30);
    EXPECT_EQ(a.position().x, 0);
    EXPECT_GT(b.position().x, 0.5f);
}

// The time spent paused does not count: 30 frames before the pause and 30 after it make up the
// full second, and the 30 between them change nothing.
TEST_F(TweenTest, PauseHoldsAndPlayResumes) {
    Node& n = MakeNode();
    Tween t = tween::MoveX(n, 1, 1).SetEase(Ease::Linear);
    Frames(30);
    t.Pause();
    Frames(30);
    EXPECT_NEAR(n.position().x, 0.5f, 1e-3);
    EXPECT_FALSE(t.IsPlaying());
    t.Play();
    Frames(30);
    EXPECT_FALSE(t.IsActive());
}

// ---- kill
TEST_F(TweenTest, KillStopsWhereItStandsWithoutCompletion) {
    Node& n = MakeNode();
    int completed = 0, updates = 0;
    Tween t = tween::MoveX(n, 10, 1).OnComplete([&] { ++completed; }).OnUpdate([&] { ++updates; });
    Frames(30);
    float x = n.position().x;
    t.Kill();
    Frames(60);
    EXPECT_EQ(n.position().x, x);
    EXPECT_EQ(completed, 0);
    // One update for each step before the kill, and none for the kill itself.
    EXPECT_EQ(updates, 30);
    EXPECT_FALSE(t.IsActive());

    // Kill(true) jumps to the end and completes, once
    Tween u = tween::MoveX(n, -3, 1).SetLoops(3, LoopType::Incremental).OnComplete([&] { ++completed; });
    u.Kill(true);
    // The end of an incremental tween lies all three loops away. From x = 7.5 each loop adds -3 -
    // 7.5 = -10.5, so it lands on -24. This tween was never stepped, so Kill(true) has to take the
    // start value itself.
    EXPECT_FLOAT_EQ(n.position().x, x + 3 * (-3 - x));
    EXPECT_EQ(completed, 1);
    u.Kill(true);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, StaleHandlesAreNoOpsEvenWhenTheSlotIsReused) {
    Node& n = MakeNode();
    // Zero duration makes it end in the next step, which leaves a handle to a finished tween.
    Tween old = tween::MoveX(n, 1, 0);
    engine.Step(kDt);
    ASSERT_FALSE(old.IsActive());
    Tween fresh = tween::MoveY(n, 1, 1);  // likely the same slot
    old.Kill();
    // If these calls reached the new tween through a reused slot, a delay of 5 s would keep it
    // from finishing in the 60 frames below.
    old.SetDelay(5).SetLoops(-1);
    EXPECT_TRUE(fresh.IsActive());
    Frames(60);
    EXPECT_FALSE(fresh.IsActive());
    EXPECT_EQ(n.position().y, 1);
    // A handle that was never given a tween has to accept the same calls and report itself
    // inactive.
    Tween never;
    never.Kill();
    EXPECT_FALSE(never.IsActive());
}

TEST_F(TweenTest, KillByTargetReachesEveryTweenOfThatNodeOnly) {
    Node& hand = MakeNode("hand");
    Node& arm = MakeNode("arm");
    tween::Move(hand, {1, 1, 1}, 0.33f);
    tween::MoveLocal(hand, {0, 0, 0}, 0.65f).SetDelay(0.4f);
    tween::Rotate(hand, vec3(0, 90, 0), 1);
    Tween armScale = tween::ScaleX(arm, 0.0088f, 0.33f);
    Frames(5);
    vec3 handAt = hand.position();
    // The count includes the tween that is still in its delay: only 5 of its 24 waiting frames
    // have passed.
    EXPECT_EQ(tween::CountFor(hand), 3);
    EXPECT_EQ(tween::KillAll(hand), 3);
    EXPECT_FALSE(tween::IsTweening(hand));
    EXPECT_TRUE(armScale.IsActive());
    // One second is past the 0.4 s delay, so a surviving return tween would have begun to pull the
    // hand to the origin by now.
    Frames(60);
    EXPECT_EQ(hand.position(), handAt);  // the pending return home went too
    EXPECT_FLOAT_EQ(arm.localScale().x, 0.0088f);

    // complete = true: jump to the ends, completions in creation order
    std::vector<int> order;
    tween::MoveX(hand, 5, 1).OnComplete([&] { order.push_back(1); });
    // Completing skips the rest of a delay too: this tween has not begun, yet its end value and
    // its completion are both applied.
    tween::ScaleY(hand, 2, 1).SetDelay(3).OnComplete([&] { order.push_back(2); });
    EXPECT_EQ(tween::KillAll(hand, true), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(hand.position().x, 5);
    EXPECT_EQ(hand.localScale().y, 2);
}

TEST_F(TweenTest, ATweenOnADestroyedTargetDiesSilently) {
    Node& n = MakeNode();
    int calls = 0;
    Tween t = tween::MoveX(n, 10, 1).OnComplete([&] { ++calls; }).OnUpdate([&] { ++calls; });
    Frames(2);
    w.Destroy(&n.sceneObject());  // at the end of the frame: this frame still steps it
    engine.Step(kDt);
    // Two updates from the first two frames and one from the frame in which the destroy was
    // requested. The tween then ends with no completion and no further update.
    EXPECT_EQ(calls, 3);
    engine.Step(kDt);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(calls, 3);

    // a getter/setter tween on a component target never touches it again
    struct Fill : Object {
        float amount = 0;
    };
    // Allocated by hand so that the test chooses when the target dies. After the delete, seen
    // dangles, so the runner must check the target before it calls either the getter or the
    // setter.
    auto* fill = new Fill;
    float* seen = &fill->amount;
    int sets = 0;
    tween::To(
        *fill, [=] { return *seen; },
        [=, &sets](float v) {
            *seen = v;
            ++sets;
        },
        1.f, 1.f);
    engine.Step(kDt);
    EXPECT_EQ(sets, 1);
    delete fill;
    engine.Step(kDt);
    EXPECT_EQ(sets, 1);
    EXPECT_EQ(tween::ActiveCount(), 0u);
}

TEST_F(TweenTest, CallbacksMayCreateAndKillTweens) {
    Node& n = MakeNode();
    // Declared ahead of the tweens because the callbacks capture the handles by reference and read
    // them only when they run, after the assignments.
    Tween self, other, chained;
    other = tween::MoveZ(n, 5, 1);
    self = tween::MoveX(n, 1, 1)
               .OnUpdate([&] {
                   other.Kill();
                   self.Kill();  // its own update: stops it, no completion
               })
               .OnComplete([] { FAIL() << "a killed tween completed"; });
    tween::MoveY(n, 1, 0.1f).OnComplete([&] {
        chained = tween::MoveY(n, 0, 0.1f);                   // steps first in the next frame
        for (int i = 0; i < 50; ++i) tween::ScaleX(n, 2, 1);  // grow the pool mid-step
    });
    // an update callback that replaces itself: the new one runs from the next step
    int first = 0, second = 0;
    Tween swap;
    swap = tween::ScaleZ(n, 3, 1).OnUpdate([&] {
        ++first;
        swap.OnUpdate([&] { ++second; });
    });
    engine.Step(kDt);
    EXPECT_FALSE(self.IsActive());
    EXPECT_FALSE(other.IsActive());
    Frames(5);
    ASSERT_TRUE(chained.IsActive());
    EXPECT_FALSE(chained.IsStarted());
    engine.Step(kDt);
    EXPECT_TRUE(chained.IsStarted());
    // The 50 scale tweens, the chained one and swap. The move that created the chained tween has
    // completed, and self and other were killed in the first frame.
    EXPECT_EQ(tween::ActiveCount(), 52u);
    EXPECT_EQ(first, 1);
    // Seven steps have run in all: the first belongs to the old callback, the other six to its
    // replacement.
    EXPECT_EQ(second, 6);
}

// A tween's own update callback may complete or kill it, in every way there is: the
// tween ends at once, the running callback is not entered again, the completion runs
// at most once, and the frame goes on (later tweens still step).
TEST_F(TweenTest, AnUpdateCallbackMayCompleteOrKillItsOwnTween) {
    enum How { KillTrue, CompleteIt, KillAllComplete, KillPlain, KillAllPlain, CompleteTwice };
    struct Case {
        const char* name;
        How how;
        int loops;         // -1: endless
        bool fromOutside;  // the first update comes from an outside Kill(true)
        // A negative value means there is no fixed end, and the test then only checks that the
        // node stopped short of 4. The three incremental loops end at 3 * 4 = 12.
        float endX;        // where the node stands after it
        int completions;
    };
    const Case cases[] = {
        {"Kill(true) in its update", KillTrue, 1, false, 4, 1},
        {"Complete() in its update", CompleteIt, 1, false, 4, 1},
        {"KillAll(target, true) in its update", KillAllComplete, 1, false, 4, 1},
        {"Complete() twice in its update", CompleteTwice, 1, false, 4, 1},
        {"Complete() of an endless yoyo in its update", CompleteIt, -1, false, 4, 1},
        {"Complete() of three incremental loops", CompleteIt, 3, false, 12, 1},
        {"Complete() inside an outside Kill(true)", CompleteIt, 1, true, 4, 1},
        {"KillAll(target, true) inside an outside Kill(true)", KillAllComplete, 1, true, 4, 1},
        {"Kill() inside an outside Kill(true)", KillPlain, 1, true, 4, 0},
        {"KillAll(target) in its update", KillAllPlain, 1, false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node& n = MakeNode();
        Node& other = MakeNode("other");
        int updates = 0, completions = 0;
        // When the call comes from outside, the callback only counts during the ordinary first
        // step. It is armed afterwards, so that its action happens inside the update that
        // Kill(true) itself triggers.
        bool armed = !c.fromOutside;
        Tween self;
        self = tween::MoveX(n, 4, 1)
                   .OnUpdate([&] {
                       ++updates;
                       if (!armed) return;
                       switch (c.how) {
                           case KillTrue:
                               self.Kill(true);
                               break;
                           case CompleteIt:
                               self.Complete();
                               break;
                           case KillAllComplete:
                               tween::KillAll(n, true);
                               break;
                           case KillPlain:
                               self.Kill();
                               break;
                           case KillAllPlain:
                               tween::KillAll(n);
                               break;
                           case CompleteTwice:
                               self.Complete();
                               self.Complete();
                               break;
                       }
                   })
                   .OnComplete([&] {
                       ++completions;
                       // Completing again from within the completion must do nothing. If it were
                       // let through, the callback would call itself without end.
                       self.Complete();
                   });
        if (c.loops != 1) self.SetLoops(c.loops, c.loops < 0 ? LoopType::Yoyo : LoopType::Incremental);
        // Created after self, so it steps after it in the same frame. In the cases stepped
        // normally, its movement shows that the frame went on past the tween that ended itself.
        Tween later = tween::MoveY(other, 1, 1);
        if (c.fromOutside) {
            engine.Step(kDt);  // started, one update already
            updates = 0;
            armed = true;
            ASSERT_NO_THROW(self.Kill(true));
        } else {
            ASSERT_NO_THROW(engine.Step(kDt));
        }
        EXPECT_FALSE(self.IsActive());
        EXPECT_EQ(updates, 1);
        // A plain Kill() inside an outside Kill(true) cancels the completion, yet the node is
        // already at 4, because the end value is written before the update callback runs.
        EXPECT_EQ(completions, c.completions);
        if (c.endX >= 0) EXPECT_FLOAT_EQ(n.position().x, c.endX);
        else EXPECT_LT(n.position().x, 4.0f);  // a plain kill stops where it stands
        EXPECT_TRUE(later.IsActive());
        EXPECT_GT(other.position().y, 0.0f);
        // the runner is sound afterwards: its pools are reused without trouble
        ASSERT_NO_THROW(Frames(70));
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(completions, c.completions);
        EXPECT_FALSE(later.IsActive());
        // These last 3 frames each and take up places freed by the tweens above. The 5 frames that
        // follow have to finish them all and leave nothing active.
        for (int i = 0; i < 4; ++i) tween::MoveZ(n, 1, 0.05f).OnUpdate([] {}).OnComplete([] {});
        ASSERT_NO_THROW(Frames(5));
        EXPECT_EQ(tween::ActiveCount(), 0u);
    }
}

// A loop shorter than the time step never holds up a frame: an endless one ends at
// most one loop per frame, and finite ones still end when their time is up.
TEST_F(TweenTest, LoopsShorterThanTheStepNeverHoldUpAFrame) {
    struct Case {
        const char* name;
        std::function<Tween(Node&)> make;
        int endsAfterFrames;  // 0: endless, still running
        // The limit of one applies to endless tweens. Finite ones get 1 << 30, in effect no limit,
        // because they must catch up: loops of 5e-7 s fit about 33,333 times into one frame.
        int maxLoopsPerFrame;
    };
    const Case cases[] = {
        {"endless restart of 1e-30 s", [](Node& n) { return tween::MoveX(n, 1, 1e-30f).SetLoops(-1); }, 0, 1},
        {"endless yoyo of 1e-9 s", [](Node& n) { return tween::MoveX(n, 1, 1e-9f).SetLoops(-1, LoopType::Yoyo); }, 0,
         1},
        {"endless incremental of 1e-7 s",
         [](Node& n) { return tween::MoveX(n, 1, 1e-7f).SetLoops(-1, LoopType::Incremental); }, 0, 1},
        {"endless speed-based over 1e-6 units",
         [](Node& n) { return tween::MoveX(n, n.position().x + 1e-6f, 1000).SetSpeedBased().SetLoops(-1); }, 0, 1},
        {"endless punch of 1e-8 s", [](Node& n) { return tween::PunchPosition(n, vec3(1, 0, 0), 1e-8f).SetLoops(-1); },
         0, 1},
        {"endless shake of 1e-8 s", [](Node& n) { return tween::ShakePosition(n, 1e-8f).SetLoops(-1); }, 0, 1},
        {"endless 1/200 s loop", [](Node& n) { return tween::MoveX(n, 1, 1 / 200.f).SetLoops(-1); }, 0, 1},
        // 0.5 s in all: done in the frame in which 0.5 s have passed, not before
        {"a million loops of 5e-7 s", [](Node& n) { return tween::MoveX(n, 1, 5e-7f).SetLoops(1000000); }, 30, 1 << 30},
        {"50 loops of 0.01 s", [](Node& n) { return tween::MoveX(n, 1, 0.01f).SetLoops(50, LoopType::Yoyo); }, 30,
         1 << 30},
        {"a million incremental loops of 1e-9 s",
         [](Node& n) { return tween::MoveX(n, 1, 1e-9f).SetLoops(1000000, LoopType::Incremental); }, 1, 1 << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node& n = MakeNode();
        Tween t = c.make(n);
        int frames = 0, lastLoops = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (; frames < 60 && t.IsActive(); ++frames) {
            engine.Step(kDt);
            // Leaves before the counter goes up, so a tween that ends in the 30th frame gives
            // frames = 29. That is why the check below compares frames + 1.
            if (!t.IsActive()) break;
            int loops = t.CompletedLoops();
            EXPECT_LE(loops - lastLoops, c.maxLoopsPerFrame);
            lastLoops = loops;
            // With durations as small as 1e-30 s, dividing by the duration could give infinity or
            // NaN, which must not reach the node.
            EXPECT_TRUE(std::isfinite(n.position().x));
        }
        // A generous limit on real time, which catches a runner that works through the tiny loops
        // one at a time in every frame.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        if (c.endsAfterFrames == 0) {
            EXPECT_TRUE(t.IsActive());
            EXPECT_GE(t.CompletedLoops(), 30);  // it keeps looping, once a frame
            t.Kill(true);                       // and completes at once when asked
            EXPECT_FALSE(t.IsActive());
        } else {
            EXPECT_FALSE(t.IsActive());
            EXPECT_EQ(frames + 1, c.endsAfterFrames);
        }
        tween::KillAll(n);
    }
}

// ---- punch and shake
TEST_F(TweenTest, PunchSwingsAroundItsStartWithFallingStrengthAndReturns) {
    // With elasticity 1 the node swings to both sides of its start; with 0 it only goes out in the
    // punch direction and comes back, so it never falls below the start.
    for (float elasticity : {1.0f, 0.0f}) {
        SCOPED_TRACE(elasticity);
        Node& n = MakeNode("p", {2, 0, 0});
        tween::PunchPosition(n, {1, 0, 0}, 1, 10, elasticity);
        std::vector<float> xs;
        for (int i = 0; i < 60; ++i) {
            engine.Step(kDt);
            xs.push_back(n.position().x - 2);
        }
        float hi = *std::max_element(xs.begin(), xs.end());
        float lo = *std::min_element(xs.begin(), xs.end());
        EXPECT_NEAR(hi, 1, 0.05);
        if (elasticity == 0) {
            EXPECT_GE(lo, -1e-5);
        } else EXPECT_LT(lo, -0.5f);
        EXPECT_EQ(n.position(), vec3(2, 0, 0));
        EXPECT_EQ(tween::ActiveCount(), 0u);
        // swings shrink: the peaks on each side fall
        std::vector<float> peaks;
        // Collects the local maxima of the distance from the start. Strictly greater than the
        // frame before but only at least equal to the one after means that a flat top is counted
        // once, and the 1e-3 floor leaves out the noise near rest.
        for (size_t i = 1; i + 1 < xs.size(); ++i)
            if (std::abs(xs[i]) > std::abs(xs[i - 1]) && std::abs(xs[i]) >= std::abs(xs[i + 1]) &&
                std::abs(xs[i]) > 1e-3f)
                peaks.push_back(std::abs(xs[i]));
        ASSERT_GE(peaks.size(), elasticity == 0 ? 3u : 6u);
        for (size_t i = 1; i < peaks.size(); ++i) EXPECT_LT(peaks[i], peaks[i - 1] + 1e-4f);
    }
    // the bar's punch: two segments in 0.15 s, the scale settles where it began
    Node& bar = MakeNode("bar");
    bar.setLocalScale({1, 0.5f, 1});
    tween::PunchScale(bar, {0, 0.2f, 0}, 0.15f, 10, 1);
    Frames(3);
    EXPECT_GT(bar.localScale().y, 0.5f);
    // The 10 frames in all are one more than the 9 that 0.15 s needs.
    Frames(7);
    EXPECT_EQ(bar.localScale(), vec3(1, 0.5f, 1));
}

TEST_F(TweenTest, ShakeStaysWithinItsStrengthAndEndsAtTheStart) {
    // A fixed seed makes the random directions repeatable, so the thresholds below cannot fail by
    // chance and the path can be compared with a second run.
    Random::Seed(7);
    Node& n = MakeNode("player", {1, 2, 3});
    tween::ShakePosition(n, 0.5f, 0.85f, 10, 90, false, true);
    float moved = 0;
    std::vector<vec3> path;
    for (int i = 0; i < 30; ++i) {
        engine.Step(kDt);
        vec3 d = n.position() - vec3(1, 2, 3);
        path.push_back(d);
        // The strength limits each axis on its own.
        for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(d[k]), 0.85f + 1e-4f);
        moved = std::max(moved, glm::length(d));
    }
    EXPECT_GT(moved, 0.3f);
    EXPECT_EQ(n.position(), vec3(1, 2, 3));
    // fade-out: the late part of the shake is smaller than the early part
    float early = 0, late = 0;
    for (int i = 0; i < 10; ++i) early = std::max(early, glm::length(path[i]));
    for (int i = 20; i < 29; ++i) late = std::max(late, glm::length(path[i]));
    EXPECT_LT(late, early);

    // the same seed draws the same shake; a zero axis never moves
    Random::Seed(7);
    // This shake is created before the flat one, since both draw from the same seeded generator.
    // Another shake put in front of it would use up draws and change the path being compared.
    Node& m = MakeNode("again", {1, 2, 3});
    tween::ShakePosition(m, 0.5f, 0.85f, 10, 90, false, true);
    Node& flat = MakeNode("flat");
    tween::ShakeLocalPosition(flat, 0.5f, {0.5f, 0, 0});
    for (int i = 0; i < 30; ++i) {
        engine.Step(kDt);
        ASSERT_EQ(m.position() - vec3(1, 2, 3), path[i]);
        ASSERT_EQ(flat.localPosition().y, 0);
        ASSERT_EQ(flat.localPosition().z, 0);
    }
}

// ---- rotation
TEST_F(TweenTest, EulerRotationTurnsEachAngleTheShortWay) {
    Node& n = MakeNode();
    n.setEulerAngles({0, 350, 0});
    tween::Rotate(n, vec3(0, 10, 0), 1).SetEase(Ease::Linear);
    for (int i = 0; i < 60; ++i) {
        engine.Step(kDt);
        float y = n.eulerAngles().y;
        // From 350 to 10 the short way is 20 degrees up through 0, so each angle on the way is at
        // least 350 or at most 10. The long way would pass through 180.
        ASSERT_TRUE(y >= 349.99f || y <= 10.01f) << y;
    }
    EXPECT_NEAR(DeltaAngle(n.eulerAngles().y, 10), 0, 1e-3);

    // 270 is reached by turning -90; Beyond360 spins the raw difference
    Node& a = MakeNode("a");
    Node& b = MakeNode("b");
    tween::RotateLocal(a, vec3(0, 270, 0), 1).SetEase(Ease::Linear);
    tween::RotateLocal(b, vec3(0, 720, 0), 1, RotateMode::Beyond360).SetEase(Ease::Linear);
    Frames(15);
    // A quarter of the way through -90 is -22.5, read back as 337.5. For b the raw 720 is kept, so
    // a quarter is 180.
    EXPECT_NEAR(a.localEulerAngles().y, 360 - 22.5f, 1e-2);
    EXPECT_NEAR(b.localEulerAngles().y, 180, 1e-2);
    Frames(45);
    EXPECT_NEAR(a.localEulerAngles().y, 270, 1e-2);

    // rotations about two axes: each angle on its own short way, not the quaternion arc
    Node& c = MakeNode("c");
    Node& d = MakeNode("d");
    tween::Rotate(c, vec3(38, -1.54f, 46), 0.5f).SetEase(Ease::Linear);
    tween::Rotate(d, vec3(38, -1.54f, 46), 0.5f, RotateMode::Shortest).SetEase(Ease::Linear);
    Frames(15);
    vec3 half = vec3(19, -0.77f, 23);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1 instead of comparing components.
    EXPECT_NEAR(glm::abs(glm::dot(c.rotation(), EulerToQuat(half))), 1, 1e-5);
    Frames(15);
    EXPECT_NEAR(glm::abs(glm::dot(c.rotation(), EulerToQuat({38, -1.54f, 46}))), 1, 1e-5);
    // The two modes may take different paths but must end in the same orientation.
    EXPECT_NEAR(glm::abs(glm::dot(d.rotation(), c.rotation())), 1, 1e-5);
}

TEST_F(TweenTest, LookAtTurnsAlongTheShortestArcToFaceThePoint) {
    Node& n = MakeNode("t", {0, 0, 0});
    tween::LookAt(n, {5, 0, 0}, 0.5f).SetEase(Ease::Linear);
    Frames(15);
    vec3 f = n.forward();
    // Halfway through a 90 degree turn the node faces 45 degrees, so the x part of its forward
    // direction is sin(45°), about 0.707.
    EXPECT_NEAR(f.x, std::sin(kPi / 4), 1e-3);  // halfway between +Z and +X
    EXPECT_NEAR(f.y, 0, 1e-4);
    Frames(15);
    EXPECT_NEAR(glm::distance(n.forward(), vec3(1, 0, 0)), 0, 1e-4);
}

// ---- generic values
TEST_F(TweenTest, GetterSetterAndDirectValueTweens) {
    struct Widget : Object {
        vec4 color{1, 1, 1, 0};
        vec2 anchored{0, -500};
    };
    Widget ui;
    int updates = 0;
    tween::To(
        ui, [&] { return ui.color; }, [&](vec4 c) { ui.color = c; }, vec4(1, 1, 1, 0.3f), 0.5f)
        .OnUpdate([&] { ++updates; });
    // Here the tween writes the member directly, without getter or setter, and ui is passed as
    // well so that the tween has a target.
    tween::To(ui, ui.anchored, vec2(0, 0), 0.5f).SetEase(Ease::InOutBack);
    vec3 plain(0);
    // No owner is given, so nothing can tell the tween that the variable has gone. It has to live
    // until the tween ends, which the 30 frames below see to.
    tween::To(plain, vec3(1, 2, 3), 0.5f);
    Frames(30);
    EXPECT_FLOAT_EQ(ui.color.w, 0.3f);
    // InOutBack overshoots on the way, but the last step still sets the exact end value.
    EXPECT_EQ(ui.anchored, vec2(0, 0));
    EXPECT_EQ(plain, vec3(1, 2, 3));
    EXPECT_EQ(updates, 30);
    // kill by a component target
    tween::To(ui, ui.anchored, vec2(5, 5), 1);
    tween::To(
        ui, [&] { return ui.color.x; }, [&](float v) { ui.color.x = v; }, 0.f, 1.f);
    // The earlier tweens on ui have finished, so just these two are left, and killing by target
    // finds both the direct and the getter/setter kind.
    EXPECT_EQ(tween::KillAll(ui), 2);
}
