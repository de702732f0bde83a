// The on-screen UI in one include: canvases, rect nodes, images, texts, buttons, toggles,
// and the pointer routing (a service right after input in the frame order): the topmost element
// under the pointer that catches input (raycast-target images, buttons, toggles) gets it;
// a press and a release over the same button click it.
#pragma once
#include <vector>

#include "engine/app/RenderFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectNode.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace hw {

class Ui {
public:
    // True when the pointer stands over an element that catches input (as of this
    // frame's routing; game code reads it in Update to skip taps meant for the UI).
    static bool IsPointerOverUi();
    // The element's rect on screen in pixels, origin bottom-left (the bounds after its
    // scale and rotation). False when the object is not laid out by a screen canvas.
    static bool ScreenRectOf(SceneObject& obj, Rect& out);
    // The topmost element that catches input at a screen point, or nullptr.
    static SceneObject* RaycastAt(vec2 pixel);
    // The canvas that lays an object out (nearest Canvas at or above it), or nullptr.
    static Canvas* CanvasOf(const SceneObject& obj);
    // Adds the draws of every active canvas: screen canvases to frame.ui (back to front),
    // world canvases to worldTexts / worldQuads. Called by the render collection.
    static void Collect(RenderFrame& frame);
};

// The elements that catch input, as they stand when refresh() runs: many hit tests
// against one state of the UI (a tool looking at many points in one frame) without
// laying the canvases out again for each. at() answers as Ui::RaycastAt would have at
// the moment of the refresh.
class UiHitTest {
public:
    void refresh();
    SceneObject* at(vec2 pixel) const;

private:
    struct Item {
        SceneObject* obj;
        float scale;        // the canvas's scale factor
        glm::mat2 inverse;  // canvas units -> the element's own space (linear part)
        vec2 offset;        // the element's origin in canvas units
        Rect rect;
        bool degenerate;
    };
    std::vector<Item> items_;
};

}  // namespace hw
