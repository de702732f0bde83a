// The third-person character's visual part: drives the state-machine animator through
// named parameters, writing a bool only when it changes.
#pragma once
#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class Animator;

class TPSCharacterAnimator : public Behaviour {
public:
    Ref<Animator> _animator;
    std::string _walkAnimStateName;  // the bool parameter that means walking

    void Idle();
    void Walk();
    void SetAnimationParameter(const std::string& paramName, bool value);
    void SetAnimationTriggerParameter(const std::string& paramName);
    // Faces the animator's node along (input.x, input.z) when the input is longer than 0.1.
    void UpdateRotation(vec3 input);
};

}  // namespace hw
