// A button: catches pointer input on its rect; a press and a release over the same
// button click it, which calls its authored wiring, then the code listeners.
#pragma once
#include "engine/core/Event.h"
#include "engine/scene/Component.h"
#include "engine/scene/Wiring.h"

namespace hw {

class Button : public Behaviour {
public:
    Wiring onClick;        // authored "onClick"
    Event<> onClickEvent;  // code listeners
    bool interactable = true;

    // What a completed tap does (also callable from code and wiring: "Click").
    void Click();
};

}  // namespace hw
