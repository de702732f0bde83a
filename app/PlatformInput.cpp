/*
 * Maps each platform event to one call: pointer and finger events are queued in Input, and focus
 * changes are raised on the engine.
 */
#include "app/PlatformInput.h"

#include "engine/input/Input.h"

namespace hw {

bool ApplyInputEvent(const PlatformEvent& e, vec2 p, Engine& engine) {
    switch (e.type) {
        case PlatformEvent::PointerDown:
            Input::QueuePointerDown(p);
            return true;
        case PlatformEvent::PointerMove:
            Input::QueuePointerMove(p);
            return true;
        case PlatformEvent::PointerUp:
            Input::QueuePointerUp(p);
            return true;
        case PlatformEvent::FingerDown:
            // The finger's id goes along so that simultaneous touches stay apart; pointer events
            // carry none.
            Input::QueueFingerDown(e.fingerId, p);
            return true;
        case PlatformEvent::FingerMove:
            Input::QueueFingerMove(e.fingerId, p);
            return true;
        case PlatformEvent::FingerUp:
            Input::QueueFingerUp(e.fingerId, p);
            return true;
        case PlatformEvent::FocusLost:
            engine.focusChanged.Raise(false);
            return true;
        case PlatformEvent::FocusGained:
            engine.focusChanged.Raise(true);
            return true;
        // An event type without a case above ends here, and false tells the caller that nothing
        // was done with it.
        default:
            return false;
    }
}

}  // namespace hw
