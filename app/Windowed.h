// The windowed game: an SDL window with GLES 3.0 through the renderer, the platform's
// events mapped to the engine's input, focus loss pausing the game, the frame capped
// at the target frame rate, screenshots and recorded frames.
#pragma once
#include <functional>
#include <string>

#include "app/RunConfig.h"

namespace hw {

class Engine;

// Runs until frameDone() says so or the window closes; returns the exit code.
int RunWindowed(const DisplayOptions& o, Engine& engine, const std::function<bool()>& frameDone);
// Draws the engine's current frame into an offscreen window and writes a PNG.
bool RenderOffscreen(const DisplayOptions& o, Engine& engine, const std::string& file, std::string& error);

}  // namespace hw
