// Dresses the engine's toggle as a sliding switch: on a value change the handle slides
// to its mirrored position (on) or back (off) and the background and handle change
// colour. The off position and colours are taken from the layout at creation.
#pragma once
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class Image;
class RectNode;
class Toggle;

class SwitchToggle : public Behaviour {
public:
    Ref<RectNode> uiHandleRectTransform;  // its parent carries the background image
    vec4 backgroundActiveColor{1.0f};
    vec4 handleActiveColor{1.0f};
    Ref<Image> backgroundImage;
    Ref<Image> handleImage;
    vec4 backgroundDefaultColor{1.0f};
    vec4 handleDefaultColor{1.0f};
    Ref<Toggle> _toggle;
    vec2 handlePosition{0.0f};  // the off position

    void Awake() override;
    void OnDestroy() override;
    void OnSwitch(bool on);

private:
    int listener_ = 0;
};

}  // namespace hw
