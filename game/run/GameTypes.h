// The game layer's component types: run/, characters/, the game's screens and analytics.
// Registers the kit's (and so the engine's) types first.
#pragma once

namespace hw {
void RegisterGameTypes();
}  // namespace hw
