// Once, when it starts: caps the frame rate at 60 and fits the main camera's field of
// view to the screen, against a 9:16 portrait reference (wider screens narrow it,
// narrower ones widen it).
#pragma once
#include "engine/scene/Component.h"

namespace hw {

class AutomaticCamField : public Behaviour {
public:
    void Start() override;
    // The fitted field of view for a screen of width x height pixels.
    static float FitFieldOfView(float fieldOfView, int width, int height);
};

}  // namespace hw
