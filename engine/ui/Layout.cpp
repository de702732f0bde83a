// Canvas scaling and the rect layout: anchors and pivot inside the parent's rect, then
// the node's own position offset, rotation and scale. Also registers Canvas and RectNode.
#include "engine/ui/Layout.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Engine.h"
#include "engine/components/EnumWords.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/scene/World.h"

namespace hw {

// Turns canvases and rect nodes into placements, each a matrix to canvas space plus a rect around
// the pivot. RootPlacement starts from the canvas size and ChildPlacement derives a child from its
// parent; PlacementOf climbs to the nearest canvas to do this for one object, while VisitCanvas
// walks down and hands active objects to a callback. No placement is cached: anchors, node
// transforms and screen size are read again at each call.
constexpr EnumWords<CanvasMode, 2> kCanvasModeWords{{{"screen", CanvasMode::Screen}, {"world", CanvasMode::World}}};
HW_ENUM_WORDS_CODEC(CanvasMode, kCanvasModeWords)

HW_TYPE(Canvas, Behaviour) {
    t.field("renderMode", &Canvas::renderMode).field("referenceResolution", &Canvas::referenceResolution);
    t.field("matchWidthOrHeight", &Canvas::matchWidthOrHeight).field("sortingOrder", &Canvas::sortingOrder);
}

HW_TYPE(RectNode, Component) {
    t.property("anchorMin", &RectNode::anchorMin, &RectNode::setAnchorMin);
    t.property("anchorMax", &RectNode::anchorMax, &RectNode::setAnchorMax);
    t.property("pivot", &RectNode::pivot, &RectNode::setPivot);
    t.property("anchoredPosition", &RectNode::anchoredPosition, &RectNode::setAnchoredPosition);
    t.property("sizeDelta", &RectNode::sizeDelta, &RectNode::setSizeDelta);
}

// With the default reference, a 540x1920 window gives w = -1 and h = 0: match 0 returns 0.5, match
// 1 returns 1, and match 0.5 returns about 0.71.
float Canvas::scaleFactor() const {
    if (isWorld() || !Engine::Exists()) return 1.0f;
    const Engine& e = Engine::Current();
    // The floors of 1 here and on the window size keep both logarithms finite, so a zero size
    // cannot produce a zero factor, by which canvasSize and PixelToLocal divide.
    const vec2 ref = glm::max(referenceResolution, vec2(1.0f));
    const float w = std::log2(float(std::max(1, e.screenWidth())) / ref.x);
    const float h = std::log2(float(std::max(1, e.screenHeight())) / ref.y);
    return std::exp2(Lerp(w, h, Clamp01(matchWidthOrHeight)));
}

vec2 Canvas::canvasSize() const {
    if (isWorld()) {
        const RectNode* r = sceneObject().GetComponent<RectNode>();
        return r ? r->sizeDelta() : vec2(0.0f);
    }
    if (!Engine::Exists()) return referenceResolution;
    const Engine& e = Engine::Current();
    // At match 0 a 540x1200 window has factor 0.5 and so a canvas of 1080x2400: the width stays at
    // the reference and the height takes up the difference.
    return vec2(float(e.screenWidth()), float(e.screenHeight())) / scaleFactor();
}

Rect RectNode::rect() const {
    ui::Placement p;
    return ui::PlacementOf(sceneObject(), p) ? p.rect : Rect{};
}

namespace ui {

Placement RootPlacement(Canvas& canvas) {
    Placement p;
    p.canvas = &canvas;
    const vec2 size = canvas.canvasSize();
    // The canvas node's own transform is left out of the root placement. A world canvas of 200x100
    // with a centred pivot spans -100,-50 to 100,50; a screen canvas ignores its RectNode.
    if (canvas.isWorld()) {
        const RectNode* r = canvas.sceneObject().GetComponent<RectNode>();
        const vec2 pivot = r ? r->pivot() : vec2(0.5f);
        p.rect = {-pivot * size, (vec2(1.0f) - pivot) * size};
    } else {
        p.rect = {vec2(0.0f), size};
    }
    return p;
}

Placement ChildPlacement(const Placement& parent, const SceneObject& child) {
    const RectNode* r = child.GetComponent<RectNode>();
    const vec2 anchorMin = r ? r->anchorMin() : vec2(0.0f), anchorMax = r ? r->anchorMax() : vec2(1.0f);
    const vec2 pivot = r ? r->pivot() : vec2(0.5f);
    const vec2 sizeDelta = r ? r->sizeDelta() : vec2(0.0f);
    const vec2 anchored = r ? r->anchoredPosition() : vec2(0.0f);

    // Example: a 1080x1920 parent with its origin at bottom-left, anchors (0,0) to (1,0), pivot
    // (0.5,0), size delta (-40,100) and anchored position (0,20). The span is (1080,0), the size
    // (1040,100) and the pivot lands at (540,20), so the child covers x 20 to 1060 and y 20 to
    // 120.
    const vec2 parentSize = parent.rect.size();
    const vec2 spanned = (anchorMax - anchorMin) * parentSize;
    const vec2 size = spanned + sizeDelta;
    const vec2 reference = parent.rect.min + anchorMin * parentSize + spanned * pivot;  // where the pivot sits at 0
    const Node& n = child.node();
    Placement p;
    p.canvas = parent.canvas;
    // The pivot's translation stands left of the node's TRS, so rotation and scale act about the
    // pivot and leave the anchored offset alone. Scale stays in the matrix, not in the rect, so
    // children anchor to the unscaled size.
    p.toCanvas = parent.toCanvas * glm::translate(mat4(1.0f), vec3(reference + anchored, 0.0f)) *
                 TRS(n.localPosition(), n.localRotation(), n.localScale());
    p.rect = {-pivot * size, (vec2(1.0f) - pivot) * size};
    return p;
}

// Active and enabled states are not checked, so a hidden object gets a placement too. On false,
// out is left as it was.
bool PlacementOf(const SceneObject& obj, Placement& out) {
    if (Canvas* c = obj.GetComponent<Canvas>()) {
        out = RootPlacement(*c);
        return true;
    }
    const Node* parent = obj.node().parent();
    if (!parent) return false;
    Placement up;
    if (!PlacementOf(parent->sceneObject(), up)) return false;
    out = ChildPlacement(up, obj);
    return true;
}

void RootCanvases(std::vector<Canvas*>& out) {
    out.clear();
    if (!World::Current()) return;
    World::Current()->CollectObjectsOfType(out);
    std::erase_if(out, [](Canvas* c) { return !c->enabled(); });
    // a handful of canvases: an insertion sort that keeps scene order among equals
    for (size_t i = 1; i < out.size(); ++i)
        for (size_t j = i; j > 0 && out[j]->sortingOrder < out[j - 1]->sortingOrder; --j) std::swap(out[j], out[j - 1]);
}

std::vector<Canvas*> RootCanvases() {
    std::vector<Canvas*> out;
    RootCanvases(out);
    return out;
}

static void Visit(SceneObject& obj, const Placement& p, const std::function<void(SceneObject&, const Placement&)>& fn) {
    if (!obj.activeInHierarchy()) return;
    fn(obj, p);
    for (Node* child : obj.node().children()) {
        SceneObject& so = child->sceneObject();
        // Enabled is not tested here: a disabled nested canvas is skipped by this walk and dropped
        // by RootCanvases, so its whole subtree disappears.
        if (so.GetComponent<Canvas>()) continue;  // a nested canvas draws as a root of its own
        Visit(so, ChildPlacement(p, so), fn);
    }
}

void VisitCanvas(Canvas& canvas, const std::function<void(SceneObject&, const Placement&)>& fn) {
    Visit(canvas.sceneObject(), RootPlacement(canvas), fn);
}

bool PixelToLocal(const Placement& p, vec2 pixel, vec2& local) {
    const vec2 at = pixel / p.canvas->scaleFactor();
    const glm::mat2 a(vec2(p.toCanvas[0]), vec2(p.toCanvas[1]));
    const float det = glm::determinant(a);
    // Written as a negated comparison so that a NaN determinant is rejected too; local is then
    // left unset.
    if (!(std::abs(det) > 1e-12f)) return false;
    local = glm::inverse(a) * (at - vec2(p.toCanvas[3]));
    return true;
}

}  // namespace ui
}  // namespace hw
