// The engine's limits on the numbers it is given: time scales and step lengths, layer
// numbers, tween parameters, and a cross-fade asked for while the game is paused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

using namespace hw;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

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
        double advance;        // game time the step moves
        uint64_t frames;       // frames it runs
        const char* refusal;   // the log line's words, logged once for two refusals
    };
    const float frame = 1 / 60.f;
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
        Time::setTimeScale(c.scale);
        Time::setTimeScale(c.scale);
        double t0 = Time::time();
        uint64_t f0 = Time::frameCount();
        engine.Step(c.dt);  // a step that never returned is what these cases are about
        engine.Step(c.dt);
        EXPECT_NEAR(Time::time() - t0, 2 * c.advance, 1e-6);
        EXPECT_EQ(Time::frameCount() - f0, 2 * c.frames);
        EXPECT_LE(Time::fixedTime(), 2 * c.advance + 1e-6);  // no fixed step beyond the time it covers
        if (c.refusal) EXPECT_EQ(log.count(c.refusal), 1);
        else EXPECT_EQ(log.lines().size(), 0u);
        Time::setTimeScale(1);
    }
    // a run at 1 fps: every frame one second, none cut
    Engine engine{Opts()};
    engine.Run(3.0, 1);
    EXPECT_NEAR(Time::time(), 3.0, 1e-6);
    EXPECT_EQ(Time::frameCount(), 3u);
}

}  // namespace
