// The kit's utility functions. DirectionToAngle keeps single precision and the order
// of operations so that the axis and diagonal headings come out exact.
#include "kit/framework/GameUtility.h"

#include <cmath>

#include "engine/core/Random.h"
#include "engine/ui/Image.h"

namespace hw {

void GameUtility::ChangeAlphaImage(Image& image, float alpha) {
    vec4 c = image.color();
    image.setColor(vec4(c.x, c.y, c.z, alpha));
}

float GameUtility::DirectionToAngle(vec2 dir) {
    constexpr float kPiSingle = 3.1415927f;
    float a = std::atan2(dir.y, dir.x);
    return a * -180.0f / kPiSingle + 90.0f;
}

int GameUtility::RandomIntExcept(int n, const std::vector<int>& excepts) {
    const int k = int(excepts.size());
    // the engine's integer range excludes its upper bound and gives 0 when it is <= 0
    int r = Random::Range(0, n - k);
    for (int i = 0; i < k; ++i)
        if (r + i < excepts[size_t(i)]) return r + i;
    return r + k;
}

}  // namespace hw
