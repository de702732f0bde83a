// Travels between its start and _endPos for ever (there and back, _travelDuration each
// way) while always looking at its target.
#pragma once
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class CameraLookAtMove : public Behaviour {
public:
    Ref<Node> _target;
    vec3 _endPos{0.0f};
    float _travelDuration = 0.0f;

    void Start() override;
    void Update() override;
};

}  // namespace hw
