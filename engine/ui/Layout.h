// The layout pass shared by drawing, pointer routing and ScreenRectOf: where each
// element of a canvas stands. Internal to engine/ui.
#pragma once
#include <functional>
#include <vector>

#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectNode.h"

namespace hw::ui {

// An element's placement: `toCanvas` maps its own space (origin at its pivot) to its
// canvas's space (screen canvas: canvas units from the bottom-left of the screen;
// world canvas: the canvas node's local space); `rect` is its rect in its own space.
struct Placement {
    Canvas* canvas = nullptr;
    mat4 toCanvas{1.0f};
    Rect rect;
};

// The canvas's own placement (the root of its layout).
Placement RootPlacement(Canvas& canvas);
// A child's placement from its parent's (a child without a RectNode fills its parent).
Placement ChildPlacement(const Placement& parent, const SceneObject& child);
// The placement of any object under a canvas; false when no canvas lays it out.
bool PlacementOf(const SceneObject& obj, Placement& out);

// Active, enabled canvases, back to front: by sorting order, then scene order. A canvas
// under another one is laid out as a root of its own.
std::vector<Canvas*> RootCanvases();
void RootCanvases(std::vector<Canvas*>& out);  // into a buffer the caller keeps
// Visits the active elements of a canvas in drawing order (parents before children,
// children in child order), nested canvases excluded.
void VisitCanvas(Canvas& canvas, const std::function<void(SceneObject&, const Placement&)>& fn);

// Screen canvases: canvas space -> pixels.
inline vec2 CanvasToPixels(const Canvas& c, vec2 p) { return p * c.scaleFactor(); }
// The element's local point under a pixel; false when its placement is degenerate
// (scaled to zero).
bool PixelToLocal(const Placement& p, vec2 pixel, vec2& local);

}  // namespace hw::ui
