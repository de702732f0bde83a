// The marker's height follows the tracked fill every frame.
#include "kit/ui/RatioPlacerUI.h"

#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"
#include "kit/framework/GameUtility.h"

namespace hw {

// Places the marker from the tracked image's fill on each Update, using the image found in Awake.
void RatioPlacerUI::Awake() { _image = sceneObject().GetComponent<Image>(); }

void RatioPlacerUI::Update() {
    RectNode& rect = *Ref<RectNode>(_image->sceneObject().GetComponent<RectNode>());
    // With _offsetY 10 and _maxHeight 200, a fill of 0.25 gives Y 60.
    rect.setAnchoredPosition(vec2(rect.anchoredX(), _offsetY + _maxHeight * _targetImage->fillAmount()));
}

// Changes only the alpha, so Update keeps moving a hidden marker and it reappears in place.
void RatioPlacerUI::SetImageActive(bool value) { GameUtility::ChangeAlphaImage(*_image, value ? 1.0f : 0.0f); }

HW_TYPE(RatioPlacerUI, Behaviour) {
    t.field("_targetImage", &RatioPlacerUI::_targetImage).field("_offsetY", &RatioPlacerUI::_offsetY);
    t.field("_maxHeight", &RatioPlacerUI::_maxHeight);
    t.op("SetImageActive", &RatioPlacerUI::SetImageActive);
}

}  // namespace hw
