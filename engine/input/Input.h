// Pointer and finger input, sampled once per frame. The platform (the window's event
// pump) or a script queues events at any time; they are applied in order at the next
// frame's start (first in the frame order), so everything a frame sees is stable for that frame.
//
// Screen points are pixels with the origin at the bottom-left (a backend whose y grows
// downwards flips it before queueing).
//
// The pointer is the primary pointer: the mouse, or the first finger that touches down
// while the pointer is not held (later fingers do not move it). "Down" and "up" are true
// for exactly one frame each, and never in the same frame: a finger (the mouse included)
// presses or lifts at most once a frame, so a release or a new press that arrives in the
// frame of its press or release is applied at the next frame's start (with the finger's
// later events), and so is a press that would press the pointer again in the frame it
// was released. A tap shorter than a frame is a press in one frame and a release in the
// next, whatever the frame's length.
//
// Fingers: every touch, and the mouse as finger kMouseFingerId while its button is
// held. Per frame, in this order: OnFingerDown for each finger that touched down,
// OnFingerUpdate for every finger on the screen (those that touched down and those that
// lifted in this frame included), then OnFingerUp for each finger that lifted.
//
// The scaled swipe delta is resolution-independent: the movement since touch-down in
// pixels times 1080 / the screen's shorter side, i.e. in pixels of a 1080-wide portrait
// phone (x right, y up).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/app/Engine.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"

namespace hw {

struct Finger {
    int64_t id = 0;
    vec2 screenPosition{0.0f};      // pixels, now
    vec2 startPosition{0.0f};       // pixels, where it touched down
    vec2 lastScreenPosition{0.0f};  // pixels, at the previous frame
    vec2 screenDelta{0.0f};         // pixels moved since the previous frame
    vec2 swipeScreenDelta{0.0f};    // pixels moved since touch-down
    vec2 swipeScaledDelta{0.0f};    // swipeScreenDelta * Input::SwipeScale()
    float age = 0.0f;               // unscaled seconds since touch-down
    bool down = false;              // touched down in this frame
    bool up = false;                // lifted in this frame (its last frame)
    bool isMouse = false;
};

class Input : public Service {
public:
    static constexpr int64_t kMouseFingerId = -1;

    Input();
    ~Input() override;

    // ---- the primary pointer, this frame
    static bool PointerDown();      // pressed in this frame
    static bool PointerUp();        // released in this frame
    static bool PointerHeld();      // held at the end of this frame's events
    static vec2 PointerPosition();  // pixels, origin bottom-left; the last known position

    // ---- fingers, this frame (those that lifted in this frame included)
    static const std::vector<Finger>& Fingers();
    static Event<const Finger&>& OnFingerDown();
    static Event<const Finger&>& OnFingerUpdate();
    static Event<const Finger&>& OnFingerUp();
    static float SwipeScale();  // reference pixels per screen pixel: 1080 / shorter side

    // ---- the platform's and the scripts' side: applied at the next frame's start
    static void QueuePointerDown(vec2 px);
    static void QueuePointerMove(vec2 px);
    static void QueuePointerUp(vec2 px);
    static void QueueFingerDown(int64_t id, vec2 px);
    static void QueueFingerMove(int64_t id, vec2 px);
    static void QueueFingerUp(int64_t id, vec2 px);
    // A scripted tap: the pointer presses at px in the next frame and releases there
    // holdFrames frames later (0 as 1: never in the frame of the press).
    static void QueueTap(vec2 px, int holdFrames = 1);
    // Forgets queued events and held pointers/fingers (without raising anything).
    static void Reset();

    // Where a script taps to hit an object: the centre of the bounds of its enabled
    // colliders (the node's position when it has none) as the main camera sees it.
    // Empty when there is no main camera or the point is behind it.
    static std::optional<vec2> ScreenPointOf(const SceneObject& obj);

    void BeginFrame() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace hw
