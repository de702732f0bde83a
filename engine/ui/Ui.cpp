// Pointer routing (a service right after input in the frame order) and the UI's draws.
// Routing: at a press the topmost catching element under the pointer names its handler
// (the nearest button or toggle at or above it); at the release, a click happens when
// the element then under the pointer names the same handler.
#include "engine/ui/Ui.h"

#include <cmath>

#include "engine/app/Engine.h"
#include "engine/app/EngineServices.h"
#include "engine/input/Input.h"
#include "engine/ui/Layout.h"

namespace hw {

namespace {

// Routes presses to buttons and toggles and turns canvases into draw items, both over the same
// VisitCanvas order, so the element drawn last is the one hit first. UiPointer raycasts on press
// and release frames and keeps the pressed handler between them; IsPointerOverUi shares its
// per-frame answer. UiHitTest flattens the same walk into a list: refresh must run before at, and
// again once the layout or scene has changed. Collect sends each visited element to the screen or
// world lists of the frame.
bool Catches(const SceneObject& obj) {
    if (const Image* img = obj.GetComponent<Image>(); img && img->enabled() && img->raycastTarget()) return true;
    if (const Button* b = obj.GetComponent<Button>(); b && b->enabled()) return true;
    if (const Toggle* t = obj.GetComponent<Toggle>(); t && t->enabled()) return true;
    return false;
}

// The nearest enabled button or toggle at or above a hit element, within its canvas.
Behaviour* HandlerOf(SceneObject* hit) {
    for (SceneObject* o = hit; o; o = o->node().parent() ? &o->node().parent()->sceneObject() : nullptr) {
        // A button that is enabled but not interactable is still returned, so it absorbs the tap
        // instead of passing it to a button further up; Activate then does nothing.
        if (Button* b = o->GetComponent<Button>(); b && b->enabled()) return b;
        if (Toggle* t = o->GetComponent<Toggle>(); t && t->enabled()) return t;
        // Tested after the button and toggle, so one placed on the canvas object itself still
        // counts.
        if (o->GetComponent<Canvas>()) break;
    }
    return nullptr;
}

void Activate(Behaviour* handler) {
    if (auto* b = dynamic_cast<Button*>(handler)) {
        if (b->interactable) b->Click();
    } else if (auto* t = dynamic_cast<Toggle*>(handler)) {
        if (t->interactable) t->Flip();
    }
}

class UiPointer : public Service {
public:
    // Only a frame with a press or a release routes the pointer through the UI; on
    // the others, IsPointerOverUi looks when it is asked.
    void BeginFrame() override {
        // Cleared ahead of the early returns, or a quiet frame would keep answering with an older
        // frame's result.
        overUiKnown_ = false;
        if (!Engine::TryGet<Input>()) return;
        if (!Input::PointerDown() && !Input::PointerUp()) return;
        const vec2 at = Input::PointerPosition();
        SceneObject* hit = Ui::RaycastAt(at);
        overUi_ = hit != nullptr;
        overUiKnown_ = true;
        // The press is handled before the release, so a tap that begins and ends within one frame
        // still clicks. A press over nothing stores null and cancels any earlier one.
        if (Input::PointerDown()) pressed_ = HandlerOf(hit);
        if (Input::PointerUp()) release(at);
    }
    // Keeps a press begun in the old scene from clicking after the unload.
    void OnSceneUnload() override { pressed_.reset(); }
    bool overUi() {
        // The first question in a frame pays for the raycast and later ones reuse it, so UI moved
        // in between is not noticed until the next frame.
        if (!overUiKnown_) {
            overUi_ = Engine::TryGet<Input>() && Ui::RaycastAt(Input::PointerPosition()) != nullptr;
            overUiKnown_ = true;
        }
        return overUi_;
    }
    bool overUi_ = false;
    bool overUiKnown_ = false;

private:
    void release(vec2 at) {
        Behaviour* pressed = pressed_.get();
        // Cleared before anything can return or run the click, so one press gives at most one
        // click.
        pressed_.reset();
        // A handler disabled or deactivated while held down does not click.
        if (!pressed || !pressed->isActiveAndEnabled()) return;
        // Handlers are compared, not hit elements: pressing one child image of a button and
        // releasing over another still clicks.
        if (HandlerOf(Ui::RaycastAt(at)) == pressed) Activate(pressed);
    }
    Ref<Behaviour> pressed_;
};

}  // namespace

ServiceSpec services::UiPointer() { return ServiceOf<::hw::UiPointer>("UiPointer"); }

namespace {

// Pixel-space draw of an element of a screen canvas.
void FillPlacement(const ui::Placement& p, UiDraw& d) {
    // Size carries only the canvas factor; the node's scale and rotation are read from the matrix
    // columns and passed separately. A node scaled by 2 and turned 90 degrees has first column
    // (0,2), giving scale 2 and rotation pi/2.
    const float s = p.canvas->scaleFactor();
    const mat4& m = p.toCanvas;
    d.center = vec2(m * vec4(p.rect.center(), 0.0f, 1.0f)) * s;
    d.size = p.rect.size() * s;
    d.scale = vec2(glm::length(vec2(m[0])), glm::length(vec2(m[1])));
    d.rotation = std::atan2(m[0].y, m[0].x);
}

void AddScreenDraws(SceneObject& obj, const ui::Placement& p, RenderFrame& frame) {
    std::vector<UiDraw>& out = frame.ui;
    if (const Image* img = obj.GetComponent<Image>(); img && img->enabled()) {
        UiDraw d;
        d.kind = UiDraw::Kind::Rect;
        FillPlacement(p, d);
        d.color = img->color();
        d.fill = img->fillAmount();
        d.fillMethod = uint8_t(img->fillMethod());
        // "rounded" selects a shape flag, so that name is not passed on as a sprite.
        d.rounded = img->sprite() == "rounded";
        if (!d.rounded) d.sprite = img->sprite();
        out.push_back(std::move(d));
    }
    // Added after the image, so on an object with both the text comes later in the list.
    if (const Text* t = obj.GetComponent<Text>(); t && t->enabled()) {
        UiDraw d;
        d.kind = UiDraw::Kind::Text;
        FillPlacement(p, d);
        d.color = t->color();
        d.text = frame.copyText(t->text());
        d.fontSize = t->fontSize() * p.canvas->scaleFactor();
        d.align = t->alignment();
        d.bold = t->bold();
        out.push_back(std::move(d));
    }
}

// World canvases: the element's rect as a unit quad / text block in the world.
void AddWorldDraws(SceneObject& obj, const ui::Placement& p, RenderFrame& frame) {
    // The canvas node's own transform enters here, since placements stop at canvas space.
    const mat4 world = p.canvas->node().localToWorld() * p.toCanvas;
    if (const Image* img = obj.GetComponent<Image>(); img && img->enabled()) {
        WorldQuadDraw d;
        // Scaling comes first, then the move to the rect's centre, which is off the origin
        // whenever the pivot is not central.
        d.world = world * glm::translate(mat4(1.0f), vec3(p.rect.center(), 0.0f)) *
                  glm::scale(mat4(1.0f), vec3(p.rect.size(), 1.0f));
        d.color = img->color();
        d.fill = img->fillAmount();
        d.fillMethod = uint8_t(img->fillMethod());
        d.rounded = img->sprite() == "rounded";
        if (!d.rounded) d.sprite = img->sprite();
        d.onTop = p.canvas->drawOnTop;
        frame.worldQuads.push_back(std::move(d));
    }
    if (const Text* t = obj.GetComponent<Text>(); t && t->enabled()) {
        WorldTextDraw d;
        const Rect r = p.rect;
        // World text gets a single anchor point, not a rect: for a rect from -100 to 100, x is
        // -100 for left, 0 for centre and 100 for right.
        const float x = t->alignment() == TextAlign::Left    ? r.min.x
                        : t->alignment() == TextAlign::Right ? r.max.x
                                                             : r.center().x;
        d.world = world * glm::translate(mat4(1.0f), vec3(x, r.center().y, 0.0f));
        d.height = t->fontSize();
        d.color = t->color();
        d.text = frame.copyText(t->text());
        d.align = t->alignment();
        d.onTop = p.canvas->drawOnTop;
        frame.worldTexts.push_back(std::move(d));
    }
}

}  // namespace

bool Ui::IsPointerOverUi() {
    auto* s = Engine::TryGet<UiPointer>();
    return s && s->overUi();
}

Canvas* Ui::CanvasOf(const SceneObject& obj) { return obj.GetComponentInParent<Canvas>(); }

bool Ui::ScreenRectOf(SceneObject& obj, Rect& out) {
    ui::Placement p;
    if (!ui::PlacementOf(obj, p) || p.canvas->isWorld()) return false;
    const float s = p.canvas->scaleFactor();
    const Rect r = p.rect;
    // Starting from inverted infinities lets the first corner set both bounds. All four corners
    // are needed because of rotation: a 100x100 square turned 45 degrees gives a box about 141
    // wide.
    vec2 lo(INFINITY), hi(-INFINITY);
    for (vec2 c : {r.min, vec2(r.max.x, r.min.y), r.max, vec2(r.min.x, r.max.y)}) {
        const vec2 px = vec2(p.toCanvas * vec4(c, 0.0f, 1.0f)) * s;
        lo = glm::min(lo, px);
        hi = glm::max(hi, px);
    }
    out = {lo, hi};
    return true;
}

SceneObject* Ui::RaycastAt(vec2 pixel) {
    SceneObject* top = nullptr;
    // The buffer outlives the call to save an allocation each time; RootCanvases clears it before
    // filling.
    thread_local std::vector<Canvas*> canvases;
    ui::RootCanvases(canvases);
    for (Canvas* c : canvases) {
        if (c->isWorld()) continue;  // world canvases show things; they take no taps
        ui::VisitCanvas(*c, [&](SceneObject& obj, const ui::Placement& p) {
            vec2 local;
            // Each later match overwrites the earlier one, so the walk has to run to its end to
            // find the topmost.
            if (Catches(obj) && ui::PixelToLocal(p, pixel, local) && p.rect.contains(local)) top = &obj;
        });
    }
    return top;
}

void UiHitTest::refresh() {
    items_.clear();
    thread_local std::vector<Canvas*> canvases;
    ui::RootCanvases(canvases);
    for (Canvas* c : canvases) {
        if (c->isWorld()) continue;
        ui::VisitCanvas(*c, [&](SceneObject& obj, const ui::Placement& p) {
            if (!Catches(obj)) return;
            const glm::mat2 a(vec2(p.toCanvas[0]), vec2(p.toCanvas[1]));
            const float det = glm::determinant(a);
            const bool degenerate = !(std::abs(det) > 1e-12f);
            // Inverting here leaves only a subtraction and a product per item in at. A degenerate
            // item gets an identity matrix as filler, which at never uses.
            items_.push_back({&obj, p.canvas->scaleFactor(), degenerate ? glm::mat2(1.0f) : glm::inverse(a),
                              vec2(p.toCanvas[3]), p.rect, degenerate});
        });
    }
}

SceneObject* UiHitTest::at(vec2 pixel) const {
    // the topmost: the last in drawing order whose rect holds the point
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->degenerate) continue;
        // Undoes the placement in reverse order. With scale 0.5, offset (540,960) and no rotation,
        // pixel (300,500) becomes canvas point (600,1000) and local point (60,40).
        const vec2 local = it->inverse * (pixel / it->scale - it->offset);
        if (it->rect.contains(local)) return it->obj;
    }
    return nullptr;
}

void Ui::Collect(RenderFrame& frame) {
    thread_local std::vector<Canvas*> canvases;
    ui::RootCanvases(canvases);
    for (Canvas* c : canvases) {
        ui::VisitCanvas(*c, [&](SceneObject& obj, const ui::Placement& p) {
            // Draws are appended in visiting order, and the frame's lists are not cleared here.
            if (c->isWorld()) AddWorldDraws(obj, p, frame);
            else AddScreenDraws(obj, p, frame);
        });
    }
}

}  // namespace hw
