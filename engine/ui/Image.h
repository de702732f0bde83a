// An on-screen image: a coloured rect, optionally a named sprite ("star", "heart",
// "circle", "rounded"), filled from 0 to 1 horizontally, vertically or radially.
// A raycast-target image catches pointer input; one that is not lets taps through.
#pragma once
#include <string>

#include "engine/core/Math.h"
#include "engine/scene/CodecFwd.h"
#include "engine/scene/Component.h"

namespace hw {

enum class FillMethod : uint8_t { Horizontal, Vertical, Radial };
HW_ENUM_CODEC(FillMethod);

class Image : public Behaviour {
public:
    vec4 color() const { return color_; }
    void setColor(vec4 c) { color_ = c; }
    float alpha() const { return color_.w; }
    void setAlpha(float a) { color_.w = a; }
    const std::string& sprite() const { return sprite_; }
    std::string spriteName() const { return sprite_; }
    void setSprite(std::string name) { sprite_ = std::move(name); }
    float fillAmount() const { return fill_; }
    // Kept within 0 and 1: a value past a bound stops at it (NaN counts as 0).
    void setFillAmount(float f);
    FillMethod fillMethod() const { return fillMethod_; }
    void setFillMethod(FillMethod m) { fillMethod_ = m; }
    bool raycastTarget() const { return raycastTarget_; }
    void setRaycastTarget(bool on) { raycastTarget_ = on; }

private:
    vec4 color_{1.0f};
    std::string sprite_;
    float fill_ = 1.0f;
    FillMethod fillMethod_ = FillMethod::Horizontal;
    bool raycastTarget_ = true;
    friend struct ImageFields;
};

}  // namespace hw
