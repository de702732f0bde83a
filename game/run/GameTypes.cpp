#include "game/run/GameTypes.h"

#include "engine/scene/TypeRegistry.h"
#include "kit/framework/KitTypes.h"

namespace hw {

// In the order the level checker reports their findings: the player first, then the
// catalogue, the characters, the level's props and screens; then the rest.
// one type a line, in registration order
// clang-format off
#define HW_GAME_TYPES(X) \
    X(Player) \
    X(GameManager) \
    X(Student) \
    X(StudentHand) \
    X(Teacher) \
    X(StudentBook) \
    X(PlayBoy) \
    X(PopularBarController) \
    X(UIManager) \
    X(DoorManager) \
    X(Corner) \
    X(ParticleManager) \
    X(TrigerrController) \
    X(SdkManager) \
    X(ChangeColor) \
    X(ClickMouse) \
    X(HandTransformManager) \
    X(TestManager) \
    X(SettingToggle)
// clang-format on

HW_DECLARE_TYPES(HW_GAME_TYPES)

void RegisterGameTypes() {
    RegisterKitTypes();
    HW_CALL_TYPES(HW_GAME_TYPES)
}

}  // namespace hw
