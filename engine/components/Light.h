// The scene's directional light: it shines along its node's forward (+Z) axis. The
// first active and enabled light fills the frame's light; with none the frame keeps
// its defaults.
#pragma once
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class Light : public Behaviour {
public:
    Color color{1.0f, 0.98f, 0.92f, 1.0f};
    float intensity = 1.0f;
    Color ambient{0.45f, 0.45f, 0.5f, 1.0f};
};

}  // namespace hw
