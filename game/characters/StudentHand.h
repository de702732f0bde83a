// The tap target on a classmate's raised hand: at creation it puts itself and its box
// collider at fixed placements (the same for every hand, whatever the scene holds) and
// finds the classmate it belongs to. The player's reach reads isUseRightHand and
// notifies parentStudent.
#pragma once
#include "engine/core/Math.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Component.h"

namespace hw {

class Student;

class StudentHand : public Behaviour {
public:
    bool isUseRightHand = false;  // authored: which of the player's arms reaches
    Ref<Student> parentStudent;   // replaced at creation by the classmate above
    const vec3 pos{0.00064f, 0.0833f, 0.061f};
    const vec3 scale{0.142f, 0.1798f, 0.142f};
    Ref<BoxCollider> boxCollider;  // found at creation
    const vec3 colliderCenter{0.0077f, 0.1592f, -0.304f};
    const vec3 colliderSize{0.9962f, 1.1386f, 0.3905f};

    void Awake() override;
};

}  // namespace hw
