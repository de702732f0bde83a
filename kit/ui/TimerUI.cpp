// Counts on game time; the fill is the share of time left (the image clamps it, and
// a timer set to 0 reads as empty).
#include "kit/ui/TimerUI.h"

#include <string>

#include "engine/core/Time.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"

namespace hw {

namespace {
constexpr float kDoneThreshold = 0.001f;
}

void TimerUI::SetTimer(float timer) {
    _timer = timer;
    _maxTimer = timer;
}

void TimerUI::StartTimer() { _started = true; }

void TimerUI::Update() {
    if (!_started) return;
    _timer -= Time::deltaTime();
    _timerFillImage->setFillAmount(_timer / _maxTimer);
    UpdateText();
    if (_timer <= kDoneThreshold) {
        _timer = 0.0f;
        UpdateText();
        _started = false;
        OnTimerReached.Raise();
    }
}

void TimerUI::UpdateText() { _timerText->setText(std::to_string(int(_timer))); }

HW_TYPE(TimerUI, Behaviour) {
    t.field("_timerText", &TimerUI::_timerText).field("_timerFillImage", &TimerUI::_timerFillImage);
    t.field("_timer", &TimerUI::_timer).field("_maxTimer", &TimerUI::_maxTimer).field("_started", &TimerUI::_started);
    t.op("SetTimer", &TimerUI::SetTimer).op("StartTimer", &TimerUI::StartTimer).op("UpdateText", &TimerUI::UpdateText);
}

}  // namespace hw
