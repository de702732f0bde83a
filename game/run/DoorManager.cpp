// The door opens once: the first contact with the player speeds her up, plays her door
// clip and, after 0.2 s, swings both wings.
#include "game/run/DoorManager.h"

#include "engine/physics/Collider.h"
#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/tween/Tween.h"
#include "game/run/Player.h"

namespace hw {

void DoorManager::OnTriggerEnter(Collider& other) {
    // Contacts by objects without the Player tag return before the flag is set, so they do not use
    // up the single opening.
    if (isTrigger || !other.sceneObject().CompareTag("Player")) return;
    // Set before the routine starts, so a second contact during its 0.2 s wait cannot start
    // another swing.
    isTrigger = true;
    Player* player = Player::Instance();
    player->walkSpeed = 3.5f;
    player->OpenDoorAnim();
    StartRoutine(DoorOpenRoutine());
}

Routine DoorManager::DoorOpenRoutine() {
    co_await Wait{0.2f};
    // The wings mirror each other on every axis: doorsAngel (0, 90, 0) sends the right wing to 90
    // and the left to -90.
    tween::RotateLocal(*doorRight, doorsAngel, doorOpenTime);
    tween::RotateLocal(*doorLeft, -doorsAngel, doorOpenTime);
}

struct DoorManagerFields {
    static void Check(const DoorManager& d, CheckContext& c) {
        const SceneObject& o = d.sceneObject();
        // Two empty references would also compare equal, so the first test keeps them out of this
        // message.
        if (d.doorRight && d.doorRight == d.doorLeft) c.problem(o, "the door's two wings are the same object");
        c.ownTrigger(o, "the door needs a trigger volume on its own object to meet the player");
        if (d.doorOpenTime <= 0.0f) c.problem(o, "DoorManager.doorOpenTime should be above 0");
    }

    static void Fill(TypeBuilder<DoorManager>& t) {
        t.check(&Check);
        t.field("doorRight", &DoorManager::doorRight).required().field("doorLeft", &DoorManager::doorLeft).required();
        t.field("doorsAngel", &DoorManager::doorsAngel).field("doorOpenTime", &DoorManager::doorOpenTime);
        // As a registered field it can be authored true, and such a door ignores the player from
        // the start.
        t.field("isTrigger", &DoorManager::isTrigger);
    }
};

HW_TYPE(DoorManager, Behaviour) { DoorManagerFields::Fill(t); }

}  // namespace hw
