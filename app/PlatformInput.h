// A platform's input and visibility events handed to the engine, the same in the desktop
// window and in the browser page: presses, moves and releases of the pointer and of each
// finger, at a point in the game's own pixels, and the game going out of and back into view.
#pragma once
#include "engine/app/Engine.h"
#include "engine/core/Math.h"
#include "platform/Window.h"

namespace hw {

// Queues the event's input, or raises the engine's visibility change (a game that pauses
// while hidden); false for the events each platform answers itself (a resize, quitting).
bool ApplyInputEvent(const PlatformEvent& e, vec2 point, Engine& engine);

}  // namespace hw
