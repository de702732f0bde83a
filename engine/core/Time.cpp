/*
 * Holds the clocks as static state: BeginFrame adds each frame's scaled delta to an accumulator,
 * and repeated NextFixedStep calls drain it one fixed step at a time, the remainder carrying into
 * the next frame.
 */
#include "engine/core/Time.h"

#include <cmath>
#include <string>

#include "engine/core/Log.h"

namespace hw {

void Time::Reset() {
    time_.store(0, std::memory_order_relaxed);
    unscaledTime_ = fixedTime_ = fixedAccum_ = 0;
    deltaTime_ = unscaledDelta_ = 0;
    fixedDeltaTime_ = 0.02f;
    timeScale_ = 1;
    frame_ = 0;
    targetFrameRate_ = 60;
    inFixed_ = false;
    scaleRefused_ = false;
}

void Time::setTimeScale(float s) {
    if (!std::isfinite(s)) {
        if (!scaleRefused_)
            Log::Warning("time: a time scale of " + std::to_string(s) + " is refused (it must be a finite number)");
        scaleRefused_ = true;
        return;
    }
    timeScale_ = s < 0 ? 0 : s;
}

void Time::BeginFrame(float unscaledDelta, float maxDelta) {
    ++frame_;
    // fmin ignores a NaN operand, so without this a NaN delta would count as the whole maxDelta.
    if (!std::isfinite(unscaledDelta)) unscaledDelta = 0;
    unscaledDelta = std::fmin(unscaledDelta, maxDelta);
    unscaledDelta_ = unscaledDelta;
    unscaledTime_ += unscaledDelta;
    // Capped again after scaling: a delta of 0.1 at scale 5 under a cap of 0.2 gives 0.2, not 0.5.
    deltaTime_ = std::fmin(unscaledDelta * timeScale_, maxDelta);
    time_.store(time_.load(std::memory_order_relaxed) + deltaTime_, std::memory_order_relaxed);
    fixedAccum_ += deltaTime_;
}

bool Time::NextFixedStep() {
    // a hair of tolerance so 0.02 s steps line up with 1/60 s frames without drift
    if (fixedAccum_ + 1e-9 < fixedDeltaTime_) return false;
    fixedAccum_ -= fixedDeltaTime_;
    fixedTime_ += fixedDeltaTime_;
    return true;
}

}  // namespace hw
