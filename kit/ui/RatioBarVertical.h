// A bar that writes its own fill as a percentage, the sign first: fill 0.756 reads "%75".
#pragma once
#include "engine/scene/Component.h"

namespace hw {

class Image;
class Text;

class RatioBarVertical : public Behaviour {
public:
    Ref<Text> _percentText;
    Ref<Image> _image;  // the image on the same object, fetched on creation

    void Awake() override;
    void Update() override;
    void SetRatio(float ratio);
};

}  // namespace hw
