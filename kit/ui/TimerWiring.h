// Authored wiring for a count-down timer: when the TimerUI it names runs out, the calls
// in onTimerReached run (a level designer's "when the bell rings, ..."). It listens only
// while it is enabled and active.
#pragma once
#include "engine/scene/Component.h"
#include "engine/scene/Wiring.h"

namespace hw {

class TimerUI;

class TimerWiring : public Behaviour {
public:
    Ref<TimerUI> timer;
    Wiring onTimerReached;

    void OnEnable() override;
    void OnDisable() override;

private:
    Ref<TimerUI> subscribedTo_;
    int subscription_ = 0;
};

}  // namespace hw
