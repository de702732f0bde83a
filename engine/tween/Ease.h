// The easing curves of the tweening system: the standard (Penner) set, each mapping
// a linear progress t in [0, 1] to an eased progress (0 -> 0, 1 -> 1; back and elastic
// overshoot in between). Back uses an overshoot of 1.70158 (x 1.525 for in-out);
// elastic an amplitude of 1 and a period of 0.3 (0.45 for in-out); bounce the usual
// four-segment curve.
#pragma once
#include <cstdint>
#include <string_view>

namespace hw {

enum class Ease : uint8_t {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
    Count
};

inline constexpr Ease kDefaultEase = Ease::OutQuad;

// Eased progress for t in [0, 1] (t outside is clamped).
float EaseValue(Ease ease, float t);
// "OutQuad" etc.; nullptr for an out-of-range value.
const char* EaseName(Ease ease);
// Parses an ease by its name ("OutQuad", case-sensitive); false when unknown.
bool ParseEase(std::string_view name, Ease& out);

}  // namespace hw
