// The count is a speed-based integer tween on _points (the tween library writes the
// interpolated value rounded to a whole number), owned by this behaviour.
#include "kit/ui/SmoothNumberText.h"

#include <string>

#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"

namespace hw {

void SmoothNumberText::Awake() { _textComponent = sceneObject().GetComponent<Text>(); }

void SmoothNumberText::SetPoints(int points) {
    _targetPoints = points;
    _smoothTween.Kill();
    _smoothTween = tween::To(
                       *this, [this] { return _points; }, [this](int v) { _points = v; }, _targetPoints, _speed)
                       .SetSpeedBased()
                       .OnUpdate([this] { UpdateText(); });
}

void SmoothNumberText::UpdateText() {
    if (_textComponent) _textComponent->setText(std::to_string(_points));
}

HW_TYPE(SmoothNumberText, Behaviour) {
    t.field("_speed", &SmoothNumberText::_speed).field("_targetPoints", &SmoothNumberText::_targetPoints);
    t.field("_points", &SmoothNumberText::_points);
    t.op("SetPoints", &SmoothNumberText::SetPoints).op("UpdateText", &SmoothNumberText::UpdateText);
}

}  // namespace hw
