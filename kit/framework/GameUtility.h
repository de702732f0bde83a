// Small stateless helpers of the kit: an image's alpha, a 2D direction as a compass
// heading, and a random integer that skips a sorted list of exceptions.
#pragma once
#include <vector>

#include "engine/core/Math.h"

namespace hw {

class Image;

class GameUtility {
public:
    // Replaces only the alpha of the image's colour (through its colour property).
    static void ChangeAlphaImage(Image& image, float alpha);
    // Heading in degrees, clockwise from +y: (0,1) -> 0, (1,0) -> 90, (0,-1) -> 180,
    // (-1,0) -> -90; (0,0) -> 90. Computed in single precision.
    static float DirectionToAngle(vec2 dir);
    // An integer in [0, n) that is none of `excepts` (distinct, ascending, within range),
    // each with equal probability. Draws from the engine's random source.
    static int RandomIntExcept(int n, const std::vector<int>& excepts);
};

}  // namespace hw
