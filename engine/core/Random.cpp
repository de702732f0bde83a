#include "engine/core/Random.h"

namespace hw {
namespace {
std::mt19937_64 gen{12345};
}

std::mt19937_64& Random::Generator() { return gen; }
void Random::Seed(uint64_t seed) { gen.seed(seed); }

int Random::Range(int min, int max) {
    if (max <= min) return min;
    // uniform without modulo bias, done by hand so every platform draws the same numbers
    uint64_t span = uint64_t(int64_t(max) - int64_t(min));
    uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    do { r = gen(); } while (r >= limit);
    return int(int64_t(min) + int64_t(r % span));
}

float Random::Range(float min, float max) {
    // 24 random bits give every float step of [0,1] including both ends
    uint64_t r = gen() >> 40;  // 0 .. 2^24-1
    float u = float(double(r) / double((1u << 24) - 1));
    return min + (max - min) * u;
}

}  // namespace hw
