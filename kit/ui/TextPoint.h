// A points label in the 3D scene, drawn as mesh text lying flat (world Euler 90, 0, 0)
// whatever its parent does. The text is written once, on creation.
#pragma once
#include "engine/scene/Component.h"

namespace hw {

class MeshText;

class TextPoint : public Behaviour {
public:
    int Point = 100;
    Ref<MeshText> Text;

    void Awake() override;
    void Update() override;
    void DisableText();
};

}  // namespace hw
