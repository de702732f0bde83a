// An on/off toggle: a tap flips it. A change of value raises onValueChanged (code
// listeners) after the authored wiring; SetIsOnWithoutNotify changes it silently.
#pragma once
#include "engine/core/Event.h"
#include "engine/scene/Component.h"
#include "engine/scene/Wiring.h"

namespace hw {

class Image;

class Toggle : public Behaviour {
public:
    Wiring onValueChangedWiring;  // authored "onValueChanged"
    Event<bool> onValueChanged;   // code listeners
    bool interactable = true;
    Ref<Image> graphic;  // optional check mark: enabled while on

    bool isOn() const { return isOn_; }
    void setIsOn(bool on);  // notifies when the value changes
    void SetIsOnWithoutNotify(bool on);
    void Flip() { setIsOn(!isOn_); }  // what a tap does
    void Awake() override { applyGraphic(); }

private:
    void applyGraphic();
    bool isOn_ = false;
    friend struct ToggleFields;
};

}  // namespace hw
