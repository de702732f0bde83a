// The standard easing equations (Penner's), in their t-in-[0, 1] form.
#include "engine/tween/Ease.h"

#include <algorithm>
#include <cmath>

namespace hw {
namespace {

// Maps linear progress to eased progress without keeping any state. EaseValue clamps t and then
// switches on the curve, so the helpers it calls can count on t in [0, 1]. The simplest curves are
// written in the switch itself, while those with several segments or exact-end checks have a
// helper. EaseName and ParseEase share one name table indexed by the enum's value, which makes the
// two inverse to each other.
constexpr float kHalfPi = 1.57079632679f;
constexpr float kPiF = 3.14159265359f;
constexpr float kBack = 1.70158f;
constexpr float kBackInOut = kBack * 1.525f;
constexpr float kElastic = 2.0f * kPiF / 0.3f;        // period 0.3
constexpr float kElasticInOut = 2.0f * kPiF / 0.45f;  // period 0.45

float Pow(float t, int n) {
    float r = 1;
    for (int i = 0; i < n; ++i) r *= t;
    return r;
}
float InPow(float t, int n) { return Pow(t, n); }
float OutPow(float t, int n) { return 1 - Pow(1 - t, n); }
// Each half is the power curve at half size, and they meet at 0.5. With n = 2, t = 0.25 gives
// 0.125 and t = 0.75 gives 0.875.
float InOutPow(float t, int n) { return t < 0.5f ? Pow(2 * t, n) * 0.5f : 1 - Pow(2 - 2 * t, n) * 0.5f; }

// Four parabolas of equal curvature. As n = d * d, each one reaches 1 where it joins the next, so
// the constants must change together. For t = 0.5 the second applies: t becomes about -0.045, and
// the result is 0.015625 + 0.75 = 0.765625.
float OutBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

float InElastic(float t) {
    // The formula alone would give about -0.0005 at t = 0, so the ends are returned exactly.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // amplitude 1: the phase shift is a quarter period (0.075)
    return -std::exp2(10 * t - 10) * std::sin((t - 1.075f) * kElastic);
}
float OutElastic(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return std::exp2(-10 * t) * std::sin((t - 0.075f) * kElastic) + 1;
}
float InOutElastic(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    float u = 2 * t - 1;  // the phase shift is a quarter of 0.45
    // At u = 0 the sine is -1, so this half tends to 0.5 and the other starts there.
    if (u < 0) return -0.5f * std::exp2(10 * u) * std::sin((u - 0.1125f) * kElasticInOut);
    return 0.5f * std::exp2(-10 * u) * std::sin((u - 0.1125f) * kElasticInOut) + 1;
}

float InOutExpo(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return t < 0.5f ? std::exp2(20 * t - 10) * 0.5f : (2 - std::exp2(10 - 20 * t)) * 0.5f;
}

float InOutBack(float t) {
    constexpr float c = kBackInOut;
    if (t < 0.5f) {
        float u = 2 * t;
        return u * u * ((c + 1) * u - c) * 0.5f;
    }
    // u runs from -1 to 0 here; at -1 the result is 0.5, which continues the first half.
    float u = 2 * t - 2;
    return (u * u * ((c + 1) * u + c) + 2) * 0.5f;
}

float InOutCirc(float t) {
    if (t < 0.5f) return (1 - std::sqrt(1 - 4 * t * t)) * 0.5f;
    float u = 2 - 2 * t;
    return (std::sqrt(1 - u * u) + 1) * 0.5f;
}

// Must stay in the enum's order; the assert below checks only the number of names.
const char* const kNames[] = {
    "Linear",       "InSine",     "OutSine",   "InOutSine", "InQuad",     "OutQuad",   "InOutQuad",   "InCubic",
    "OutCubic",     "InOutCubic", "InQuart",   "OutQuart",  "InOutQuart", "InQuint",   "OutQuint",    "InOutQuint",
    "InExpo",       "OutExpo",    "InOutExpo", "InCirc",    "OutCirc",    "InOutCirc", "InElastic",   "OutElastic",
    "InOutElastic", "InBack",     "OutBack",   "InOutBack", "InBounce",   "OutBounce", "InOutBounce",
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == size_t(Ease::Count));

}  // namespace

float EaseValue(Ease ease, float t) {
    // Beyond 1, the circular curves would take the square root of a negative number.
    t = std::clamp(t, 0.0f, 1.0f);
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1 - std::cos(t * kHalfPi);
        case Ease::OutSine:
            return std::sin(t * kHalfPi);
        case Ease::InOutSine:
            return -(std::cos(kPiF * t) - 1) * 0.5f;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            // Eased in Tween.cpp computes this formula itself for OutQuad, so both must change
            // together.
            return t * (2 - t);
        case Ease::InOutQuad:
            return InOutPow(t, 2);
        case Ease::InCubic:
            return InPow(t, 3);
        case Ease::OutCubic:
            return OutPow(t, 3);
        case Ease::InOutCubic:
            return InOutPow(t, 3);
        case Ease::InQuart:
            return InPow(t, 4);
        case Ease::OutQuart:
            return OutPow(t, 4);
        case Ease::InOutQuart:
            return InOutPow(t, 4);
        case Ease::InQuint:
            return InPow(t, 5);
        case Ease::OutQuint:
            return OutPow(t, 5);
        case Ease::InOutQuint:
            return InOutPow(t, 5);
        case Ease::InExpo:
            // 2^-10 is not 0, hence the separate case for the start.
            return t <= 0 ? 0 : std::exp2(10 * t - 10);
        case Ease::OutExpo:
            return t >= 1 ? 1 : 1 - std::exp2(-10 * t);
        case Ease::InOutExpo:
            return InOutExpo(t);
        case Ease::InCirc:
            return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc:
            return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return InOutCirc(t);
        case Ease::InElastic:
            return InElastic(t);
        case Ease::OutElastic:
            return OutElastic(t);
        case Ease::InOutElastic:
            return InOutElastic(t);
        case Ease::InBack:
            return t * t * ((kBack + 1) * t - kBack);
        case Ease::OutBack: {
            float u = t - 1;
            return 1 + u * u * ((kBack + 1) * u + kBack);
        }
        case Ease::InOutBack:
            return InOutBack(t);
        case Ease::InBounce:
            return 1 - OutBounce(1 - t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            // The first half is the bounce mirrored, the second the plain one, each at half size.
            return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) * 0.5f : (1 + OutBounce(2 * t - 1)) * 0.5f;
        case Ease::Count:
            break;
    }
    // Count or a value outside the enum falls back to linear.
    return t;
}

const char* EaseName(Ease ease) { return size_t(ease) < size_t(Ease::Count) ? kNames[size_t(ease)] : nullptr; }

// Leaves out untouched when no name matches.
bool ParseEase(std::string_view name, Ease& out) {
    for (size_t i = 0; i < size_t(Ease::Count); ++i)
        if (name == kNames[i]) {
            out = Ease(i);
            return true;
        }
    return false;
}

}  // namespace hw
