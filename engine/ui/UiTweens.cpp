// UI tweens: getter/setter tweens whose target is the UI component itself.
#include "engine/ui/UiTweens.h"

namespace hw::tween {

// Builds each tween from a getter and a setter on one component, which is also passed as the
// target. The lambdas hold a plain pointer to that component, so they must not run once it is
// gone; the target is what ties the tween to its lifetime. Values pass through the ordinary
// setters, so a fill overshooting 1 stops at 1.
Tween FillAmount(Image& image, float to, float duration) {
    Image* i = &image;
    return To(
        image, [i] { return i->fillAmount(); }, [i](float v) { i->setFillAmount(v); }, to, duration);
}

Tween ColorTo(Image& image, vec4 to, float duration) {
    Image* i = &image;
    return To(
        image, [i] { return i->color(); }, [i](vec4 v) { i->setColor(v); }, to, duration);
}

// Writes the same alpha that ColorTo writes, so running both on one image makes them overwrite
// each other.
Tween Fade(Image& image, float to, float duration) {
    Image* i = &image;
    return To(
        image, [i] { return i->alpha(); }, [i](float v) { i->setAlpha(v); }, to, duration);
}

Tween ColorTo(Text& text, vec4 to, float duration) {
    Text* t = &text;
    return To(
        text, [t] { return t->color(); }, [t](vec4 v) { t->setColor(v); }, to, duration);
}

Tween Fade(Text& text, float to, float duration) {
    Text* t = &text;
    return To(
        text, [t] { return t->alpha(); }, [t](float v) { t->setAlpha(v); }, to, duration);
}

Tween AnchorPos(RectNode& rect, vec2 to, float duration) {
    RectNode* r = &rect;
    return To(
        rect, [r] { return r->anchoredPosition(); }, [r](vec2 v) { r->setAnchoredPosition(v); }, to, duration);
}

// Touches only x, so it can run beside AnchorPosY, but not beside AnchorPos, which sets both axes.
Tween AnchorPosX(RectNode& rect, float to, float duration) {
    RectNode* r = &rect;
    return To(
        rect, [r] { return r->anchoredX(); }, [r](float v) { r->setAnchoredX(v); }, to, duration);
}

Tween AnchorPosY(RectNode& rect, float to, float duration) {
    RectNode* r = &rect;
    return To(
        rect, [r] { return r->anchoredY(); }, [r](float v) { r->setAnchoredY(v); }, to, duration);
}

Tween SizeDelta(RectNode& rect, vec2 to, float duration) {
    RectNode* r = &rect;
    return To(
        rect, [r] { return r->sizeDelta(); }, [r](vec2 v) { r->setSizeDelta(v); }, to, duration);
}

}  // namespace hw::tween
