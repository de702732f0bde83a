// Real-time pacing of a fixed-step game: the wall clock decides how many frames of
// exactly `step` seconds are due, so game time keeps up with real time whatever the
// display's rate (several steps in a slow frame, none in a fast one) and every run is
// the same sequence of steps as a headless one. A stall (a hidden tab, a debugger, a
// long load) counts as at most `maxCatchUp` seconds, so the game never races to catch up.
#pragma once
#include <functional>

namespace hw {

class FixedSteps {
public:
    using Clock = std::function<double()>;   // seconds, any origin, never decreasing
    FixedSteps(double step, Clock clock, double maxCatchUp = 0.25);

    // The number of steps due since the previous call (0 on the first call, which
    // starts the clock).
    int Due();
    // Forget the time that passed (after a pause): the next Due() starts afresh.
    void Restart() { started_ = false; }
    double step() const { return step_; }

private:
    double step_, maxCatchUp_;
    Clock clock_;
    double last_ = 0.0, owed_ = 0.0;
    bool started_ = false;
};

// The steady clock of the machine in seconds.
double SteadySeconds();

}  // namespace hw
