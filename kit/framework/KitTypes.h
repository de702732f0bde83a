// The kit layer's component types: framework/, controls/ and the kit's UI widgets.
// Registers the engine's types first.
#pragma once

namespace hw {
void RegisterKitTypes();
}  // namespace hw
