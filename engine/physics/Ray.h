// A ray in world space: what the camera builds from a screen point and what the
// physics casts against the colliders.
#pragma once
#include "engine/core/Math.h"

namespace hw {

struct Ray {
    vec3 origin{0.0f};
    vec3 direction{0.0f, 0.0f, 1.0f};  // unit length when built by the engine
    vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace hw
