// The root of an on-screen (or in-world) layout. A screen canvas lays its rect nodes
// out in a 1080x1920 reference resolution and scales that to the window; a world canvas
// lays them out in its own node's plane (local X right, Y up, units = node units).
#pragma once
#include "engine/core/Math.h"
#include "engine/scene/CodecFwd.h"
#include "engine/scene/Component.h"

namespace hw {

enum class CanvasMode : uint8_t { Screen, World };
HW_ENUM_CODEC(CanvasMode);

class Canvas : public Behaviour {
public:
    static constexpr vec2 kReferenceResolution{1080.0f, 1920.0f};

    CanvasMode renderMode = CanvasMode::Screen;       // authored "renderMode": "screen" | "world"
    vec2 referenceResolution = kReferenceResolution;  // authored
    // 0 = scale with the screen's width, 1 = with its height, between: a log blend of both.
    // Portrait phones differ mostly in height, so the default keeps the layout's width.
    float matchWidthOrHeight = 0.0f;
    int sortingOrder = 0;  // higher canvases draw above (and catch first)
    // A world canvas drawn whole over the scene (no depth test), as the game sets it while
    // it matters more than what stands in front of it (a balloon over a door frame).
    bool drawOnTop = false;

    bool isWorld() const { return renderMode == CanvasMode::World; }
    // Pixels per canvas unit on the current screen (screen canvases; 1 for world canvases).
    float scaleFactor() const;
    // The canvas's own rect in canvas units: the whole screen for a screen canvas
    // (origin bottom-left); for a world canvas, the rect of its RectNode (origin at its pivot).
    vec2 canvasSize() const;
};

}  // namespace hw
