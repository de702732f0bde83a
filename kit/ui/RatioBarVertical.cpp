// The percentage drops the fraction (0.999 reads %99), in single precision.
#include "kit/ui/RatioBarVertical.h"

#include <string>

#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"

namespace hw {

// Rebuilds the label from the image's fill on every Update, so a fill changed by other code shows
// too. SetRatio touches only the image, and the label follows at the next Update.
void RatioBarVertical::Awake() { _image = sceneObject().GetComponent<Image>(); }

void RatioBarVertical::Update() { _percentText->setText("%" + std::to_string(int(_image->fillAmount() * 100.0f))); }

void RatioBarVertical::SetRatio(float ratio) { _image->setFillAmount(ratio); }

HW_TYPE(RatioBarVertical, Behaviour) {
    t.field("_percentText", &RatioBarVertical::_percentText);
    t.op("SetRatio", &RatioBarVertical::SetRatio);
}

}  // namespace hw
