// Frame time, fixed-step time and the time scale. Delta and fixed delta follow the time
// scale; the fixed step is 0.02 s of scaled time. Inside FixedUpdate, deltaTime() reads
// the fixed step, as engines do.
#pragma once
#include <atomic>
#include <cstdint>

namespace hw {

class Time {
public:
    // scaled seconds since start; also read by the analytics sender thread for its trace lines
    static double time() { return time_.load(std::memory_order_relaxed); }
    static float deltaTime() { return inFixed_ ? fixedDeltaTime_ : deltaTime_; }
    static float fixedDeltaTime() { return fixedDeltaTime_; }
    static double fixedTime() { return fixedTime_; }
    static float timeScale() { return timeScale_; }
    static void setTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
    static double unscaledTime() { return unscaledTime_; }
    static float unscaledDeltaTime() { return unscaledDelta_; }
    static uint64_t frameCount() { return frame_; }
    static int targetFrameRate() { return targetFrameRate_; }
    static void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }

    // the frame loop's side
    static void Reset();
    static void BeginFrame(float unscaledDelta);  // advances frame counter and clocks
    static bool NextFixedStep();                  // true while a fixed step is due
    static void SetInFixed(bool on) { inFixed_ = on; }

private:
    static inline std::atomic<double> time_{0};
    static inline double unscaledTime_ = 0, fixedTime_ = 0, fixedAccum_ = 0;
    static inline float deltaTime_ = 0, unscaledDelta_ = 0, fixedDeltaTime_ = 0.02f, timeScale_ = 1;
    static inline uint64_t frame_ = 0;
    static inline int targetFrameRate_ = 60;
    static inline bool inFixed_ = false;
};

}  // namespace hw
