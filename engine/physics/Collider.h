// The collision volumes a scene object carries: box, sphere and capsule, placed in
// the node's local frame and scaled with it. The physics service (Physics.h) mirrors
// each enabled collider of an active object into its collision world and keeps it on
// its node; nothing in this header touches the collision library.
//
// Scaling: a box's half extents are multiplied per axis by the node's lossy scale; a
// sphere's radius by the largest scale axis; a capsule's radius by the larger of its
// two cross axes and its height by its own axis. Negative scales count as positive.
#pragma once
#include <cstdint>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class Rigidbody;

// An axis-aligned box in world space.
struct Bounds {
    vec3 center{0.0f};
    vec3 extents{0.0f};  // half the size
    vec3 min() const { return center - extents; }
    vec3 max() const { return center + extents; }
    vec3 size() const { return extents * 2.0f; }
    bool Contains(vec3 p) const;
    void Encapsulate(const Bounds& other);
};

enum class ColliderShape : uint8_t { Box, Sphere, Capsule };

// Registered as "Collider" (base "Component"), fields "enabled", "isTrigger", "center".
class Collider : public Component {
public:
    ~Collider() override;

    bool enabled = true;     // a disabled collider is not hit by rays and raises no contacts
    bool isTrigger = false;  // overlaps raise OnTriggerEnter instead of pushing bodies apart
    vec3 center{0.0f};       // the volume's centre in the node's local frame

    virtual ColliderShape shape() const = 0;
    // The volume's world-space bounding box, from the node's placement as it is now.
    Bounds bounds() const;
    // The world centre of the volume (the node's placement applied to `center`).
    vec3 worldCenter() const;
    // The body this collider belongs to: a Rigidbody on its own object, else on the
    // nearest ancestor that has one; nullptr for a static collider.
    Rigidbody* attachedRigidbody() const;
    // Enabled and its object active in the hierarchy: the physics sees it.
    bool isLive() const;

protected:
    Collider();

private:
    friend struct PhysicsAccess;
    void* entry_ = nullptr;  // the physics service's mirror of this collider
    uint32_t registryIndex_ = 0;
    uint64_t serial_ = 0;  // creation order: contacts are dispatched by it
};

// Registered as "BoxCollider", fields "size" (plus the base fields).
class BoxCollider : public Collider {
public:
    vec3 size{1.0f};  // full edge lengths in the node's local units
    ColliderShape shape() const override { return ColliderShape::Box; }
};

// Registered as "SphereCollider", field "radius".
class SphereCollider : public Collider {
public:
    float radius = 0.5f;
    ColliderShape shape() const override { return ColliderShape::Sphere; }
};

// Registered as "CapsuleCollider", fields "radius", "height", "direction".
class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f;  // end to end, half-spheres included
    int direction = 1;    // the long axis: 0 = X, 1 = Y, 2 = Z
    ColliderShape shape() const override { return ColliderShape::Capsule; }
};

}  // namespace hw
