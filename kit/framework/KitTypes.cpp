/*
 * Registers the kit's component types from one X-macro list, expanded once at namespace level for
 * the declarations and once in RegisterKitTypes for the calls. Each entry must match the name of a
 * type.
 */
#include "kit/framework/KitTypes.h"

#include "engine/scene/EngineTypes.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

// one type a line, in registration order
// clang-format off
#define HW_KIT_TYPES(X) \
    X(FaderManager) \
    X(HCLevelManager) \
    X(PrefabReferencer) \
    X(SceneLoader) \
    X(SplashScreen) /* framework */ \
    X(AutomaticCamField) \
    X(BounceAnimation) \
    X(CameraLookAtMove) \
    X(LookAtEuler) \
    X(ScaleAnimationLoop) \
    X(TPSCamera) \
    X(TPSCharacter) \
    X(TPSCharacterAnimator) \
    X(TPSInputManager) /* controls */ \
    X(BarUI) \
    X(CountdownText) \
    X(GameOverWinLoseUI) \
    X(LeaderboardInstanceUI) \
    X(LeaderboardUI) \
    X(RatioBarVertical) \
    X(RatioPlacerUI) \
    X(SmoothNumberText) \
    X(SwitchToggle) \
    X(TextPoint) \
    X(TimerUI) \
    X(TimerWiring) /* widgets */
// clang-format on

HW_DECLARE_TYPES(HW_KIT_TYPES)

void RegisterKitTypes() {
    RegisterEngineTypes();
    // Uses the same list as the declarations, so adding an entry there covers both.
    HW_CALL_TYPES(HW_KIT_TYPES)
}

}  // namespace hw
