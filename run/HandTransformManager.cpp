// Registration of the hand-reference holder.
#include "run/HandTransformManager.h"

#include "engine/scene/TypeRegistry.h"

namespace hw {

HW_REGISTER_COMPONENT(HandTransformManager, Behaviour) {
    t.field("handLeft", &HandTransformManager::handLeft).field("handRight", &HandTransformManager::handRight);
}

}  // namespace hw
