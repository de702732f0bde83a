// Walk/idle are edges: nothing is written while the parameter already holds the value.
#include "kit/controls/TPSCharacterAnimator.h"

#include <glm/gtx/norm.hpp>

#include "engine/anim/Animator.h"
#include "engine/scene/TypeRegistry.h"
#include "kit/framework/GameUtility.h"

namespace hw {

// Called on every physics step while she stands, so the parameter is read first and written only
// on the step where walking ends.
void TPSCharacterAnimator::Idle() {
    if (_animator->GetBool(_walkAnimStateName)) _animator->SetBool(_walkAnimStateName, false);
}

void TPSCharacterAnimator::Walk() {
    if (!_animator->GetBool(_walkAnimStateName)) _animator->SetBool(_walkAnimStateName, true);
}

void TPSCharacterAnimator::SetAnimationParameter(const std::string& paramName, bool value) {
    if (_animator->GetBool(paramName) != value) _animator->SetBool(paramName, value);
}

// A trigger has no lasting value to compare with, so unlike the bools it is set on every call.
void TPSCharacterAnimator::SetAnimationTriggerParameter(const std::string& paramName) {
    _animator->SetTrigger(paramName);
}

// Maps the ground plane onto the 2D heading, x to x and z to y: (0,0,1) gives 0 degrees and
// (1,0,0) gives 90. A shorter input leaves the last heading in place.
void TPSCharacterAnimator::UpdateRotation(vec3 input) {
    if (glm::length2(input) > 0.01f)
        _animator->node().setEulerAngles(vec3(0.0f, GameUtility::DirectionToAngle(vec2(input.x, input.z)), 0.0f));
}

HW_TYPE(TPSCharacterAnimator, Behaviour) {
    t.field("_animator", &TPSCharacterAnimator::_animator);
    t.field("_walkAnimStateName", &TPSCharacterAnimator::_walkAnimStateName);
    t.op("Idle", &TPSCharacterAnimator::Idle).op("Walk", &TPSCharacterAnimator::Walk);
    t.op("SetAnimationTriggerParameter", &TPSCharacterAnimator::SetAnimationTriggerParameter);
}

}  // namespace hw
