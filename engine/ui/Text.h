// An on-screen text: drawn centred (or left/right aligned) in its rect node's rect,
// font size in canvas units. Texts never catch pointer input.
#pragma once
#include <string>

#include "engine/components/EnumCodec.h"
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class Text : public Behaviour {
public:
    const std::string& text() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }
    vec4 color() const { return color_; }
    void setColor(vec4 c) { color_ = c; }
    float alpha() const { return color_.w; }
    void setAlpha(float a) { color_.w = a; }
    float fontSize() const { return fontSize_; }
    void setFontSize(float s) { fontSize_ = s; }
    TextAlign alignment() const { return align_; }
    void setAlignment(TextAlign a) { align_ = a; }
    bool bold() const { return bold_; }
    void setBold(bool b) { bold_ = b; }

private:
    std::string text_;
    vec4 color_{0.1f, 0.1f, 0.1f, 1.0f};
    float fontSize_ = 48.0f;
    TextAlign align_ = TextAlign::Center;
    bool bold_ = false;
    friend struct TextFields;
};

}  // namespace hw
