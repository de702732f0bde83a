// Frame time, fixed-step time and the time scale. Delta and fixed delta follow the time
// scale; the fixed step is 0.02 s of scaled time. Inside FixedUpdate, deltaTime() reads
// the fixed step, as engines do.
//
// Limits: a time scale that is not a finite number is refused (the scale stays as it
// was; the first refusal of a run is logged). The engine's Step caps each frame (see
// Engine::maxStep): BeginFrame's maxDelta bounds the unscaled and the scaled delta alike,
// so no frame queues more than maxDelta / 0.02 fixed steps.
#pragma once
#include <atomic>
#include <cstdint>
#include <limits>

namespace hw {

class Time {
public:
    // scaled seconds since start; also read by the analytics sender thread for its trace lines
    static double time() { return time_.load(std::memory_order_relaxed); }
    static float deltaTime() { return inFixed_ ? fixedDeltaTime_ : deltaTime_; }
    static float fixedDeltaTime() { return fixedDeltaTime_; }
    static double fixedTime() { return fixedTime_; }
    static float timeScale() { return timeScale_; }
    static void setTimeScale(float s);  // negative: 0; not finite: refused
    static double unscaledTime() { return unscaledTime_; }
    static float unscaledDeltaTime() { return unscaledDelta_; }
    static uint64_t frameCount() { return frame_; }
    static int targetFrameRate() { return targetFrameRate_; }
    static void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }

    // the frame loop's side
    static void Reset();
    // advances frame counter and clocks; a delta (unscaled, or scaled) past maxDelta
    // counts as maxDelta, one that is not finite as 0
    static void BeginFrame(float unscaledDelta, float maxDelta = std::numeric_limits<float>::infinity());
    static bool NextFixedStep();  // true while a fixed step is due
    static void SetInFixed(bool on) { inFixed_ = on; }

private:
    static inline std::atomic<double> time_{0};
    static inline double unscaledTime_ = 0, fixedTime_ = 0, fixedAccum_ = 0;
    static inline float deltaTime_ = 0, unscaledDelta_ = 0, fixedDeltaTime_ = 0.02f, timeScale_ = 1;
    static inline uint64_t frame_ = 0;
    static inline int targetFrameRate_ = 60;
    static inline bool inFixed_ = false, scaleRefused_ = false;
};

}  // namespace hw
