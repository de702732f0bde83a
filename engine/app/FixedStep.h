// Real-time pacing in fixed steps: game time follows wall time, one fixed step at a time,
// so a slow frame is caught up by several steps before the next picture (fewer pictures,
// not slow motion) and the steps are exactly those of a headless run with the same
// frame rate. A stall longer than the cap (a quarter second) is not replayed: the time
// beyond it is dropped. The clock is given the wall time, so tests drive it themselves.
#pragma once
#include <cstdint>

namespace hw {

class FixedStepClock {
public:
    static constexpr double kMaxFrame = 0.25;

    explicit FixedStepClock(double step = 1.0 / 60.0, double maxFrame = kMaxFrame);
    // The steps to run for a frame that begins at wall time `now` (seconds, any origin,
    // never going back). The first frame runs one step; later frames run as many whole
    // steps as have passed since, counting at most maxFrame of it.
    int advance(double now);
    double step() const { return step_; }
    double pending() const { return accumulated_; }  // wall time owed, below one step
    double dropped() const { return dropped_; }      // wall time given up to the cap
    uint64_t steps() const { return steps_; }

private:
    double step_, maxFrame_;
    double last_ = 0, accumulated_ = 0, dropped_ = 0;
    bool started_ = false;
    uint64_t steps_ = 0;
};

}  // namespace hw
