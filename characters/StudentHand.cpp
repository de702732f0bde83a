// The raised-hand tap target: fixed placement and collider, and its classmate.
#include "characters/StudentHand.h"

#include "characters/Student.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

// Whatever parentStudent was authored is overwritten here. The BoxCollider is used without a test,
// so it must sit on this same object.
void StudentHand::Awake() {
    parentStudent = sceneObject().GetComponentInParent<Student>();
    boxCollider = sceneObject().GetComponent<BoxCollider>();
    // The placement is local, so the hand target follows whatever node it hangs from.
    node().setLocalPosition(pos);
    node().setLocalEulerAngles(vec3(0.0f));
    node().setLocalScale(scale);
    boxCollider->center = colliderCenter;
    boxCollider->size = colliderSize;
}

HW_TYPE(StudentHand, Behaviour) {
    t.field("isUseRightHand", &StudentHand::isUseRightHand);
    t.field("parentStudent", &StudentHand::parentStudent);
}

}  // namespace hw
