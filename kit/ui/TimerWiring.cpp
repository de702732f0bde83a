/*
 * Forwards a timer's event to the authored calls, subscribing on enable and dropping that
 * subscription on disable.
 */
#include "kit/ui/TimerWiring.h"

#include "engine/scene/TypeRegistry.h"
#include "kit/ui/TimerUI.h"

namespace hw {

void TimerWiring::OnEnable() {
    if (!timer) return;
    // Kept so that OnDisable unsubscribes from this same timer even if the timer field has changed
    // since.
    subscribedTo_ = timer;
    subscription_ = timer->OnTimerReached.Add(*this, [this] { onTimerReached.Invoke(); });
}

void TimerWiring::OnDisable() {
    if (subscribedTo_ && subscription_) subscribedTo_->OnTimerReached.Remove(subscription_);
    subscribedTo_.reset();
    subscription_ = 0;
}

HW_TYPE(TimerWiring, Behaviour) {
    t.field("timer", &TimerWiring::timer).field("onTimerReached", &TimerWiring::onTimerReached);
}

}  // namespace hw
