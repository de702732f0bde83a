// The raised-hand tap target: fixed placement and collider, and its classmate.
#include "game/characters/StudentHand.h"

#include "engine/physics/Collider.h"
#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"
#include "game/characters/Student.h"

namespace hw {

// Puts a classmate's hand target and its box collider at fixed placements when created, overriding
// what the scene stored, and finds the classmate above it; the check reports a hand that lacks
// either.
void StudentHand::Awake() {
    parentStudent = sceneObject().GetComponentInParent<Student>();
    boxCollider = sceneObject().GetComponent<BoxCollider>();
    node().setLocalPosition(pos);
    node().setLocalEulerAngles(vec3(0.0f));
    node().setLocalScale(scale);
    // Used without a test, so the BoxCollider must sit on this same object, not on a child.
    boxCollider->center = colliderCenter;
    boxCollider->size = colliderSize;
}

namespace {
void CheckStudentHand(const StudentHand& h, CheckContext& c) {
    const SceneObject& o = h.sceneObject();
    if (!o.GetComponent<BoxCollider>()) c.problem(o, "a hand target needs a BoxCollider on its own object");
    // The search starts at the hand's own object, then climbs.
    if (!o.GetComponentInParent<Student>()) c.problem(o, "a hand target needs a Student on itself or above it");
    c.onRayLayers(o, "the hand target");
}
}  // namespace

HW_TYPE(StudentHand, Behaviour) {
    t.check(&CheckStudentHand);
    t.field("isUseRightHand", &StudentHand::isUseRightHand);
    t.field("parentStudent", &StudentHand::parentStudent);
}

}  // namespace hw
