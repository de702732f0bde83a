// A count-down timer in seconds: a text with the whole seconds left and a fill image
// that empties as time runs out; OnTimerReached when 0.001 s or less is left.
#pragma once
#include "engine/core/Event.h"
#include "engine/scene/Component.h"

namespace hw {

class Image;
class Text;

class TimerUI : public Behaviour {
public:
    Ref<Text> _timerText;
    Ref<Image> _timerFillImage;
    Event<> OnTimerReached;
    float _timer = 0.0f;     // seconds left
    float _maxTimer = 0.0f;  // as set by the last SetTimer
    bool _started = false;

    void Update() override;
    void SetTimer(float timer);  // neither starts nor redraws
    void StartTimer();           // counting begins with the next frame
    void UpdateText();
};

}  // namespace hw
