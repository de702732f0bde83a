// The immediate SetRatio runs the emptiness check before it applies the new fill, so
// the frame shows what the previous fill was; the smooth form never runs the check.
#include "kit/ui/BarUI.h"

#include "engine/app/Engine.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/scene/World.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Ui.h"
#include "engine/ui/UiTweens.h"
#include "kit/framework/GameUtility.h"

namespace hw {

void BarUI::Awake() {
    if (_isWorldCanvas) {
        // an authoring requirement: the scene must hold an object named "WorldCanvas"
        Ref<SceneObject> canvas(TheWorld().Find("WorldCanvas"));
        node().setParent(&canvas->node(), true);
    }
    if (_hideWhileEmpty) CheckForEmpty();
}

void BarUI::Update() {
    if (_target) node().setPosition(_target->position());
}

void BarUI::CheckForEmpty() {
    const float alpha = Approximately(_barImage->fillAmount(), 0.0f) ? 0.0f : 1.0f;
    if (Image* frame = sceneObject().GetComponent<Image>()) GameUtility::ChangeAlphaImage(*frame, alpha);
    GameUtility::ChangeAlphaImage(*_barImage, alpha);
}

void BarUI::SetRatio(float ratio, float speed) {
    barTween.Kill();  // stops where it stands (a no-op for an empty handle)
    Ref<BarUI> self(this);
    barTween = tween::FillAmount(*_barImage, ratio, speed).SetSpeedBased().OnUpdate([self] {
        if (self && self->_barImage) self->_barImage->setColor(self->_gradient.Evaluate(self->_barImage->fillAmount()));
    });
}

void BarUI::SetRatio(float ratio) {
    barTween.Kill();
    if (_hideWhileEmpty) CheckForEmpty();
    _barImage->setFillAmount(ratio);
    _barImage->setColor(_gradient.Evaluate(_barImage->fillAmount()));
}

void BarUI::SetPosition(vec3 position) { node().setPosition(position); }

HW_TYPE(BarUI, Behaviour) {
    t.field("_barImage", &BarUI::_barImage).field("_gradient", &BarUI::_gradient);
    t.field("_hideWhileEmpty", &BarUI::_hideWhileEmpty).field("_isWorldCanvas", &BarUI::_isWorldCanvas);
    t.field("_target", &BarUI::_target);
    // wiring calls take one argument: the immediate form; the smooth form is for code
    t.op("SetRatio", &BarUI::SetRatioNow).op("CheckForEmpty", &BarUI::CheckForEmpty);
}

}  // namespace hw
