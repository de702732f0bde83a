// Tweens of UI properties, built on tween::To with the UI component as the target:
// tween::KillAll(image) reaches them, and they end silently when the component is gone.
// ColorTo runs all four channels; Fade tweens only the alpha.
#pragma once
#include "engine/tween/Tween.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectNode.h"
#include "engine/ui/Text.h"

namespace hw::tween {

Tween FillAmount(Image& image, float to, float duration);
Tween ColorTo(Image& image, vec4 to, float duration);
Tween Fade(Image& image, float to, float duration);
Tween ColorTo(Text& text, vec4 to, float duration);
Tween Fade(Text& text, float to, float duration);
Tween AnchorPos(RectNode& rect, vec2 to, float duration);
Tween AnchorPosX(RectNode& rect, float to, float duration);
Tween AnchorPosY(RectNode& rect, float to, float duration);
Tween SizeDelta(RectNode& rect, vec2 to, float duration);

}  // namespace hw::tween
