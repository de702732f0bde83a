// The full-screen fader: an image whose opacity hides the screen and which swallows
// taps while closed. Keeps its own static instance; a later copy removes its whole
// scene object at creation. Survives scene loads.
#pragma once
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"

namespace hw {

class Image;

class FaderManager : public Behaviour {
public:
    Ref<Image> faderImage;
    float fadeTime = 0.25f;
    static inline Ref<FaderManager> Instance;  // the one fader in use

    void Awake() override;

    Routine CloseTheater();            // to opaque, catching taps
    Routine OpenTheater(float delay);  // to clear after `delay`, then taps pass again
};

}  // namespace hw
