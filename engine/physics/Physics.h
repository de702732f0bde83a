// The physics service: ray casts against the colliders, trigger and collision contacts,
// and the bodies. Bullet does the geometry inside Physics.cpp; nothing of it shows here.
// Its fixed step runs after the behaviours' FixedUpdate.
//
// Colliders follow their nodes: before every ray cast and every step, each collider
// whose node moved (its own placement, an ancestor's, or a re-parenting) or whose
// size fields changed is brought up to date. Inactive objects' colliders and disabled
// colliders are not hit and raise nothing.
//
// Ray casts hit trigger colliders too, return the nearest hit within the distance on
// the layers of the mask (the scene object's layer), and miss volumes that contain the
// ray's origin. The default mask is every layer but the ignore-raycast layer (2).
//
// Contacts, detected in the fixed step and raised once when a pair begins touching
// (a pair that separates is forgotten, so touching again raises again):
//  - OnTriggerEnter(other): at least one of the two colliders is a trigger AND at least
//    one of the two belongs to a Rigidbody (kinematic counts; see
//    Collider::attachedRigidbody). Two static colliders never raise trigger contacts,
//    whatever they overlap: a level's trigger volumes meet the player because the
//    player carries a (kinematic) Rigidbody, and a trigger meant to meet static
//    characters needs a kinematic Rigidbody of its own.
//  - OnCollisionEnter(collision): neither collider is a trigger and at least one of the
//    two belongs to a dynamic (non-kinematic) Rigidbody.
//  - The colliders of one body never meet each other.
// A pair begins touching when its volumes overlap (or lie within 1 mm) and stays
// touching while the collision world keeps a contact point for it (a few centimetres),
// so a body resting on the floor does not flicker in and out.
// Both sides hear it: every behaviour on the collider's scene object, and, when the
// collider's body sits on an ancestor object, every behaviour there as well. Disabled
// behaviours are called too (they may enable themselves on contact). Contacts are
// collected during the step and dispatched after it, pair by pair in the colliders'
// creation order (the older collider's side first), each one checked again for
// colliders and behaviours that died or were deactivated meanwhile.
#pragma once
#include <limits>
#include <memory>
#include <vector>

#include "engine/app/Engine.h"
#include "engine/core/Math.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Ray.h"
#include "engine/physics/Rigidbody.h"

namespace hw {

struct RaycastHit {
    Collider* collider = nullptr;
    Node* node = nullptr;            // the collider's node
    Rigidbody* rigidbody = nullptr;  // the collider's attached body, if any
    vec3 point{0.0f};                // world space
    vec3 normal{0.0f};               // the surface normal at the point, unit length
    float distance = 0.0f;           // from the ray's origin
    SceneObject& sceneObject() const { return collider->sceneObject(); }
};

// What OnCollisionEnter receives. Valid during the callback only.
struct Collision {
    Collider* collider = nullptr;      // the other collider
    Rigidbody* rigidbody = nullptr;    // the other collider's body, if any
    Collider* thisCollider = nullptr;  // the receiving side's collider
    vec3 point{0.0f};                  // a contact point, world space
    vec3 normal{0.0f};                 // from the other collider towards this one
    vec3 relativeVelocity{0.0f};       // the other's velocity minus this one's, before the step
    SceneObject& sceneObject() const { return collider->sceneObject(); }
};

class Physics : public Service {
public:
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    Physics();
    ~Physics() override;

    // The nearest collider along the ray within maxDistance on the mask's layers.
    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
                        LayerMask mask = LayerMask::DefaultRaycast());
    static bool Raycast(vec3 origin, vec3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                        LayerMask mask = LayerMask::DefaultRaycast());
    // Every collider along the ray, nearest first.
    static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                              LayerMask mask = LayerMask::DefaultRaycast());
    // Brings every collider and kinematic body up to date with its node now (ray casts
    // and steps do this themselves).
    static void SyncTransforms();
    // Rays cast by a caller that changes nothing between them (a player looking at every
    // target of one frame): while one of these lives, only the first ray brings the
    // colliders up to date, the others take them as they stand.
    class RayBatch {
    public:
        RayBatch();
        ~RayBatch();
        RayBatch(const RayBatch&) = delete;
        RayBatch& operator=(const RayBatch&) = delete;
    };

    // Acceleration of dynamic bodies that use gravity, world units per second squared.
    static inline vec3 gravity{0.0f, -9.81f, 0.0f};

    // Introspection for tests, tools and benchmarks.
    size_t colliderCount() const;      // colliders present in the collision world
    size_t touchingPairCount() const;  // contact pairs touching after the last step

    void FixedStep() override;

    struct Impl;  // the collision world (opaque outside Physics.cpp)

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace hw
