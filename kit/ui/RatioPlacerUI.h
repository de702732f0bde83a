// A marker that rides up and down with the fill of another image: anchored Y is
// _offsetY at fill 0 and _offsetY + _maxHeight at fill 1; its anchored X never changes.
#pragma once
#include "engine/scene/Component.h"

namespace hw {

class Image;

class RatioPlacerUI : public Behaviour {
public:
    Ref<Image> _targetImage;  // the image whose fill is tracked
    float _offsetY = 0.0f;    // layout units at fill 0
    float _maxHeight = 0.0f;  // extra height at fill 1
    Ref<Image> _image;        // the marker, on the same object, fetched on creation

    void Awake() override;
    void Update() override;
    void SetImageActive(bool value);
};

}  // namespace hw
