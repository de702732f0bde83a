// Routines: waits of every length resume at the right frame and never early (huge and
// non-finite lengths included), and the timer wheel gives memory back after a burst.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/routine/Routine.h"

using namespace hw;

namespace {

struct Sleeper : Behaviour {
    int resumed = 0;
    Routine Sleep(float s, bool unscaled) {
        if (unscaled) co_await WaitUnscaled{s};
        else co_await Wait{s};
        ++resumed;
    }
    Routine Ticks(int n) {
        for (int i = 0; i < n; ++i) co_await NextFrame{};
    }
};

EngineOptions Opts() {
    EngineOptions o = HallwayEngineOptions();
    o.loadBuildList = false;
    return o;
}

class RoutineTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetEcho(false); }
    // A frame of dt seconds: only the clock and the routine phase, so that the clock can
    // jump by years without running physics steps for them.
    static void Frame(double dt) {
        Time::BeginFrame(float(dt));
        Routines::RunDue();
    }
    Engine engine{Opts()};
    World& w = engine.world();
};

}  // namespace

TEST_F(RoutineTest, HugeAndNonFiniteWaitsNeverResumeEarly) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float seconds;
        bool refused;  // logged as refused, and waits for ever
    };
    const Case cases[] = {
        {"infinity", inf, false}, {"the largest float", FLT_MAX, false},
        {"1e17 s", 1e17f, false}, {"1e30 s", 1e30f, false},
        {"NaN", nan, true},       {"negative NaN", -nan, true},
    };
    for (bool unscaled : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unscaled ? " (unscaled)" : " (scaled)"));
            LogCapture log;
            auto* s = w.CreateObject("s")->AddComponent<Sleeper>();
            size_t before = Routines::RunningCount();
            s->StartRoutine(s->Sleep(c.seconds, unscaled));
            EXPECT_EQ(Routines::RunningCount(), before + 1);
            for (int i = 0; i < 10; ++i) Frame(1 / 60.0);
            for (int i = 0; i < 50; ++i) Frame(1e6);  // fifty jumps of eleven days
            Frame(1e12);                              // and one of thirty thousand years
            Frame(1e15);
            EXPECT_EQ(s->resumed, 0);
            EXPECT_EQ(Routines::RunningCount(), before + 1);  // still waiting
            EXPECT_EQ(log.contains("NaN"), c.refused);
            w.DestroyImmediate(&s->sceneObject());
            EXPECT_EQ(Routines::RunningCount(), before);
        }
    }
}

TEST_F(RoutineTest, LongFiniteWaitsStillResumeOnTime) {
    struct Case {
        const char* name;
        float seconds;
        double step;
        int framesUntil;
    };
    const Case cases[] = {
        {"0.3 s in 1/60 s frames", 0.3f, 1 / 60.0, 18},
        {"5 s (past the wheel) in 1/10 s frames", 5.0f, 0.1, 50},
        {"1e5 s in 1000 s frames", 1e5f, 1000, 100},
        {"1e9 s in 1e7 s frames", 1e9f, 1e7, 100},
        {"-inf: the next frame", -std::numeric_limits<float>::infinity(), 1 / 60.0, 1},
    };
    for (bool unscaled : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unscaled ? " (unscaled)" : " (scaled)"));
            auto* s = w.CreateObject("s")->AddComponent<Sleeper>();
            s->StartRoutine(s->Sleep(c.seconds, unscaled));
            int frames = 0;
            while (s->resumed == 0 && frames < 1000) {
                Frame(c.step);
                ++frames;
            }
            EXPECT_EQ(frames, c.framesUntil);
            w.DestroyImmediate(&s->sceneObject());
        }
    }
}

// After a burst of waits has resumed, the scheduler holds about what it held before:
// the wheel's slots, its later-waits heap and the frame pool give their peak back.
TEST_F(RoutineTest, TheTimerWheelGivesMemoryBackAfterABurst) {
    struct Case {
        const char* name;
        float first, spread;
        bool unscaled;
    };
    const Case cases[] = {
        {"all in one slot", 0.5f, 0, false},
        {"spread over the wheel", 0.01f, 3.9f, false},
        {"beyond the wheel (the later heap)", 10, 20, false},
        {"unscaled, spread", 0.01f, 3.9f, true},
    };
    auto* s = w.CreateObject("s")->AddComponent<Sleeper>();
    for (int i = 0; i < 3; ++i) Frame(1 / 60.0);
    Routines::TrimPools();
    const size_t idle = Routines::ReservedBytes();
    const int n = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < n; ++i) s->StartRoutine(s->Sleep(c.first + c.spread * float(i) / n, c.unscaled));
        size_t peak = Routines::ReservedBytes();
        EXPECT_GT(peak, idle + size_t(n) * 24);  // the burst is really held
        for (int f = 0; f < 60 * 40 && s->resumed < n; ++f) Frame(1 / 60.0);
        ASSERT_EQ(s->resumed, n);
        s->resumed = 0;
        Routines::TrimPools();  // what a scene change does
        // what stays is bounded by the wheels (a few entries per slot), not by the burst
        EXPECT_LT(Routines::ReservedBytes(), idle + (2u << 20))
            << "held " << Routines::ReservedBytes() << " after a peak of " << peak << " (idle " << idle << ")";
        for (int f = 0; f < 10; ++f) Frame(1 / 60.0);
    }
}
