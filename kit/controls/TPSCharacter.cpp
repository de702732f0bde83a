// The physics step: velocity, then the animation switch, then the facing, then the
// clamp (written straight to the node, before the physics moves the body again).
#include "kit/controls/TPSCharacter.h"

#include <glm/gtx/norm.hpp>

#include "engine/core/Time.h"
#include "engine/physics/Physics.h"
#include "engine/scene/TypeRegistry.h"
#include "kit/controls/TPSCharacterAnimator.h"
#include "kit/framework/GameUtility.h"

namespace hw {

namespace {
// Compared with a squared length to spare a square root: 0.05 corresponds to about 0.22 units/s.
constexpr float kWalkSpeedSq = 0.05f;  // squared speed from which the walk shows
constexpr float kTurnInputSq = 0.01f;  // squared input length above which she turns
}  // namespace

void TPSCharacter::Awake() { _rigidbody = sceneObject().GetComponent<Rigidbody>(); }

// Everything here reads the last _input given to SetInput, which stays in force from step to step
// until it is replaced.
void TPSCharacter::FixedUpdate() {
    Rigidbody& body = *_rigidbody;
    if (_moveEnabled) {
        const float k = _moveSpeed * Time::deltaTime();
        // The body's own vertical speed is kept, so falling goes on while she is steered. With k =
        // 5, input (0.6, 0.8) gives 3 along X and 4 along Z.
        body.velocity = vec3(_input.x * k, body.velocity.y, _input.y * k);
    } else {
        // Zeroed on each step while movement is off, so she stops at once instead of coasting; the
        // stored input is left alone and acts again when movement returns.
        body.velocity = vec3(0.0f, body.velocity.y, 0.0f);
    }

    if (glm::length2(body.velocity) < kWalkSpeedSq) _animator->Idle();
    else _animator->Walk();

    // A released finger gives a zero input, which fails this test, so she keeps her last heading.
    // Only the animator's node is turned, not the body's.
    if (glm::length2(_input) > kTurnInputSq && _moveEnabled)
        _animator->node().setEulerAngles(vec3(0.0f, GameUtility::DirectionToAngle(_input), 0.0f));

    // Clamps each axis separately, height included, so every minimum must not exceed its maximum.
    if (_mapLimited) node().setPosition(glm::clamp(node().position(), _minMapLimit, _maxMapLimit));
}

void TPSCharacter::OnTriggerEnter(Collider& other) { OnTriggerTouchedEnter.Raise(other); }
void TPSCharacter::OnCollisionEnter(Collision& collision) { OnCollisionTouchedEnter.Raise(collision); }

// Read from the animator's node, because that is the one FixedUpdate turns.
vec3 TPSCharacter::GetDirection() const { return _animator->node().forward(); }

void TPSCharacter::SetAnimation(const std::string& paramName, bool value) {
    _animator->SetAnimationParameter(paramName, value);
}

void TPSCharacter::SetAnimationTrigger(const std::string& paramName) {
    _animator->SetAnimationTriggerParameter(paramName);
}

HW_TYPE(TPSCharacter, Behaviour) {
    t.field("_animator", &TPSCharacter::_animator).field("_moveSpeed", &TPSCharacter::_moveSpeed);
    t.field("_mapLimited", &TPSCharacter::_mapLimited);
    t.field("_minMapLimit", &TPSCharacter::_minMapLimit).field("_maxMapLimit", &TPSCharacter::_maxMapLimit);
    t.field("_moveEnabled", &TPSCharacter::_moveEnabled).field("_input", &TPSCharacter::_input);
    t.field("_rigidbody", &TPSCharacter::_rigidbody);
    t.op("SetMoveActive", &TPSCharacter::SetMoveActive).op("SetAnimationTrigger", &TPSCharacter::SetAnimationTrigger);
}

}  // namespace hw
