// A follow camera: keeps a fixed offset from its target, per world axis (a factor of 0
// holds that coordinate at 0), jumping there or easing toward it. Never turns.
// A scene-local singleton; whoever sets up the scene gives it its target and offset.
#pragma once
#include "engine/core/Math.h"
#include "kit/framework/Singleton.h"

namespace hw {

class TPSCamera : public LocalSingleton<TPSCamera> {
public:
    bool _smooth = false;
    float _smoothSpeed = 0.0f;  // share of the remaining way per second
    vec3 _followAxes{0.0f};
    Ref<Node> _target;
    vec3 _offset{0.0f};

    void Update() override;

    void SetTarget(Node* target) { _target = target; }
    Node* GetTarget() const { return _target.get(); }
    void SetOffset(vec3 offset) { _offset = offset; }
};

}  // namespace hw
