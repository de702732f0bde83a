#include "engine/core/Time.h"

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
}

void Time::BeginFrame(float unscaledDelta) {
    ++frame_;
    unscaledDelta_ = unscaledDelta;
    unscaledTime_ += unscaledDelta;
    deltaTime_ = unscaledDelta * timeScale_;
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
