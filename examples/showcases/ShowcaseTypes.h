// The kit showcases' component types (the KitUI, KitThirdPerson and KitLevels scenes).
// Registers the kit's types first.
#pragma once

namespace hw {
void RegisterShowcaseTypes();
}  // namespace hw
