// Any classmate entering this volume is asked for a high five.
#include "game/run/TrigerrController.h"

#include "engine/physics/Collider.h"
#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"
#include "game/characters/Student.h"

namespace hw {

void TrigerrController::OnTriggerEnter(Collider& other) {
    if (auto* student = other.sceneObject().GetComponent<Student>()) student->HighFive();
}

namespace {
// it meets the classmates' contact volumes, which are static: it needs a body
void CheckTrigerrController(const TrigerrController& t, CheckContext& c) {
    for (Collider* col : t.sceneObject().GetComponents<Collider>())
        if (col->attachedRigidbody()) return;
    c.problem(t.sceneObject(), "a TrigerrController needs a collider with a (kinematic) Rigidbody to meet classmates");
}
}  // namespace

HW_TYPE(TrigerrController, Behaviour) { t.check(&CheckTrigerrController); }

}  // namespace hw
