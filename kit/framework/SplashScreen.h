// The splash scene's behaviour: a short pause, then the main scene.
#pragma once
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"

namespace hw {

class SplashScreen : public Behaviour {
public:
    void Start() override;

private:
    friend struct SplashScreenFields;
    Routine StartSequence();
};

}  // namespace hw
