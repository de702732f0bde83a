// A start countdown: the numbers from _startNumber down to 1, then "GO!", each for one
// second; then OnCountdownReached, and the text is switched off. A second start while
// one runs is ignored.
#pragma once
#include "engine/core/Event.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"

namespace hw {

class Text;

class CountdownText : public Behaviour {
public:
    int _startNumber = 3;
    Ref<Text> _textComponent;  // on the same object, fetched on creation
    int _counter = 0;          // the number shown
    bool _running = false;
    Event<> OnCountdownReached;

    void Awake() override;
    void StartCountdown();

private:
    Routine Countdown();
};

}  // namespace hw
