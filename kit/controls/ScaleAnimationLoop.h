// Pulses its node's scale for ever between the start scale and _scaleMultiplier times
// it. Destroying the behaviour stops every tween on the node where it stands.
#pragma once
#include "engine/scene/Component.h"

namespace hw {

class ScaleAnimationLoop : public Behaviour {
public:
    float _scaleMultiplier = 1.1f;
    float _duration = 0.7f;  // seconds one way

    void Start() override;
    void OnDestroy() override;
};

}  // namespace hw
