// A node of the on-screen layout: where it sits inside its parent's rect (anchors, pivot,
// anchored position) and how big it is (size delta), as UI layouts usually do.
// Its node's local scale and rotation (about the pivot) apply on top, and to its
// children, so a panel tweened from scale 0 to 1 grows with everything on it. The node's
// local position is an extra offset in canvas units (normally zero; world-canvas items
// placed in the world by code use it).
#pragma once
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace hw {

struct Rect {
    vec2 min{0.0f}, max{0.0f};
    vec2 center() const { return (min + max) * 0.5f; }
    vec2 size() const { return max - min; }
    bool contains(vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

class RectNode : public Component {
public:
    vec2 anchorMin() const { return anchorMin_; }
    vec2 anchorMax() const { return anchorMax_; }
    vec2 pivot() const { return pivot_; }
    vec2 anchoredPosition() const { return anchoredPosition_; }
    vec2 sizeDelta() const { return sizeDelta_; }
    void setAnchorMin(vec2 v) { anchorMin_ = v; }
    void setAnchorMax(vec2 v) { anchorMax_ = v; }
    void setPivot(vec2 v) { pivot_ = v; }
    void setAnchoredPosition(vec2 v) { anchoredPosition_ = v; }
    void setSizeDelta(vec2 v) { sizeDelta_ = v; }
    float anchoredX() const { return anchoredPosition_.x; }
    float anchoredY() const { return anchoredPosition_.y; }
    void setAnchoredX(float x) { anchoredPosition_.x = x; }
    void setAnchoredY(float y) { anchoredPosition_.y = y; }

    // The laid-out rect in its own space (origin at the pivot), in canvas units.
    // Zero when the node is under no canvas.
    Rect rect() const;

private:
    vec2 anchorMin_{0.5f}, anchorMax_{0.5f}, pivot_{0.5f};
    vec2 anchoredPosition_{0.0f};
    vec2 sizeDelta_{100.0f, 100.0f};
    friend struct RectNodeFields;
};

}  // namespace hw
