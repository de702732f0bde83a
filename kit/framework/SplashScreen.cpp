// The splash scene: wait 0.1 s, wait 0.2 s, load "Main".
#include "kit/framework/SplashScreen.h"

#include "engine/app/Engine.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

void SplashScreen::Start() { StartRoutine(StartSequence()); }

Routine SplashScreen::StartSequence() {
    co_await Wait{0.1f};
    co_await Wait{0.2f};
    TheWorld().LoadScene("Main");
}

HW_TYPE(SplashScreen, Behaviour) {}

}  // namespace hw
