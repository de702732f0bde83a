// The UI elements' own behaviour (fill clamping, clicks, toggle notifications) and their
// authored fields.
#include <cmath>

#include "engine/app/Signals.h"
#include "engine/app/Trace.h"
#include "engine/components/EnumWords.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"

namespace hw {

// Registers the image, text, button and toggle components and holds the parts of their behaviour
// that do more than store a value. Authored values mostly go through the setters, so a loaded
// scene meets the same checks as code does. A click or a toggle change is announced in a fixed
// order: trace, signal, the calls wired in the scene, then the C++ event.
constexpr EnumWords<FillMethod, 3> kFillWords{
    {{"horizontal", FillMethod::Horizontal}, {"vertical", FillMethod::Vertical}, {"radial", FillMethod::Radial}}};
HW_ENUM_WORDS_CODEC(FillMethod, kFillWords)

HW_TYPE(Image, Behaviour) {
    t.property("color", &Image::color, &Image::setColor);
    t.property("sprite", &Image::spriteName, &Image::setSprite);
    t.property("fillAmount", &Image::fillAmount, &Image::setFillAmount);
    t.property("fillMethod", &Image::fillMethod, &Image::setFillMethod);
    t.property("raycastTarget", &Image::raycastTarget, &Image::setRaycastTarget);
}

HW_TYPE(Text, Behaviour) {
    t.property("text", &Text::text, &Text::setText);
    t.property("fontSize", &Text::fontSize, &Text::setFontSize);
    t.property("color", &Text::color, &Text::setColor);
    t.property("alignment", &Text::alignment, &Text::setAlignment);
    t.property("bold", &Text::bold, &Text::setBold);
}

HW_TYPE(Button, Behaviour) {
    t.field("onClick", &Button::onClick).field("interactable", &Button::interactable);
    t.op("Click", &Button::Click);
}

HW_TYPE(Toggle, Behaviour) {
    // authored "isOn" is the starting state: set without notifying anyone
    t.property("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify);
    t.field("interactable", &Toggle::interactable).field("graphic", &Toggle::graphic);
    t.field("onValueChanged", &Toggle::onValueChangedWiring);
    t.op("SetIsOn", &Toggle::setIsOn).op("Flip", &Toggle::Flip);
}

// NaN is replaced before the clamp because every ordered comparison with it is false, so a clamp
// can't be relied on to bring it into range. 1.5 gives 1, -0.2 gives 0 and NaN gives 0.
void Image::setFillAmount(float f) { fill_ = std::isnan(f) ? 0.0f : Clamp01(f); }

void Button::Click() {
    Trace::Emit("click", {{"object", sceneObject().name()}});
    RaiseSignal({"click", sceneObject().name(), {}});
    // Taken before the wired calls run, so that the test after them does not touch a destroyed
    // object.
    Ref<Button> self(this);
    onClick.Invoke();
    if (self) onClickEvent.Raise();  // a wired call may have destroyed the button at once
}

void Toggle::setIsOn(bool on) {
    // An unchanged value notifies nobody, which also ends the recursion when a listener sets the
    // same value again.
    if (on == isOn_) return;
    // State and graphic change before anyone is told, so listeners already read the new value.
    SetIsOnWithoutNotify(on);
    Trace::Emit("toggle", {{"object", sceneObject().name()}, {"isOn", on}});
    RaiseSignal({"toggle", sceneObject().name(), {}, on ? 1.0f : 0.0f});
    Ref<Toggle> self(this);
    onValueChangedWiring.Invoke();
    if (self) onValueChanged.Raise(on);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    isOn_ = on;
    applyGraphic();
}

void Toggle::applyGraphic() {
    // Switches only the Image component, not its object; a toggle without a graphic just keeps its
    // state.
    if (Image* g = graphic.get()) g->setEnabled(isOn_);
}

}  // namespace hw
