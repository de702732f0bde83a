// Internal to engine/physics: the registries of live colliders and bodies, the
// physics service's private slots on them, and the world geometry of a collider as
// the collision world needs it. Not for game code.
#pragma once
#include <vector>

#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

namespace hw {

// A collider's volume in world space, scale applied.
struct ColliderGeometry {
    ColliderShape kind = ColliderShape::Box;
    vec3 center{0.0f};  // world
    quat rotation{1, 0, 0, 0};
    vec3 halfExtents{0.5f};   // box
    float radius = 0.5f;      // sphere, capsule
    float halfLength = 0.0f;  // capsule: half the length of its straight part
    int axis = 1;             // capsule: 0 X, 1 Y, 2 Z
};

struct PhysicsAccess {
    static std::vector<Collider*>& colliders();  // every live Collider, registry order
    static std::vector<Rigidbody*>& bodies();
    static void*& entry(Collider& c) { return c.entry_; }
    static void*& entry(Rigidbody& r) { return r.entry_; }
    static uint32_t& index(Collider& c) { return c.registryIndex_; }
    static uint64_t serial(const Collider& c) { return c.serial_; }
    static uint32_t& index(Rigidbody& r) { return r.registryIndex_; }

    // bumped whenever a Rigidbody is made or destroyed (colliders then look for their
    // body again)
    static inline uint64_t bodiesVersion = 0;

    // The volume as its node places it now (position, rotation, lossy scale).
    static ColliderGeometry Geometry(const Collider& c);
    static bool Contains(const ColliderGeometry& g, vec3 worldPoint);
    // Where a ray from outside enters the volume: distance along the unit direction and
    // the surface normal there. False when it misses within maxDistance.
    static bool RayEnter(const ColliderGeometry& g, vec3 origin, vec3 unitDir, float maxDistance, float& distance,
                         vec3& normal);

    // called by the destructors; implemented by the physics service
    static void ColliderDestroyed(Collider& c);
    static void RigidbodyDestroyed(Rigidbody& r);
};

}  // namespace hw
