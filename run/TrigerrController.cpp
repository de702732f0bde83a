// Any classmate entering this volume is asked for a high five.
#include "run/TrigerrController.h"

#include "characters/Student.h"
#include "engine/physics/Collider.h"

namespace hw {

void TrigerrController::OnTriggerEnter(Collider& other) {
    if (auto* student = other.sceneObject().GetComponent<Student>()) student->HighFive();
}

HW_TYPE(TrigerrController, Behaviour) {}

}  // namespace hw
