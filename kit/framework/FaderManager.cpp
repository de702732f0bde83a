// The fader: opacity tweens of one full-screen image, which catches taps while it
// hides the screen.
#include "kit/framework/FaderManager.h"

#include "engine/app/Engine.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiTweens.h"

namespace hw {

void FaderManager::Awake() {
    if (Instance) {
        TheWorld().DestroyImmediate(&sceneObject());
        // Leaves before the assignment below, so Instance stays on the first fader.
        return;
    }
    Instance = this;
    TheWorld().DontDestroyOnLoad(&sceneObject());
}

Routine FaderManager::CloseTheater() {
    // Set before the fade begins, so taps are already caught while the image is still partly
    // clear.
    faderImage->setRaycastTarget(true);
    tween::Fade(*faderImage, 1.0f, fadeTime);
    // The tween runs on its own; this wait makes the routine finish with it.
    co_await Wait{fadeTime};
}

Routine FaderManager::OpenTheater(float delay) {
    tween::Fade(*faderImage, 0.0f, fadeTime).SetDelay(delay);
    // Covers the delay as well: 0.25 s of fade after a 0.5 s delay waits 0.75 s, and taps stay
    // caught until then.
    co_await Wait{fadeTime + delay};
    faderImage->setRaycastTarget(false);
}

HW_TYPE(FaderManager, Behaviour) {
    t.field("faderImage", &FaderManager::faderImage);
    t.field("fadeTime", &FaderManager::fadeTime);
    t.op("CloseTheater", &FaderManager::CloseTheater);
    t.op("OpenTheater", &FaderManager::OpenTheater);
}

}  // namespace hw
