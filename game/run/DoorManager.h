// A double door on the player's path: the first time she touches it, she speeds up to
// 3.5, both hands play the door clip, and 0.2 s later the wings swing open.
#pragma once
#include "engine/core/Math.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"

namespace hw {

class DoorManager : public Behaviour {
public:
    Ref<Node> doorRight;
    Ref<Node> doorLeft;
    vec3 doorsAngel{0.0f};      // local Euler angles of the open right wing; the left opens to the negation
    float doorOpenTime = 0.5f;  // seconds of the swing
    bool isTrigger = false;     // set once the door has opened

    void OnTriggerEnter(Collider& other) override;

private:
    friend struct DoorManagerFields;
    Routine DoorOpenRoutine();
};

}  // namespace hw
