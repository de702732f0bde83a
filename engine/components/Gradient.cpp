// Gradient evaluation and its authored form.
#include "engine/components/Gradient.h"

#include "engine/scene/TypeRegistry.h"

#include <algorithm>

namespace hw {

namespace {

// Value of sorted keys at t: held before the first and after the last; between two keys
// blended linearly, or (fixed) the value of the first key whose time is >= t.
template <class K, class V, class Get>
V Sample(const std::vector<K>& keys, float t, bool fixed, V fallback, Get get) {
    // Needs keys sorted by time. With keys at 0, 0.5 and 1, t = 0.7 skips the pair ending at 0.5
    // and blends the last pair with u = 0.2 / 0.5 = 0.4.
    if (keys.empty()) return fallback;
    if (t <= keys.front().time) return get(keys.front());
    for (size_t i = 1; i < keys.size(); ++i) {
        const K& a = keys[i - 1];
        const K& b = keys[i];
        // Two keys at the same time make a hard step: t exactly there gives the earlier key's
        // value, and anything later blends on from the second.
        if (t > b.time) continue;
        if (fixed) return get(b);
        const float span = b.time - a.time;
        const float u = span > 0.0f ? (t - a.time) / span : 1.0f;
        return get(a) + (get(b) - get(a)) * u;
    }
    return get(keys.back());
}

// A missing time means 0, and 1.5 is clamped to 1. The at text only names the list in the error
// message.
float KeyTime(const json& k, const char* at) {
    if (!k.contains("time")) return 0.0f;
    if (!k["time"].is_number()) throw FieldError(std::string(at) + ".time expects a number 0..1");
    return Clamp01(k["time"].get<float>());
}

}  // namespace

Color Gradient::Evaluate(float t) const {
    // Colour and alpha are sampled separately, so their keys may differ in number and times; an
    // empty list falls back to white or to opaque on its own.
    const vec3 rgb = Sample(colorKeys, t, fixed, vec3(1.0f), [](const ColorKey& k) { return k.color; });
    const float a = Sample(alphaKeys, t, fixed, 1.0f, [](const AlphaKey& k) { return k.alpha; });
    return Color(rgb, a);
}

Gradient Gradient::Between(Color a, Color b) {
    Gradient g;
    g.colorKeys = {{vec3(a), 0.0f}, {vec3(b), 1.0f}};
    g.alphaKeys = {{a.w, 0.0f}, {b.w, 1.0f}};
    return g;
}

void Codec<Gradient>::decode(const json& j, Gradient& v, LoadContext& ctx) {
    if (!j.is_object())
        throw FieldError("expects a gradient {\"colorKeys\": [...], \"alphaKeys\": [...]}, got " + JsonTypeName(j));
    // Built aside and moved into v at the end, so a FieldError thrown halfway leaves the caller's
    // gradient as it was.
    Gradient g;
    if (j.contains("colorKeys")) {
        if (!j["colorKeys"].is_array()) throw FieldError("colorKeys expects a list");
        for (auto& k : j["colorKeys"]) {
            if (!k.is_object() || !k.contains("color"))
                throw FieldError("colorKeys expects {\"color\": ..., \"time\": t}");
            vec4 c;
            Codec<vec4>::decode(k["color"], c, ctx);
            // The alpha of an authored colour is dropped here; transparency comes from alphaKeys
            // alone.
            g.colorKeys.push_back({vec3(c), KeyTime(k, "colorKeys[]")});
        }
    }
    if (j.contains("alphaKeys")) {
        if (!j["alphaKeys"].is_array()) throw FieldError("alphaKeys expects a list");
        for (auto& k : j["alphaKeys"]) {
            if (!k.is_object() || !k.contains("alpha") || !k["alpha"].is_number())
                throw FieldError("alphaKeys expects {\"alpha\": a, \"time\": t}");
            g.alphaKeys.push_back({k["alpha"].get<float>(), KeyTime(k, "alphaKeys[]")});
        }
    }
    // Without a mode the gradient blends.
    if (j.contains("mode")) {
        if (j["mode"] != "blend" && j["mode"] != "fixed") throw FieldError("mode expects \"blend\" or \"fixed\"");
        g.fixed = j["mode"] == "fixed";
    }
    auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    // Sample walks neighbouring pairs, so files may list keys in any order but must be sorted
    // here. The sort is stable because the authored order of keys with equal times decides which
    // side of the step each one colours.
    std::stable_sort(g.colorKeys.begin(), g.colorKeys.end(), byTime);
    std::stable_sort(g.alphaKeys.begin(), g.alphaKeys.end(), byTime);
    v = std::move(g);
}

json Codec<Gradient>::encode(const Gradient& v) {
    json c = json::array(), a = json::array();
    // Colour keys carry no alpha, so 1 is written to fill the vec4, and decode ignores it again.
    for (auto& k : v.colorKeys) c.push_back({{"color", Codec<vec4>::encode(vec4(k.color, 1.0f))}, {"time", k.time}});
    for (auto& k : v.alphaKeys) a.push_back({{"alpha", k.alpha}, {"time", k.time}});
    return {{"colorKeys", c}, {"alphaKeys", a}, {"mode", v.fixed ? "fixed" : "blend"}};
}

}  // namespace hw
