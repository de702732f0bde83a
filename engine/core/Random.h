// The engine's shared random source: seedable, with the engine's two forms.
// Integers: [min, max) (min when min >= max). Floats: [min, max], both bounds included.
#pragma once
#include <cstdint>
#include <random>

namespace hw {

class Random {
public:
    static void Seed(uint64_t seed);
    static int Range(int min, int max);
    static float Range(float min, float max);
    static float Value() { return Range(0.0f, 1.0f); }
    static std::mt19937_64& Generator();
};

}  // namespace hw
