// A touch-steered third-person character: every physics step it sets its body's
// horizontal velocity from a 2D input (x -> world +X, y -> world +Z), switches walk and
// idle, turns its visual part toward the input and holds its position inside optional
// map limits. Its trigger and collision contacts are passed on as events.
#pragma once
#include <string>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class Rigidbody;
class TPSCharacterAnimator;

class TPSCharacter : public Behaviour {
public:
    Ref<TPSCharacterAnimator> _animator;
    float _moveSpeed = 0.0f;  // multiplied by the step's delta time: 250 at 0.02 s = 5 units/s
    bool _mapLimited = false;
    vec3 _minMapLimit{0.0f};
    vec3 _maxMapLimit{0.0f};
    bool _moveEnabled = true;
    vec2 _input{0.0f};
    Ref<Rigidbody> _rigidbody;  // on the same object, fetched on creation
    Event<Collider&> OnTriggerTouchedEnter;
    Event<Collision&> OnCollisionTouchedEnter;

    void Awake() override;
    void FixedUpdate() override;
    void OnTriggerEnter(Collider& other) override;
    void OnCollisionEnter(Collision& collision) override;

    void SetInput(vec2 input) { _input = input; }
    void SetMoveActive(bool value) { _moveEnabled = value; }
    vec3 GetDirection() const;
    void SetAnimation(const std::string& paramName, bool value);
    void SetAnimationTrigger(const std::string& paramName);
};

}  // namespace hw
