// The slide is 0.4 s, in-out-back; a slide still running is not stopped by the next.
#include "kit/ui/SwitchToggle.h"

#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Ui.h"
#include "engine/ui/UiTweens.h"

namespace hw {

namespace {
// Turns the toggle's value changes into a handle slide and two colour changes. Awake records the
// authored layout as the off state and then subscribes OnSwitch, which picks between that record
// and the active colours. OnDestroy ends the subscription.
constexpr float kSlide = 0.4f;
}

void SwitchToggle::Awake() {
    _toggle = sceneObject().GetComponent<Toggle>();
    handlePosition = uiHandleRectTransform->anchoredPosition();
    Node* parent = uiHandleRectTransform->node().parent();
    backgroundImage = parent ? parent->sceneObject().GetComponent<Image>() : nullptr;
    handleImage = uiHandleRectTransform->sceneObject().GetComponent<Image>();
    // Both colours, like the position above, must be read before OnSwitch can run, or the on state
    // would be recorded as the off state.
    backgroundDefaultColor = backgroundImage->color();
    handleDefaultColor = handleImage->color();
    listener_ = _toggle->onValueChanged.Add(*this, [this](bool on) { OnSwitch(on); });
    // The listener hears only changes, so a toggle that starts on is applied here; one that starts
    // off already matches the layout.
    if (_toggle->isOn()) OnSwitch(true);
}

void SwitchToggle::OnDestroy() {
    if (_toggle) _toggle->onValueChanged.Remove(listener_);
}

void SwitchToggle::OnSwitch(bool on) {
    // Computed from the recorded off position, not the current one: off at (-20, 0) always means
    // on at (20, 0), even when switched mid-slide.
    vec2 goal = on ? handlePosition * -1.0f : handlePosition;
    tween::AnchorPos(*uiHandleRectTransform, goal, kSlide).SetEase(Ease::InOutBack);
    backgroundImage->setColor(on ? backgroundActiveColor : backgroundDefaultColor);
    handleImage->setColor(on ? handleActiveColor : handleDefaultColor);
}

HW_TYPE(SwitchToggle, Behaviour) {
    t.field("uiHandleRectTransform", &SwitchToggle::uiHandleRectTransform);
    t.field("backgroundActiveColor", &SwitchToggle::backgroundActiveColor);
    t.field("handleActiveColor", &SwitchToggle::handleActiveColor);
    t.field("backgroundImage", &SwitchToggle::backgroundImage).field("handleImage", &SwitchToggle::handleImage);
    t.field("backgroundDefaultColor", &SwitchToggle::backgroundDefaultColor);
    t.field("handleDefaultColor", &SwitchToggle::handleDefaultColor);
    t.field("_toggle", &SwitchToggle::_toggle).field("handlePosition", &SwitchToggle::handlePosition);
    t.op("OnSwitch", &SwitchToggle::OnSwitch);
}

}  // namespace hw
