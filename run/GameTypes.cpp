#include "run/GameTypes.h"

#include "engine/scene/TypeRegistry.h"
#include "framework/KitTypes.h"

namespace hw {

#define HW_GAME_TYPES(X)                                                                       \
    X(ChangeColor) X(ClickMouse) X(Corner) X(DoorManager) X(GameManager)                       \
    X(HandTransformManager) X(ParticleManager) X(PlayBoy) X(Player) X(PopularBarController)    \
    X(TestManager) X(TrigerrController)                                     /* run */          \
    X(Student) X(StudentBook) X(StudentHand) X(Teacher)                     /* characters */   \
    X(UIManager)                                                            /* screens */      \
    X(SdkManager)                                                           /* analytics */

HW_DECLARE_TYPES(HW_GAME_TYPES)

void RegisterGameTypes() {
    RegisterKitTypes();
    HW_CALL_TYPES(HW_GAME_TYPES)
}

}  // namespace hw
