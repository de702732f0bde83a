// The event comes one second after "GO!" first shows, in the step that switches the
// label off; a negative start raises it at once, in the caller's frame.
#include "kit/ui/CountdownText.h"

#include <string>

#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"

namespace hw {

void CountdownText::Awake() { _textComponent = sceneObject().GetComponent<Text>(); }

void CountdownText::StartCountdown() {
    if (_running) return;
    _running = true;
    StartRoutine(Countdown());
}

Routine CountdownText::Countdown() {
    _counter = _startNumber;
    _textComponent->setEnabled(true);
    for (int i = _counter; i >= 0; --i, --_counter) {
        _textComponent->setText(i == 0 ? "GO!" : std::to_string(_counter));
        co_await Wait{1.0f};
    }
    OnCountdownReached.Raise();
    _textComponent->setEnabled(false);
    _running = false;
}

HW_TYPE(CountdownText, Behaviour) {
    t.field("_startNumber", &CountdownText::_startNumber);
    t.field("_counter", &CountdownText::_counter).field("_running", &CountdownText::_running);
    t.op("StartCountdown", &CountdownText::StartCountdown);
}

}  // namespace hw
