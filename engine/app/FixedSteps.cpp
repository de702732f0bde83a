#include "engine/app/FixedSteps.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace hw {

FixedSteps::FixedSteps(double step, Clock clock, double maxCatchUp)
    : step_(step > 0 ? step : 1.0 / 60.0), maxCatchUp_(std::max(maxCatchUp, step_)), clock_(std::move(clock)) {}

int FixedSteps::Due() {
    const double now = clock_();
    if (!started_) {
        started_ = true;
        last_ = now;
        owed_ = 0.0;
        return 0;
    }
    owed_ += std::clamp(now - last_, 0.0, maxCatchUp_);
    last_ = now;
    owed_ = std::min(owed_, maxCatchUp_);
    // a hair of tolerance: a 60 Hz display's frames are 16.6 or 16.7 ms, and a step of
    // 1/60 s must then come out once per frame, not twice and then none
    const double tolerance = step_ * 1e-3;
    int steps = int(std::floor((owed_ + tolerance) / step_));
    owed_ = std::max(0.0, owed_ - double(steps) * step_);
    return steps;
}

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace hw
