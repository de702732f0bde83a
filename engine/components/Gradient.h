// A colour gradient over 0..1: colour keys and alpha keys, blended linearly between
// keys (or held at the key before, in fixed mode); before the first key and after the
// last the end key holds. No keys: white, opaque.
//   {"colorKeys": [{"color": "#ff0000", "time": 0}, {"color": "#00ff00", "time": 1}],
//    "alphaKeys": [{"alpha": 1, "time": 0}], "mode": "blend" | "fixed"}
#pragma once
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/CodecFwd.h"

namespace hw {

struct Gradient {
    struct ColorKey {
        vec3 color{1.0f};
        float time = 0.0f;
    };
    struct AlphaKey {
        float alpha = 1.0f;
        float time = 0.0f;
    };
    std::vector<ColorKey> colorKeys;  // kept sorted by time
    std::vector<AlphaKey> alphaKeys;
    bool fixed = false;

    Color Evaluate(float t) const;
    // Two-key helpers for code.
    static Gradient Between(Color a, Color b);
};

template <>
struct Codec<Gradient> {
    static void decode(const nlohmann::json& j, Gradient& v, LoadContext&);
    static nlohmann::json encode(const Gradient& v);
    static const char* kind() { return "gradient"; }
};

}  // namespace hw
