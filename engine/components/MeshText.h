// A text label in the 3D scene: it lies in its node's local XY plane, reading along +X,
// `size` world units per line before the node's scale. Off while disabled.
#pragma once
#include <string>

#include "engine/components/EnumCodec.h"
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

class MeshText : public Behaviour {
public:
    const std::string& text() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }
    Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    float size() const { return size_; }
    void setSize(float s) { size_ = s; }
    TextAlign alignment() const { return align_; }
    void setAlignment(TextAlign a) { align_ = a; }

private:
    std::string text_;
    Color color_{1.0f};
    float size_ = 0.2f;
    TextAlign align_ = TextAlign::Center;
    friend struct MeshTextFields;
};

}  // namespace hw
