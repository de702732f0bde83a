// A body the physics moves or carries. Dynamic bodies are integrated by the physics in
// its fixed step (gravity, velocity, collisions with the other non-trigger colliders)
// and their node is written back after each step; kinematic bodies follow their node
// and are moved only by code, but they count as bodies for trigger contacts.
//
// The volumes of a dynamic body are the non-trigger colliders on its own scene
// object. Colliders on descendants (and trigger colliders) still belong to the body
// for contacts (Collider::attachedRigidbody) but follow their nodes like static ones.
#pragma once
#include <cstdint>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

enum class ForceMode : uint8_t {
    Force,           // mass * distance / s^2, applied over the next step
    Acceleration,    // distance / s^2, over the next step, mass ignored
    Impulse,         // mass * distance / s, at once
    VelocityChange,  // distance / s, at once, mass ignored
};

// Registered as "Rigidbody" (base "Component"), fields "mass", "useGravity",
// "isKinematic", "freezeRotation", "drag", "angularDrag", "velocity", "angularVelocity".
class Rigidbody : public Component {
public:
    Rigidbody();
    ~Rigidbody() override;

    float mass = 1.0f;
    bool useGravity = true;
    bool isKinematic = false;
    bool freezeRotation = false;  // a dynamic body that never turns (characters)
    float drag = 0.0f;            // linear damping, per second
    float angularDrag = 0.05f;
    // World units per second. Code may read and write it at any time; the physics
    // takes it at the start of each step and leaves the integrated value after it.
    vec3 velocity{0.0f};
    vec3 angularVelocity{0.0f};  // radians per second about world axes

    void AddForce(vec3 force, ForceMode mode = ForceMode::Force);
    // The force still to be applied in the next step (Force and Acceleration modes).
    vec3 pendingForce() const { return pendingForce_; }
    void clearPendingForce() { pendingForce_ = vec3(0.0f); }
    vec3 position() const;
    bool isDynamic() const { return !isKinematic; }

private:
    friend struct PhysicsAccess;
    vec3 pendingForce_{0.0f};
    void* entry_ = nullptr;
    uint32_t registryIndex_ = 0;
};

}  // namespace hw
