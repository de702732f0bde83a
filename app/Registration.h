// What the executable registers before its engine runs: every layer's component types
// and the one frame order of every layer's services. The tests, benchmarks and fuzzers
// use the same two, so they run what the game runs.
#pragma once
#include "engine/app/Engine.h"

namespace hw {

// The engine's, the kit's, the game's and the kit showcases' types (the app adds none
// of its own); a second call does nothing.
void RegisterAppTypes();

// Every service of every layer, in the order each phase runs them.
FrameOrder HallwayFrameOrder();

// Registers the types and returns engine options that carry the frame order.
EngineOptions HallwayEngineOptions();

}  // namespace hw
