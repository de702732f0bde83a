#include "engine/app/FixedStep.h"

#include <algorithm>
#include <cmath>

namespace hw {

FixedStepClock::FixedStepClock(double step, double maxFrame)
    : step_(step > 0 ? step : 1.0 / 60.0), maxFrame_(std::max(maxFrame, step_)) {}

int FixedStepClock::advance(double now) {
    if (!started_) {
        started_ = true;
        last_ = now;
        ++steps_;
        return 1;
    }
    double elapsed = std::max(0.0, now - last_);
    last_ = now;
    if (elapsed > maxFrame_) {
        dropped_ += elapsed - maxFrame_;
        elapsed = maxFrame_;
    }
    accumulated_ += elapsed;
    // a hair of tolerance: wall clocks that tick at exactly the step must not lose one
    int n = int(std::floor(accumulated_ / step_ + 1e-6));
    accumulated_ = std::max(0.0, accumulated_ - n * step_);
    steps_ += uint64_t(n);
    return n;
}

}  // namespace hw
