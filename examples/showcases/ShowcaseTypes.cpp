#include "examples/showcases/ShowcaseTypes.h"

#include "engine/scene/TypeRegistry.h"
#include "kit/framework/KitTypes.h"

namespace hw {

#define HW_SHOWCASE_TYPES(X) X(KitLevelsShowcase) X(KitThirdPersonShowcase) X(KitUIShowcase)

HW_DECLARE_TYPES(HW_SHOWCASE_TYPES)

void RegisterShowcaseTypes() {
    RegisterKitTypes();
    HW_CALL_TYPES(HW_SHOWCASE_TYPES)
}

}  // namespace hw
