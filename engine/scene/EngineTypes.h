// The engine layer's component types, registered by name for scene files, wiring and
// tools. Every entry point (the executable, tests, benchmarks, fuzzers) calls its layers'
// RegisterTypes once before it loads a scene; a second call does nothing.
#pragma once

namespace hw {
void RegisterEngineTypes();
}  // namespace hw
