#include "examples/showcases/ShowcaseTypes.h"

#include "engine/scene/TypeRegistry.h"
#include "kit/framework/KitTypes.h"

namespace hw {

// one type a line, in registration order
// clang-format off
#define HW_SHOWCASE_TYPES(X) \
    X(KitLevelsShowcase) \
    X(KitThirdPersonShowcase) \
    X(KitUIShowcase)
// clang-format on

HW_DECLARE_TYPES(HW_SHOWCASE_TYPES)

void RegisterShowcaseTypes() {
    RegisterKitTypes();
    HW_CALL_TYPES(HW_SHOWCASE_TYPES)
}

}  // namespace hw
